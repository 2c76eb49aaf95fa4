#include "frames/temp_files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pixamo::frames {

namespace {

// Slots the signal handler can read without locks or allocation.
constexpr int slotCount = 256;
constexpr std::size_t slotPathSize = 4096;

struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> live{false};  // path is complete and the file may exist
    char path[slotPathSize];
};

std::array<Slot, slotCount> slots;
std::atomic<unsigned> counter{0};

int claimSlot(const std::string &path) {
    if (path.size() >= slotPathSize) return -1;
    for (int i = 0; i < slotCount; ++i) {
        bool expected = false;
        if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].live.store(true);
        return i;
    }
    return -1;  // more files in flight than slots: still removed on failure, just not on a signal
}

void releaseSlot(int &slot) {
    if (slot < 0) return;
    slots[slot].live.store(false);
    slots[slot].used.store(false);
    slot = -1;
}

std::string folderOf(const std::string &target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// Folders shared between machines hold other hosts' files too, whose
// processes cannot be looked for here: the name says whose a file is.
std::string hostTag() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char *c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", hash);
    return tag;
}

std::string ownPrefix() {
    static const std::string prefix = ".pixamo-" + hostTag() + "-";
    return prefix;
}

std::string tempPathFor(const std::string &target) {
    const std::string folder = folderOf(target);
    return (folder == "/" ? "" : folder) + "/" + ownPrefix() + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

int openUnnamed(const std::string &folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

[[noreturn]] void throwErrno(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The process a hidden name of this host belongs to, or 0.
pid_t ownerOf(std::string_view name) {
    const std::string prefix = ownPrefix();
    if (name.substr(0, prefix.size()) != prefix || name.size() < 4 || name.substr(name.size() - 4) != ".tmp")
        return 0;
    pid_t pid = 0;
    for (std::size_t i = prefix.size(); i < name.size() && name[i] != '-'; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

}  // namespace

TempFile::TempFile(const std::string &target, Kind kind) : target_(target), path_(tempPathFor(target)) {
    if (kind == Kind::descriptor) {
        fd_ = openUnnamed(folderOf(target));
        if (fd_ < 0) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0) throwErrno(path_);
            named_ = true;
        }
    } else {
        named_ = true;  // the writer makes it
    }
    if (named_) slot_ = claimSlot(path_);
}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (named_ && !committed_) ::unlink(path_.c_str());
    releaseSlot(slot_);
}

// An unnamed file is linked in through its descriptor: directly when the
// process may, else through /proc.
bool TempFile::linkAs(const std::string &name) const {
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void TempFile::publish() {
    if (named_) return;
    slot_ = claimSlot(path_);
    named_ = true;
    if (linkAs(path_)) return;
    named_ = false;
    throwErrno("cannot name the file written for " + target_);
}

void TempFile::closeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throwErrno("cannot write " + target_);
}

void TempFile::closeUnderOwnName() {
    if (fd_ < 0) return;
    publish();
    closeDescriptor();
}

void TempFile::commit() {
    struct stat existing {};
    const bool replaces = ::stat(target_.c_str(), &existing) == 0;
    if (replaces) {
        const mode_t mode = existing.st_mode & 07777;
        const bool root = ::geteuid() == 0;
        if (fd_ >= 0) {
            if (root && ::fchown(fd_, existing.st_uid, existing.st_gid) != 0) throwErrno(target_);
            if (::fchmod(fd_, mode) != 0) throwErrno(target_);
        } else {
            if (root && ::chown(path_.c_str(), existing.st_uid, existing.st_gid) != 0) throwErrno(target_);
            if (::chmod(path_.c_str(), mode) != 0) throwErrno(target_);
        }
    }
    // A new output is linked in under its own name at once, so that the
    // file never has another; one that replaces a file goes through a name
    // of its own and a rename, which replaces atomically.
    if (fd_ >= 0 && !named_ && !replaces && linkAs(target_)) {
        committed_ = true;
        closeDescriptor();
        return;
    }
    closeUnderOwnName();
    if (std::rename(path_.c_str(), target_.c_str()) != 0) throwErrno("cannot rename into " + target_);
    committed_ = true;
    releaseSlot(slot_);
}

// Where the file system cannot rename without replacing, a hard link
// takes the name only when it is free.
bool TempFile::keepAs(const std::string &name) {
    closeUnderOwnName();
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throwErrno("cannot rename into " + name);
        if (::link(path_.c_str(), name.c_str()) != 0) {
            if (errno == EEXIST) return false;
            throwErrno("cannot link into " + name);
        }
        ::unlink(path_.c_str());
    }
    committed_ = true;
    releaseSlot(slot_);
    return true;
}

void removeStaleTempFiles(const std::string &target) noexcept {
    const std::string folder = folderOf(target);
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent *entry = ::readdir(dir)) {
        const pid_t owner = ownerOf(entry->d_name);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void removeTempFilesNow() noexcept {
    for (Slot &slot : slots)
        if (slot.live.load()) ::unlink(slot.path);
}

}  // namespace pixamo::frames
