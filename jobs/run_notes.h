// Lines a run says once, however many frames give cause to: the layers it
// left unfiltered, a compression that cannot keep pixels exact.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace pixamo::jobs {

class RunNotes {
public:
    using Sink = std::function<void(const std::string &)>;
    explicit RunNotes(Sink sink) : sink_(std::move(sink)) {}

    // Thread-safe; a line said before is not said again.
    void once(const std::string &line) {
        std::lock_guard lock(mutex_);
        if (said_.insert(line).second) sink_(line);
    }

private:
    Sink sink_;
    std::mutex mutex_;
    std::set<std::string> said_;
};

}  // namespace pixamo::jobs
