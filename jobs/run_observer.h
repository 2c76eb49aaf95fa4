// What a run tells about its frames as they finish, from any worker.
#pragma once

#include <string>

namespace pixamo::jobs {

class RunObserver {
public:
    // Thread-safe in every implementation. what names the frame, e.g. its
    // output file; a failure line names the frame and what went wrong.
    virtual void frameDone(const std::string &what) = 0;
    virtual void frameFailed(const std::string &message) = 0;

protected:
    ~RunObserver() = default;
};

}  // namespace pixamo::jobs
