/*
 * Turns a file's leading bytes into an ExrLayout in three steps whose order matters: the header's
 * attributes are kept raw, rows and lines per block are derived from them, and both then size the
 * table of offsets that follows the header. The first step that meets something it does not accept
 * ends the work, and the partly filled layout is dropped. Block heads are read later, one at a
 * time, against a finished layout. All bytes come through the caller's ReadBytes.
 */
#include "frames/exr_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace pixamo::frames {

namespace {

constexpr std::array<unsigned char, 4> magic{0x76, 0x2f, 0x31, 0x01};
constexpr uint32_t versionNumber = 2, longNamesFlag = 0x400;
// Lines a block holds, by the compression's number: none, RLE, ZIPS, ZIP,
// PIZ, PXR24, B44, B44A, DWAA, DWAB.
constexpr std::array<int, 10> blockLines{1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
// Far beyond any real header; a file claiming more is not read as one.
constexpr uint64_t largestHeader = uint64_t{64} << 20;

// Built byte by byte, so neither the machine's byte order nor alignment matters: 00 04 00 00 gives
// 1024.
uint32_t littleEndian32(const unsigned char *at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
uint64_t littleEndian64(const unsigned char *at) {
    return uint64_t{littleEndian32(at)} | uint64_t{littleEndian32(at + 4)} << 32;
}
int32_t signed32(const unsigned char *at) { return static_cast<int32_t>(littleEndian32(at)); }

// The header's bytes, read in growing steps until they end.
class HeaderBytes {
public:
    HeaderBytes(const ReadBytes &read, uint64_t size) : read_(read), size_(size) {}

    // Whether the bytes up to end are there, reading more when they are not.
    bool has(uint64_t end) {
        if (end <= bytes_.size()) return true;
        if (end > size_ || end > largestHeader) return false;
        // The first request reads 4096 bytes, the next at least 20480, unless the file or the
        // limit ends sooner. The check above keeps both caps from falling below end.
        const uint64_t want = std::min({size_, largestHeader, std::max<uint64_t>(end, bytes_.size() * 4 + 4096)});
        const std::size_t start = bytes_.size();
        bytes_.resize(want);
        // A failed read leaves bytes_ at its new size, so callers must stop at the first false.
        return read_(start, bytes_.data() + start, want - start);
    }
    // Valid only until the next has or text, which may move the buffer.
    const unsigned char *at(uint64_t offset) const { return bytes_.data() + offset; }

    // The text that starts at offset and its end past the terminating zero.
    std::optional<std::string> text(uint64_t &offset) {
        for (uint64_t end = offset;; ++end) {
            // A text of 255 characters still passes. On failure offset stays where it was.
            if (!has(end + 1) || end - offset > 255) return std::nullopt;
            if (*at(end) != 0) continue;
            std::string value(reinterpret_cast<const char *>(at(offset)), end - offset);
            offset = end + 1;
            return value;
        }
    }

private:
    const ReadBytes &read_;
    uint64_t size_;
    std::vector<unsigned char> bytes_;
};

// Every channel of a list sampled at every pixel.
bool everyChannelFull(const std::string &list) {
    std::size_t at = 0;
    while (at < list.size() && list[at] != 0) {
        const std::size_t end = list.find('\0', at);
        // After the name come its zero and 16 bytes of fields: the pixel type at 0, the x and y
        // sampling at 8 and 12. For "R" at 0, end is 1 and the next entry starts at 18.
        if (end == std::string::npos || list.size() - end < 17) return false;
        const auto *fields = reinterpret_cast<const unsigned char *>(list.data() + end + 1);
        if (littleEndian32(fields) > 2 || signed32(fields + 8) != 1 || signed32(fields + 12) != 1) return false;
        at = end + 17;
    }
    // The list's closing zero must be its last byte; an empty value fails here too.
    return at + 1 == list.size();
}

bool readHeader(HeaderBytes &header, ExrLayout &layout) {
    if (!header.has(8) || !std::equal(magic.begin(), magic.end(), header.at(0))) return false;
    // With the long names flag masked off, any other flag leaves the word unequal to 2.
    if ((littleEndian32(header.at(4)) & ~longNamesFlag) != versionNumber) return false;  // tiled, deep, parts
    uint64_t offset = 8;
    for (;;) {
        std::optional<std::string> name = header.text(offset);
        if (!name) return false;
        // An empty name ends the header, and offset is by then past its zero, where the table
        // begins.
        if (name->empty()) break;
        const std::optional<std::string> type = header.text(offset);
        if (!type || !header.has(offset + 4)) return false;
        const uint64_t bytes = littleEndian32(header.at(offset));
        offset += 4;
        if (!header.has(offset + bytes)) return false;
        std::string value(reinterpret_cast<const char *>(header.at(offset)), bytes);
        offset += bytes;
        // An attribute of the right name but another type is passed over, leaving its field empty
        // for readWindowAndPacking to refuse.
        if (*name == "channels" && *type == "chlist") layout.channels = std::move(value);
        else if (*name == "compression" && *type == "compression") layout.compression = std::move(value);
        else if (*name == "dataWindow" && *type == "box2i") {
            layout.dataWindow = std::move(value);
            layout.dataWindowAt = offset - bytes;
        }
        else if (*name == "lineOrder" && *type == "lineOrder") layout.lineOrder = std::move(value);
    }
    layout.headerBytes = offset;
    return true;
}

bool readWindowAndPacking(ExrLayout &layout) {
    if (layout.compression.size() != 1 || layout.dataWindow.size() != 16 || layout.lineOrder.size() != 1) return false;
    if (!everyChannelFull(layout.channels)) return false;
    const auto compression = static_cast<unsigned char>(layout.compression[0]);
    if (compression >= blockLines.size()) return false;
    layout.linesPerBlock = blockLines[compression];
    const auto *window = reinterpret_cast<const unsigned char *>(layout.dataWindow.data());
    // Widened to 64 bits so that the difference cannot overflow; rows 0 to 1079 give 1080.
    const int64_t first = signed32(window + 4), last = signed32(window + 12);
    if (last < first || last - first >= std::numeric_limits<int32_t>::max()) return false;
    layout.firstRow = static_cast<int32_t>(first);
    layout.rows = static_cast<int32_t>(last - first + 1);
    return true;
}

// The last block may be short: 1080 rows at 16 lines make 68 blocks, the last of 8 lines.
bool readOffsets(const ReadBytes &read, uint64_t size, ExrLayout &layout) {
    const auto blocks = static_cast<std::size_t>((layout.rows + layout.linesPerBlock - 1) / layout.linesPerBlock);
    const uint64_t tableEnd = layout.headerBytes + uint64_t{8} * blocks;
    // Checked before the table is allocated, so a header claiming many rows cannot ask for more
    // memory than the file's size.
    if (tableEnd > size) return false;
    std::vector<unsigned char> table(8 * blocks);
    if (!read(layout.headerBytes, table.data(), table.size())) return false;
    layout.offsets.resize(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        layout.offsets[i] = littleEndian64(table.data() + 8 * i);
        // Leaves room for a block's eight-byte head, which exrBlockHead's subtraction from size
        // relies on.
        if (layout.offsets[i] < tableEnd || layout.offsets[i] > size - 8) return false;
    }
    return true;
}

}  // namespace

ReadBytes readingMemory(const unsigned char *data, std::size_t size) {
    return [data, size](uint64_t offset, void *into, std::size_t bytes) {
        // Compared by subtraction, since offset + bytes could wrap.
        if (offset > size || bytes > size - offset) return false;
        std::memcpy(into, data + offset, bytes);
        return true;
    };
}

bool ExrLayout::packsLike(const ExrLayout &other) const {
    // A box is xmin, ymin, xmax, ymax.
    const auto columns = [](const std::string &box) { return box.substr(0, 4) + box.substr(8, 4); };
    return channels == other.channels && compression == other.compression && lineOrder == other.lineOrder &&
           columns(dataWindow) == columns(other.dataWindow);
}

std::optional<ExrLayout> exrLayout(const ReadBytes &read, uint64_t size) {
    ExrLayout layout;
    HeaderBytes header(read, size);
    if (!readHeader(header, layout) || !readWindowAndPacking(layout) || !readOffsets(read, size, layout))
        return std::nullopt;
    return layout;
}

// Expects the size the layout was made with; an index past the table throws.
std::optional<ExrBlockHead> exrBlockHead(const ExrLayout &layout, std::size_t index, const ReadBytes &read,
                                         uint64_t size) {
    std::array<unsigned char, 8> head{};
    const uint64_t offset = layout.offsets.at(index);
    if (!read(offset, head.data(), head.size())) return std::nullopt;
    const ExrBlockHead block{signed32(head.data()), littleEndian32(head.data() + 4)};
    // With firstRow -5 and 16 lines a block, block 2 must start at 27.
    const int64_t expected = int64_t{layout.firstRow} + static_cast<int64_t>(index) * layout.linesPerBlock;
    if (block.y != expected || block.bytes > (uint32_t{1} << 31) || block.bytes > size - offset - 8)
        return std::nullopt;
    return block;
}

}  // namespace pixamo::frames
