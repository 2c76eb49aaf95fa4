// Temporary output files, known to the signal handler so that a second
// interrupt can remove them before the process ends.
#pragma once

#include <string>

namespace pixamo::frames {

// A temporary file beside its target: hidden, unique to this process and
// call. The file is removed on destruction unless commit() renamed it into
// place.
class TempFile {
public:
    explicit TempFile(const std::string &target);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }
    // Renames the file to its target; throws std::system_error on failure.
    void commit();

private:
    std::string target_, path_;
    int slot_ = -1;
    bool committed_ = false;
};

// Removes every registered temporary file. Async-signal-safe.
void removeTempFilesNow() noexcept;

}  // namespace pixamo::frames
