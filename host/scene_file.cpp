/*
 * Reads a scene file whole before parsing it, and saves one by way of a temporary file. A save
 * formats the scene, follows links to the real target, writes and syncs a new file in the same
 * folder and renames it over the target, so a failure before the rename leaves the old file as it
 * was. The helpers for saving return errno values, and writeSceneFile turns the first failure into
 * a SceneError.
 */
#include "host/scene_file.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixamo::host {

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// Closes the descriptor however the caller leaves.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, so that a failing close is seen. Returns 0 or an errno.
    int close() {
        const int result = ::close(fd_);
        // Forgotten even when close fails, so that the destructor does not close the same number
        // again, which might by then belong to another file.
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string readWholeFile(const std::string &path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw SceneError(path + ": cannot open the scene: " + reason(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw SceneError(path + ": cannot read the scene: " + reason(errno));
    // Opening a folder read-only succeeds, so it has to be told apart here.
    if (S_ISDIR(status.st_mode)) throw SceneError(path + ": is a folder, not a scene file");
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        // A signal interrupted the read before any data came; it is simply repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw SceneError(path + ": cannot read the scene: " + reason(errno));
        if (count == 0) return text;
        text.append(chunk, static_cast<size_t>(count));
        // Counts the bytes read and does not rely on the reported size, so a file that grows
        // meanwhile is bounded too. A file of exactly the limit passes; the text overshoots by at
        // most one 64 KiB chunk.
        if (static_cast<long long>(text.size()) > largestSceneFile)
            throw SceneError(path + ": too large for a scene file (more than " +
                             std::to_string(largestSceneFile >> 20) + " MiB)");
    }
}

// A new file beside the scene, removed again unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &target) : file_(-1) {
        static std::atomic<unsigned> serial{0};
        const std::filesystem::path place(target);
        // O_EXCL refuses a name already in use, and only then is the next serial tried; other
        // errors end the loop at once. For "dir/a.scene" in process 1234 the first name is
        // "dir/.a.scene.1234-0.tmp". It must be in the target's folder, as rename cannot cross
        // file systems.
        for (int attempt = 0; attempt < 100 && file_.get() < 0; ++attempt) {
            const std::string name = "." + place.filename().string() + "." + std::to_string(::getpid()) +
                                     "-" + std::to_string(serial++) + ".tmp";
            path_ = (place.parent_path() / name).string();
            // 0666 before the umask, like any new file.
            file_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (file_.get() < 0 && errno != EEXIST) break;
        }
        if (file_.get() < 0) {
            error_ = errno;
            path_.clear();  // nothing was made
        }
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }

    // Each returns 0 or an errno.
    int created() const { return error_; }
    int write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = ::write(file_.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return errno;
            // write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round
            // offers the other 6.
            bytes.remove_prefix(static_cast<size_t>(count));
        }
        return 0;
    }
    int copyModeOf(const struct stat &status) {
        // Masks off the file type and keeps the permission, set-id and sticky bits. Unlike open,
        // fchmod ignores the umask.
        return ::fchmod(file_.get(), status.st_mode & 07777) == 0 ? 0 : errno;
    }
    int finish() {
        // The data must reach the disk before the rename, or a crash could leave the scene's name
        // on an incomplete file.
        if (::fsync(file_.get()) != 0) return errno;
        return file_.close();
    }
    int renameTo(const std::string &target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        // From here the temporary name is gone, and the destructor must not unlink it.
        kept_ = true;
        return 0;
    }

private:
    FileDescriptor file_;
    std::string path_;
    int error_ = 0;
    bool kept_ = false;
};

// So that the rename itself survives a crash; a failure here loses nothing.
void syncFolderOf(const std::string &path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty()) folder = ".";
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() >= 0) ::fsync(handle.get());
}

// The file a save goes to: a link is followed to what it names, as far as
// the links go, so that the link stays and its target gets the scene.
// Returns 0 or an errno.
int linkTarget(const std::string &path, std::string &target) {
    constexpr int mostLinks = 40;  // as the kernel follows them
    std::filesystem::path place(path);
    // The extra pass checks what the fortieth link names, so a chain of 40 links works and one of
    // 41 gives ELOOP, as does a cycle.
    for (int links = 0; links <= mostLinks; ++links) {
        std::error_code error;
        // A missing file is no link either, so a new scene, or the missing end of a dangling link,
        // is returned as the target.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(place, error))) {
            target = place.string();
            return 0;
        }
        const std::filesystem::path named = std::filesystem::read_symlink(place, error);
        if (error) return error.value();
        // A relative link counts from the folder the link is in: "/a/b" naming "../c/d" gives
        // "/a/../c/d".
        place = named.is_absolute() ? named : place.parent_path() / named;
    }
    return ELOOP;
}

}  // namespace

Scene readSceneFile(const std::string &path) { return parseScene(readWholeFile(path), path); }

void writeSceneFile(const std::string &path, const Scene &scene) {
    // Formatted before the disk is touched, so an exception here changes no file.
    const std::string text = formatScene(scene);
    std::string target;
    if (const int error = linkTarget(path, target); error != 0)
        throw SceneError(path + ": cannot save the scene: " + reason(error));
    struct stat previous {};
    const bool replacing = ::stat(target.c_str(), &previous) == 0;
    if (replacing && S_ISDIR(previous.st_mode)) throw SceneError(path + ": is a folder, not a scene file");
    // Messages name the path the caller gave, not the link's target.
    const auto fail = [&](int error) {
        throw SceneError(path + ": cannot save the scene: " + reason(error) +
                         (replacing ? " (the previous file is unchanged)" : ""));
    };

    TemporaryFile temporary(target);
    int error = temporary.created();
    // Each step runs only while `error` is 0, so the first failure is the one reported. The mode
    // is copied before the rename, so the scene never appears under its name with the wrong
    // permissions.
    if (error == 0) error = temporary.write(text);
    if (error == 0 && replacing) error = temporary.copyModeOf(previous);
    if (error == 0) error = temporary.finish();
    if (error == 0) error = temporary.renameTo(target);
    // Throws while `temporary` is in scope, and its destructor then removes the unfinished file.
    if (error != 0) fail(error);
    syncFolderOf(target);
}

}  // namespace pixamo::host
