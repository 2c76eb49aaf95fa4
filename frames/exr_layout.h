// Where the line blocks of a one-part scanline OpenEXR file lie, read from
// the file's own bytes: the fields of the header that say how a block is
// laid out and packed, and the table of the blocks' offsets. Two files
// whose fields are the same hold blocks either can take from the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::frames {

// Reads size bytes at offset into the buffer; false when the file has not
// that many there.
using ReadBytes = std::function<bool(uint64_t offset, void *into, std::size_t size)>;
// Reads from the size bytes at data, which outlive it.
ReadBytes readingMemory(const unsigned char *data, std::size_t size);

struct ExrLayout {
    // The values of the header's "channels", "compression", "dataWindow" and
    // "lineOrder" attributes, as stored.
    std::string channels, compression, dataWindow, lineOrder;
    uint64_t dataWindowAt = 0;  // where the data window's value lies in the header
    int32_t firstRow = 0, rows = 0;  // of the data window
    int linesPerBlock = 1;
    uint64_t headerBytes = 0;  // up to the table of offsets
    std::vector<uint64_t> offsets;  // block i holds the lines from firstRow + i * linesPerBlock

    // A block of the same lines of the same pixels packs to the same bytes
    // in both: the channels, the compression, the columns and the line
    // order are the same, whichever lines each holds.
    bool packsLike(const ExrLayout &other) const;
};

// The layout of a file of size bytes, or nothing when it is not a one-part
// scanline OpenEXR file of flat images, every channel sampled at every
// pixel, whose table points at blocks inside the file.
std::optional<ExrLayout> exrLayout(const ReadBytes &read, uint64_t size);

// A block as it lies in the file: the line it starts at and its packed
// bytes' count, which follow these eight bytes.
struct ExrBlockHead {
    int32_t y = 0;
    uint32_t bytes = 0;
};
// Block index's head, or nothing when it does not start at the line it
// should or runs past the file's end.
std::optional<ExrBlockHead> exrBlockHead(const ExrLayout &layout, std::size_t index, const ReadBytes &read,
                                         uint64_t size);

}  // namespace pixamo::frames
