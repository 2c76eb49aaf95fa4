#include "frames/checked_file.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pixamo::frames {

namespace {

int openForWriting(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    return fd;
}

// The errno of a failed write, or 0 once every byte is written.
int writeAll(int fd, const void *buffer, std::size_t size, int64_t offset) {
    const auto *bytes = static_cast<const char *>(buffer);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return 0;
}

}  // namespace

CheckedFile::CheckedFile(const std::string &path)
    : IOProxy(path, Mode::Write), fd_(openForWriting(path)) {}

CheckedFile::~CheckedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t CheckedFile::write(const void *buffer, std::size_t size) {
    const std::size_t written = pwrite(buffer, size, m_pos);
    m_pos += static_cast<int64_t>(written);
    return written;
}

// Once the file is lost, writes are only counted as done: some writers give
// up in their own way, and finish() reports the first failure in any case.
std::size_t CheckedFile::pwrite(const void *buffer, std::size_t size, int64_t offset) {
    if (failure() != 0) return size;
    if (const int error = writeAll(fd_, buffer, size, offset); error != 0) {
        int none = 0;
        failure_.compare_exchange_strong(none, error);
        return size;
    }
    const int64_t end = offset + static_cast<int64_t>(size);
    for (int64_t known = end_.load(); known < end && !end_.compare_exchange_weak(known, end);) {
    }
    return size;
}

void CheckedFile::finish() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && failure() == 0) failure_.store(errno);
    if (failure() != 0) throw std::system_error(failure(), std::generic_category());
}

}  // namespace pixamo::frames
