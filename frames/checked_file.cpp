#include "frames/checked_file.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace pixamo::frames {

namespace {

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

CheckedFile::CheckedFile(const std::string &name, int fd) : IOProxy(name, Mode::Write), fd_(fd) {}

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

void CheckedFile::finish() const {
    if (failure() != 0) throw std::system_error(failure(), std::generic_category());
}

}  // namespace pixamo::frames
