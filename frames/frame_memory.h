// Whether a frame fits in memory, told from its header before any of its
// pixels is read, so that a header claiming an enormous frame is refused in
// one line instead of failing inside an allocation or the decoder.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pixamo::frames {

// Bytes a frame pass over this subimage holds at once: its pixels as stored
// plus the planes handed to the plug-in and the planes it writes.
uint64_t frameBytesNeeded(const OIIO::ImageSpec &spec);

// The memory this process may use: the machine's memory and swap, or less
// under an address-space or data limit.
uint64_t usableMemory();

// "the frame is W x H pixels and needs N GiB of memory; only M GiB is
// available" when it does not fit, otherwise nothing.
std::optional<std::string> frameMemoryRefusal(const OIIO::ImageSpec &spec);

}  // namespace pixamo::frames
