#include "frames/temp_files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

void releaseSlot(int slot) {
    if (slot < 0) return;
    slots[slot].live.store(false);
    slots[slot].used.store(false);
}

std::string tempPathFor(const std::string &target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".pixamo-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

TempFile::TempFile(const std::string &target)
    : target_(target), path_(tempPathFor(target)), slot_(claimSlot(path_)) {}

TempFile::~TempFile() {
    if (!committed_) ::unlink(path_.c_str());
    releaseSlot(slot_);
}

void TempFile::commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot rename into " + target_);
    committed_ = true;
    releaseSlot(slot_);
    slot_ = -1;
}

void removeTempFilesNow() noexcept {
    for (Slot &slot : slots)
        if (slot.live.load()) ::unlink(slot.path);
}

}  // namespace pixamo::frames
