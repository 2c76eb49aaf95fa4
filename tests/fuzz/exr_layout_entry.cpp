// Fuzz entry: the layout of a one-part scanline OpenEXR file read from its
// own bytes, which come from any file a user names as input.
//
// Checked: a layout found lies within the file (its header, the data
// window where it says, the table of offsets and every block it points at),
// has the block count its data window and compression give, and a block
// head found starts at its block's first line and ends within the file.
#include "tests/fuzz/fuzz_input.h"

#include "frames/exr_layout.h"

#include <cstring>
#include <optional>

namespace pixamo::fuzzing {

namespace {

void checkLayout(const frames::ExrLayout &layout, const frames::ReadBytes &read, uint64_t size, const uint8_t *data) {
    const uint64_t lines = static_cast<uint64_t>(layout.linesPerBlock), blocks = layout.offsets.size();
    if (lines != 1 && lines != 16 && lines != 32 && lines != 256) violated("a block of " + std::to_string(lines) + " lines");
    if (layout.rows <= 0 || blocks != (static_cast<uint64_t>(layout.rows) + lines - 1) / lines)
        violated("the blocks do not cover the data window");
    const uint64_t tableEnd = layout.headerBytes + 8 * blocks;
    if (tableEnd > size) violated("the table of offsets runs past the file");
    if (layout.dataWindow.size() != 16 || layout.dataWindowAt + 16 > layout.headerBytes ||
        std::memcmp(data + layout.dataWindowAt, layout.dataWindow.data(), 16) != 0)
        violated("the data window is not where the layout says");
    if (!layout.packsLike(layout)) violated("a layout packs unlike itself");
    for (std::size_t i = 0; i < blocks; ++i) {
        if (layout.offsets[i] < tableEnd || layout.offsets[i] + 8 > size) violated("an offset outside the blocks");
        const std::optional<frames::ExrBlockHead> head = frames::exrBlockHead(layout, i, read, size);
        if (!head) continue;
        if (head->y != layout.firstRow + static_cast<int64_t>(i * lines)) violated("a block at another line");
        if (layout.offsets[i] + 8 + head->bytes > size) violated("a block past the file's end");
    }
}

}  // namespace

void fuzzExrLayout(const uint8_t *data, size_t size) {
    const frames::ReadBytes read = frames::readingMemory(data, size);
    if (const std::optional<frames::ExrLayout> layout = frames::exrLayout(read, size))
        checkLayout(*layout, read, size, data);
}

}  // namespace pixamo::fuzzing
