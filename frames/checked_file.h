// An output file that image writers write through, so that every write
// they make is checked here: on a full disk or past a file-size limit, some
// writers report success over a short file, and libjpeg ends the process.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace pixamo::frames {

class CheckedFile : public OIIO::Filesystem::IOProxy {
public:
    // Writes through fd, which stays open and is not this object's; name is
    // the file's name for messages.
    CheckedFile(const std::string &name, int fd);
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    const char *proxytype() const override { return "checked"; }
    std::size_t write(const void *buffer, std::size_t size) override;
    std::size_t pwrite(const void *buffer, std::size_t size, int64_t offset) override;
    std::size_t size() const override { return static_cast<std::size_t>(end_.load()); }

    // The errno of the first write that failed, or 0.
    int failure() const { return failure_.load(); }
    // Throws std::system_error for the first failure of a write.
    void finish() const;

private:
    int fd_;
    std::atomic<int64_t> end_{0};
    std::atomic<int> failure_{0};  // writers may call pwrite from several threads
};

}  // namespace pixamo::frames
