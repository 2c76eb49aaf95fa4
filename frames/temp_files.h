// Temporary output files, known to the signal handler so that a second
// interrupt can remove them before the process ends.
#pragma once

#include <string>

namespace pixamo::frames {

// A temporary file in its target's folder. With a descriptor, it is an
// unnamed file (O_TMPFILE) where the file system has them, so that a process
// killed while writing leaves nothing behind; it gets a name only once it is
// complete. Otherwise, and for writers that open a path themselves, it is a
// short hidden name, "." + "pixamo-" + host + "-" + process + "-" + count +
// ".tmp", whatever the length of the target's name. The file is removed on
// destruction unless commit() put it in place.
class TempFile {
public:
    enum class Kind { descriptor, path };
    // Throws std::system_error when no file can be made in the folder.
    TempFile(const std::string &target, Kind kind);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // The file to write through (Kind::descriptor), open for writing.
    int descriptor() const { return fd_; }
    // The name a writer opens (Kind::path); for an unnamed file, the name it
    // is linked in under at commit.
    const std::string &path() const { return path_; }
    // Gives the file an existing target's permission bits (and its owner and
    // group, when run as root), then renames it into place. Throws
    // std::system_error on failure, leaving the target as it was.
    void commit();
    // Renames the file to name unless name exists; false, and the file left
    // as it was, when it does. Throws std::system_error on another failure.
    bool keepAs(const std::string &name);

private:
    bool linkAs(const std::string &name) const;
    void publish();
    void closeDescriptor();
    // An open file given its temporary name and closed, for a rename.
    void closeUnderOwnName();

    std::string target_, path_;
    int fd_ = -1;
    bool named_ = false;  // path_ exists and is ours
    int slot_ = -1;
    bool committed_ = false;
};

// Removes the hidden temporary files this host's processes left in the
// target's folder when those processes are gone (killed while writing, say).
void removeStaleTempFiles(const std::string &target) noexcept;

// Removes every registered temporary file. Async-signal-safe.
void removeTempFilesNow() noexcept;

}  // namespace pixamo::frames
