/*
 * Weighs the bytes a pass over a frame would hold against the least of the machine's memory and
 * the process's own limits, and words a refusal when they do not fit. Both figures stop at
 * UINT64_MAX, meaning too large to count on one side and no known limit on the other. Nothing is
 * allocated in proportion to the frame.
 */
#include "frames/frame_memory.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace pixamo::frames {

namespace {

// Colour, alpha and mask in, colour and alpha out, as float.
constexpr uint64_t planeBytesPerPixel = (5 + 4) * sizeof(float);

std::string gibibytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

uint64_t limitOf(int resource) {
    struct rlimit limit {};
    // A limit that cannot be read counts as none. The soft limit is the one taken, since that is
    // what the kernel enforces.
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

}  // namespace

uint64_t frameBytesNeeded(const OIIO::ImageSpec &spec) {
    // A negative size would turn enormous in the cast, so it counts as 0.
    const uint64_t pixels = static_cast<uint64_t>(std::max(spec.width, 0)) *
                            static_cast<uint64_t>(std::max(spec.height, 0));
    uint64_t stored = 0;
    for (int c = 0; c < spec.nchannels; ++c) stored += spec.channelformat(c).size();
    // In 64 bits the product could wrap and pass for a small frame. 1920 x 1080 with four half
    // channels gives 2,073,600 x (8 + 36) = 91,238,400 bytes.
    const long double total = static_cast<long double>(pixels) * static_cast<long double>(stored + planeBytesPerPixel);
    return total >= static_cast<long double>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(total);
}

uint64_t usableMemory() {
    struct sysinfo info {};
    uint64_t machine = UINT64_MAX;
    // The totals are counted in units of mem_unit bytes. If the call fails, the process limits
    // alone decide.
    if (::sysinfo(&info) == 0)
        machine = (static_cast<uint64_t>(info.totalram) + static_cast<uint64_t>(info.totalswap)) * info.mem_unit;
    return std::min({machine, limitOf(RLIMIT_AS), limitOf(RLIMIT_DATA)});
}

std::optional<std::string> frameMemoryRefusal(const OIIO::ImageSpec &spec) {
    const uint64_t needed = frameBytesNeeded(spec);
    const uint64_t usable = usableMemory();
    if (needed <= usable) return std::nullopt;
    return "the frame is " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
           " pixels and needs " + gibibytes(needed) + " of memory; only " + gibibytes(usable) + " is available";
}

}  // namespace pixamo::frames
