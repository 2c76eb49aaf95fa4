// An OpenEXR output takes the input's blocks that still hold the pixels
// read, as the input file stores them, and packs the rest as a whole file
// would: block for block and header for header the bytes of a file written
// afresh, except the blocks it takes.
#include "frames/exr_layout.h"
#include "frames/image_file.h"
#include "frames/source_blocks.h"
#include "tests/support/temp_folder.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pixamo::testing {
namespace {

constexpr int width = 40, height = 100;  // seven blocks of sixteen lines, the last of four

uint16_t noiseHalf(int x, int y, int c, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(c * 31 + seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<uint16_t>(0x3000 + (h & 0x0fff));  // between 0.125 and 0.5, no NaN
}

// R, G, B, A and a mask, all half, of noise.
void writeFrame(const std::string &path, const std::string &compression, int seed = 1, int tile = 0) {
    OIIO::ImageSpec spec(width, height, 5, OIIO::TypeHalf);
    spec.channelnames = {"R", "G", "B", "A", "mask"};
    spec.attribute("compression", compression);
    if (tile > 0) spec.tile_width = spec.tile_height = tile;
    std::vector<uint16_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 5; ++c) pixels.push_back(noiseHalf(x, y, c, seed));
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(output && output->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(output->write_image(OIIO::TypeHalf, pixels.data())) << output->geterror();
    ASSERT_TRUE(output->close());
}

std::vector<unsigned char> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

frames::ReadBytes fromBytes(const std::vector<unsigned char> &bytes) {
    return frames::readingMemory(bytes.data(), bytes.size());
}

// A file's header, and each block with its head, as stored.
struct StoredFile {
    std::vector<unsigned char> header;
    std::vector<std::vector<unsigned char>> blocks;
};

StoredFile stored(const std::string &path) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    const std::optional<frames::ExrLayout> layout = frames::exrLayout(fromBytes(bytes), bytes.size());
    StoredFile file;
    if (!layout) {
        ADD_FAILURE() << path << " has no layout";
        return file;
    }
    file.header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout->headerBytes));
    for (std::size_t i = 0; i < layout->offsets.size(); ++i) {
        const std::optional<frames::ExrBlockHead> head = frames::exrBlockHead(*layout, i, fromBytes(bytes), bytes.size());
        if (!head) {
            ADD_FAILURE() << path << ": block " << i << " has no head";
            return {};
        }
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(layout->offsets[i]);
        file.blocks.emplace_back(from, from + 8 + head->bytes);
    }
    return file;
}

std::vector<std::byte> decoded(const std::string &path) {
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path);
    if (!input) return {};
    std::vector<std::byte> pixels(input->spec().image_bytes(true));
    if (!input->read_image(0, 0, 0, input->spec().nchannels, OIIO::TypeUnknown, pixels.data())) return {};
    return pixels;
}

// Flips the lowest bit of every sample of row y's first pixel.
void touchRow(frames::ImagePart &part, int y) {
    std::byte *pixel = part.pixels.data() + static_cast<std::size_t>(y) * part.spec.scanline_bytes(true);
    for (int c = 0; c < 5; ++c) pixel[2 * c] ^= std::byte{1};
}

struct Case {
    std::string compression;
    int linesPerBlock;
    bool exact;  // the compression keeps every bit
    bool packsOtherwise = false;  // the input's blocks differ from those a fresh write packs
};

// The changed rows, between blocks and in the last, short one; the file
// written afresh from the same pixels, without the input's blocks, is what
// every other block and the header must match.
TEST(SourceBlocks, UnchangedBlocksAreTheInputsAndEveryOtherByteIsAFreshWritesOwn) {
    // Level 1 packs differently from the writer's own level: a block packed
    // anew does not match the input's by chance.
    const std::vector<Case> cases = {{"zip:1", 16, true, true}, {"zips", 1, true}, {"rle", 1, true}, {"piz", 32, true},
                                     {"pxr24", 16, true}, {"b44", 32, false}, {"dwaa:10", 32, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compression);
        TempFolder folder;
        writeFrame(folder / "in.exr", c.compression);
        frames::ImageFile image = frames::readImageKeepingBlocks(folder / "in.exr");
        ASSERT_TRUE(image.source.has_value());
        const std::vector<int> rows = {31, 32, 33, 99};
        for (int y : rows) touchRow(image.parts[0], y);
        frames::writeImage(folder / "out.exr", image);
        frames::ImageFile fresh = image;
        fresh.source.reset();
        frames::writeImage(folder / "fresh.exr", fresh);

        const StoredFile in = stored(folder / "in.exr"), out = stored(folder / "out.exr"),
                         whole = stored(folder / "fresh.exr");
        ASSERT_EQ(out.blocks.size(), in.blocks.size());
        ASSERT_EQ(out.blocks.size(), whole.blocks.size());
        EXPECT_EQ(out.header, whole.header);
        for (std::size_t i = 0; i < out.blocks.size(); ++i) {
            const bool changed = std::any_of(rows.begin(), rows.end(), [&](int y) {
                return static_cast<std::size_t>(y / c.linesPerBlock) == i;
            });
            EXPECT_EQ(out.blocks[i], changed ? whole.blocks[i] : in.blocks[i]) << "block " << i;
            if (!changed && c.packsOtherwise) {
                EXPECT_NE(in.blocks[i], whole.blocks[i]) << "block " << i;
            }
        }
        if (c.exact) {
            const frames::PixelBytes &pixels = image.parts[0].pixels;
            EXPECT_EQ(decoded(folder / "out.exr"), std::vector<std::byte>(pixels.begin(), pixels.end()));
        }
    }
}

TEST(SourceBlocks, AFrameLeftAsItWasIsTheInputsBlocksUnderAFreshHeader) {
    TempFolder folder;
    writeFrame(folder / "in.exr", "zip:1");
    frames::ImageFile image = frames::readImageKeepingBlocks(folder / "in.exr");
    frames::writeImage(folder / "out.exr", image);
    image.source.reset();
    frames::writeImage(folder / "fresh.exr", image);
    const StoredFile in = stored(folder / "in.exr"), out = stored(folder / "out.exr");
    EXPECT_EQ(out.blocks, in.blocks);
    EXPECT_EQ(out.header, stored(folder / "fresh.exr").header);
}

// Rewritten, or only touched, the input is no longer the file read: the
// output is packed whole from the pixels read, and holds none of the new
// file's.
TEST(SourceBlocks, AnInputChangedSinceReadingGivesNothing) {
    for (const bool sameContent : {false, true}) {
        SCOPED_TRACE(sameContent ? "touched" : "rewritten");
        TempFolder folder;
        writeFrame(folder / "in.exr", "zip:1");
        frames::ImageFile image = frames::readImageKeepingBlocks(folder / "in.exr");
        ASSERT_TRUE(image.source.has_value());
        touchRow(image.parts[0], 50);
        writeFrame(folder / "in.exr", "zip:1", sameContent ? 1 : 2);
        frames::writeImage(folder / "out.exr", image);
        frames::ImageFile fresh = image;
        fresh.source.reset();
        frames::writeImage(folder / "fresh.exr", fresh);
        EXPECT_EQ(stored(folder / "out.exr").blocks, stored(folder / "fresh.exr").blocks);
        EXPECT_EQ(decoded(folder / "out.exr"),
                  std::vector<std::byte>(image.parts[0].pixels.begin(), image.parts[0].pixels.end()));
    }
}

TEST(SourceBlocks, OnlyOnePartOfPackedScanlinesKeepsItsBlocks) {
    TempFolder folder;
    writeFrame(folder / "tiled.exr", "zip", 1, 16);
    writeFrame(folder / "plain.exr", "none");
    {
        const OIIO::ImageSpec spec(width, height, 4, OIIO::TypeUInt8);
        const std::vector<unsigned char> pixels(spec.image_bytes(), 100);
        std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(folder / "picture.png");
        ASSERT_TRUE(output && output->open(folder / "picture.png", spec));
        ASSERT_TRUE(output->write_image(OIIO::TypeUInt8, pixels.data()) && output->close());
    }
    for (const std::string name : {"tiled.exr", "plain.exr", "picture.png"})
        EXPECT_FALSE(frames::readImageKeepingBlocks(folder / name).source.has_value()) << name;
    writeFrame(folder / "in.exr", "zip");
    EXPECT_FALSE(frames::readImage(folder / "in.exr").source.has_value());

    // Written in other types, every block is packed anew.
    frames::ImageFile image = frames::readImageKeepingBlocks(folder / "in.exr");
    frames::writeImage(folder / "float.exr", image, OIIO::TypeFloat);
    const std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(folder / "float.exr");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->spec().format, OIIO::TypeFloat);
    std::vector<float> values(input->spec().image_pixels() * 5), expected(values.size());
    ASSERT_TRUE(input->read_image(0, 0, 0, 5, OIIO::TypeFloat, values.data()));
    OIIO::convert_pixel_values(OIIO::TypeHalf, image.parts[0].pixels.data(), OIIO::TypeFloat, expected.data(),
                               static_cast<int>(expected.size()));
    EXPECT_EQ(values, expected);
}

// Cut anywhere, or with an offset, a line number or a size that does not
// fit, a file has no layout or no such block.
TEST(ExrLayout, AFileCutOrOutOfJointHasNoLayout) {
    TempFolder folder;
    writeFrame(folder / "in.exr", "zip");
    const std::vector<unsigned char> bytes = fileBytes(folder / "in.exr");
    const std::optional<frames::ExrLayout> layout = frames::exrLayout(fromBytes(bytes), bytes.size());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->offsets.size(), 7u);
    EXPECT_EQ(layout->linesPerBlock, 16);
    for (std::size_t size = 0; size < layout->headerBytes + 8 * layout->offsets.size(); ++size) {
        const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_FALSE(frames::exrLayout(fromBytes(cut), cut.size()).has_value()) << size;
    }
    const std::vector<unsigned char> lastCut(bytes.begin(), bytes.end() - 1);
    const std::optional<frames::ExrLayout> shorter = frames::exrLayout(fromBytes(lastCut), lastCut.size());
    ASSERT_TRUE(shorter.has_value());
    EXPECT_FALSE(frames::exrBlockHead(*shorter, 6, fromBytes(lastCut), lastCut.size()).has_value());

    const auto changed = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> copy = bytes;
        copy[at] = value;
        return copy;
    };
    EXPECT_FALSE(frames::exrLayout(fromBytes(changed(0, 0x77)), bytes.size()).has_value());  // magic
    EXPECT_FALSE(frames::exrLayout(fromBytes(changed(5, 0x02)), bytes.size()).has_value());  // tiled
    EXPECT_FALSE(frames::exrLayout(fromBytes(changed(5, 0x10)), bytes.size()).has_value());  // parts
    const std::size_t table = layout->headerBytes;
    EXPECT_FALSE(frames::exrLayout(fromBytes(changed(table, 0)), bytes.size()).has_value());  // into the table
    const std::vector<unsigned char> wrongLine = changed(layout->offsets[3], 5);
    EXPECT_FALSE(frames::exrBlockHead(*layout, 3, fromBytes(wrongLine), bytes.size()).has_value());
    const std::vector<unsigned char> tooLong = changed(layout->offsets[3] + 7, 0x7f);
    EXPECT_FALSE(frames::exrBlockHead(*layout, 3, fromBytes(tooLong), bytes.size()).has_value());
    EXPECT_TRUE(frames::exrBlockHead(*layout, 3, fromBytes(bytes), bytes.size()).has_value());
}

}  // namespace
}  // namespace pixamo::testing
