// The planes a pass reads, made straight from a part's samples and padded
// to the tile grid, and the store that puts back only what the pass
// changed: padding and alpha as the plug-in must see them, marks placed by
// display coordinates, and changes found bit for bit.
#include "frames/frame_channels.h"
#include "host/frame_access.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace pixamo::testing {
namespace {

// A part of the given channels, all of one type, whose sample of channel c
// at pixel i is the value of(c, i).
template <typename Value>
frames::ImagePart partOf(int width, int height, const std::vector<std::string> &names, OIIO::TypeDesc type,
                         Value (*of)(int, std::size_t)) {
    OIIO::ImageSpec spec(width, height, static_cast<int>(names.size()), type);
    spec.channelnames = names;
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true))};
    const std::size_t channels = names.size();
    for (std::size_t i = 0; i < part.pixelCount(); ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            const Value value = of(static_cast<int>(c), i);
            std::memcpy(part.pixels.data() + (i * channels + c) * sizeof(Value), &value, sizeof(Value));
        }
    return part;
}

float sample(int channel, std::size_t pixel) { return static_cast<float>(channel + 1) + 0.125f * static_cast<float>(pixel); }

frames::ColourChannels channelsOf(const frames::ImagePart &part) {
    return frames::findColourChannels(frames::ImageFile{"part.exr", {part}});
}

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// The output of a pass that wrote nothing: the planes' colour and alpha
// side by side.
std::vector<float> unchangedOutput(const frames::PassPlanes &planes) {
    const host::FrameAccess access(planes.rows());
    return {access.colourPixels(), access.colourPixels() + 4 * planes.pixelCount()};
}

// Planes equal bit for bit, NaNs among them.
bool sameBits(const host::FramePlanes &a, const host::FramePlanes &b) {
    const auto same = [](const std::vector<float> &x, const std::vector<float> &y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](float p, float q) {
            return std::bit_cast<uint32_t>(p) == std::bit_cast<uint32_t>(q);
        });
    };
    return a.width == b.width && a.height == b.height && same(a.red, b.red) && same(a.green, b.green) &&
           same(a.blue, b.blue) && same(a.alpha, b.alpha) && same(a.mask, b.mask);
}

// A NaN no sample has, for the rows not yet made of planes made on read.
const float unmadeRow = std::bit_cast<float>(0x7fbadbadu);

// Planes whose colour rows are made on read, those rows not yet made
// filled with unmadeRow, as storage left unset may hold anything: a row
// used before it is made cannot pass for the input.
frames::PassPlanes planesMadeOnRead(const frames::ImagePart &part, const frames::ColourChannels &channels,
                                    const frames::PlacedMarks &mask, const frames::GridPadding &padding) {
    frames::PassPlanes planes =
        frames::passPlanes(part, channels, mask, padding, 1, host::OutputStart::unset, frames::ColourRows::onRead);
    for (host::UnsetVector<float> *plane : {&planes.red, &planes.green, &planes.blue, &planes.alpha})
        for (int32_t y = 0; y < part.spec.height && !plane->empty(); ++y)
            std::fill_n(plane->begin() + static_cast<std::ptrdiff_t>(planes.rowStart(y)), part.spec.width, unmadeRow);
    return planes;
}

TEST(PassPlanes, PaddingIsUnmarkedBlackAndClearAndThePartSitsBelowAndRightOfIt) {
    struct Case {
        const char *name;
        std::vector<std::string> channels;
        frames::GridPadding padding;
    };
    const Case cases[] = {
        {"RGBA, no padding", {"R", "G", "B", "A"}, {0, 0}},
        {"RGBA, padded", {"R", "G", "B", "A"}, {3, 2}},
        {"RGB, padded: alpha 1.0 on the part only", {"R", "G", "B"}, {1, 1}},
        {"grey and alpha: red for all three", {"Y", "A"}, {2, 0}},
    };
    for (const Case &c : cases) {
        const frames::ImagePart part = partOf<float>(5, 3, c.channels, OIIO::TypeFloat, sample);
        const frames::ColourChannels channels = channelsOf(part);
        const std::vector<uint8_t> marks(15, 1);
        const frames::Window window{0, 0, 5, 3};
        const frames::PassPlanes planes = frames::passPlanes(part, channels, {&marks, window, window}, c.padding);
        const host::PlaneRows rows = planes.rows();
        ASSERT_EQ(rows.width, 5 + c.padding.left) << c.name;
        ASSERT_EQ(rows.height, 3 + c.padding.top) << c.name;
        for (int32_t y = 0; y < rows.height; ++y)
            for (int32_t x = 0; x < rows.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * rows.width + x);
                const int px = x - c.padding.left, py = y - c.padding.top;
                const bool padding = px < 0 || py < 0;
                const std::size_t pixel = padding ? 0 : static_cast<std::size_t>(py * 5 + px);
                const float red = padding ? 0.0f : sample(channels.red, pixel);
                const float green = padding ? 0.0f : sample(channels.green, pixel);
                const float blue = padding ? 0.0f : sample(channels.blue, pixel);
                const float alpha = padding ? 0.0f : channels.alpha < 0 ? 1.0f : sample(channels.alpha, pixel);
                const float got[5] = {rows.red[at], rows.green[at], rows.blue[at], rows.alpha[at], rows.mask[at]};
                const float expected[5] = {red, green, blue, alpha, padding ? 0.0f : 1.0f};
                for (int plane = 0; plane < 5; ++plane)
                    ASSERT_EQ(bitsOf(got[plane]), bitsOf(expected[plane]))
                        << c.name << ", plane " << plane << " at (" << x << ", " << y << ")";
            }
        EXPECT_EQ(planes.markedPixels, 15u) << c.name;
    }
}

TEST(PassPlanes, MarksArePlacedByDisplayCoordinatesAndCountedOnThePartOnly) {
    // The part's data window is (2,1)-(5,3) of the display window; marks lie
    // on (0,0)-(4,2), marked where x + y is even.
    const frames::ImagePart part = partOf<float>(4, 3, {"R", "G", "B"}, OIIO::TypeFloat, sample);
    const frames::Window from{0, 0, 5, 3}, to{2, 1, 4, 3};
    std::vector<uint8_t> marks(15);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) marks[static_cast<std::size_t>(y * 5 + x)] = (x + y) % 2 == 0;
    const frames::PassPlanes planes = frames::passPlanes(part, channelsOf(part), {&marks, from, to}, {1, 0});
    uint64_t marked = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int dx = to.x + x, dy = to.y + y;
            const bool expected = from.contains(dx, dy) && (dx + dy) % 2 == 0;
            marked += expected;
            EXPECT_EQ(planes.mask[planes.rowStart(y) + static_cast<std::size_t>(x)], expected ? 1.0f : 0.0f)
                << "(" << x << ", " << y << ")";
        }
    EXPECT_EQ(planes.markedPixels, marked);
}

// A part converted a row at a time gives, bit for bit, the planes that its
// channels converted one by one give, and an output asked for with them
// that is those planes side by side: every layout, half samples of every kind (NaN payloads,
// signs, subnormals), and parts of mixed types or many channels, which
// convert channel by channel.
TEST(PassPlanes, PlanesAndOutputAreTheChannelsConvertedOneByOne) {
    struct Case {
        const char *name;
        std::vector<std::string> channels;
        std::vector<OIIO::TypeDesc> types;  // one for all, or one a channel
    };
    const Case cases[] = {
        {"half RGBA and a mask", {"R", "G", "B", "A", "mask"}, {OIIO::TypeHalf}},
        {"half ABGR", {"A", "B", "G", "R"}, {OIIO::TypeHalf}},
        {"half RGB", {"R", "G", "B"}, {OIIO::TypeHalf}},
        {"half grey and alpha", {"Y", "A"}, {OIIO::TypeHalf}},
        {"float RGBA and a mask", {"R", "G", "B", "A", "mask"}, {OIIO::TypeFloat}},
        {"float grey", {"Y"}, {OIIO::TypeFloat}},
        {"half colour, float depth", {"R", "G", "B", "A", "Z"},
         {OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeFloat}},
        {"half, many layers", {"R", "G", "B", "A", "a.R", "a.G", "a.B", "b.R", "b.G", "b.B"}, {OIIO::TypeHalf}},
    };
    // Rows that start anywhere and end in part of a group of four, and rows
    // whose planes start on a multiple of four.
    struct Shape {
        int width, height;
        frames::GridPadding padding;
    };
    for (const auto &[width, height, padding] : {Shape{43, 7, {5, 2}}, Shape{44, 5, {0, 0}}}) {
        for (const Case &c : cases) {
            OIIO::ImageSpec spec(width, height, static_cast<int>(c.channels.size()), c.types.front());
            spec.channelnames = c.channels;
            if (c.types.size() > 1) spec.channelformats = c.types;
            frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true))};
            // Every half bit pattern turns up across the samples; a float sample
            // is a half's value or a NaN of its own.
            for (std::size_t i = 0; i < part.pixels.size() / 2; ++i) {
                const auto bits = static_cast<uint16_t>(i * 40503u + 0x7c01u * (i % 3));
                std::memcpy(part.pixels.data() + 2 * i, &bits, 2);
            }
            const frames::ColourChannels channels = channelsOf(part);
            const std::vector<uint8_t> marks(static_cast<std::size_t>(width * height), 0);
            const frames::Window window{0, 0, width, height};
            const frames::PassPlanes planes =
                frames::passPlanes(part, channels, {&marks, window, window}, padding, 1, host::OutputStart::input);
            const host::FramePlanes expected = frames::framePlanes(part, channels, {});
            const host::PlaneRows rows = planes.rows();
            const float *const made[4] = {rows.red, rows.green, rows.blue, rows.alpha};
            const std::vector<float> *const wanted[4] = {&expected.red, &expected.green, &expected.blue,
                                                         &expected.alpha};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = planes.rowStart(y) + static_cast<std::size_t>(x);
                    const std::size_t pixel = static_cast<std::size_t>(y * width + x);
                    for (std::size_t plane = 0; plane < 4; ++plane) {
                        const uint32_t bits = bitsOf((*wanted[plane])[pixel]);
                        ASSERT_EQ(bitsOf(made[plane][at]), bits)
                            << c.name << ", plane " << plane << " at (" << x << ", " << y << ")";
                        ASSERT_EQ(bitsOf(planes.output[4 * at + plane]), bits)
                            << c.name << ", output " << plane << " at (" << x << ", " << y << ")";
                    }
                }
            // The same rows made one at a time as a pass reads them, in any
            // order, each once.
            frames::PassPlanes onRead = planesMadeOnRead(part, channels, {&marks, window, window}, padding);
            frames::ColourRowMaker makeRow(part, channels, onRead);
            int rowsMade = 0;
            host::FrameAccess reading(onRead.rows(), onRead.output, host::OutputStart::unset);
            reading.makeInputRowsWith([&](int32_t y) {
                ++rowsMade;
                makeRow(y);
            });
            const int32_t paddedWidth = width + padding.left, paddedHeight = height + padding.top;
            reading.run([&](const FilterAccess *access) {
                for (int32_t i = 0; i < 2 * paddedHeight; ++i) {
                    const int32_t y = (7 * i + 3) % paddedHeight;
                    for (const int32_t code : {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA}) {
                        const float *row = access->readLine(code, y);
                        ASSERT_NE(row, nullptr) << c.name;
                        ASSERT_EQ(std::memcmp(row, rows.plane(code) + y * paddedWidth, paddedWidth * sizeof(float)), 0)
                            << c.name << ", row " << y << " of buffer " << code << " made on read";
                    }
                }
            });
            EXPECT_EQ(rowsMade, paddedHeight) << c.name;
            for (int y = 0; y < height + padding.top; ++y)
                for (int x = 0; x < (y < padding.top ? width + padding.left : padding.left); ++x) {
                    const std::size_t at = static_cast<std::size_t>(y * (width + padding.left) + x);
                    for (std::size_t plane = 0; plane < 4; ++plane) {
                        ASSERT_EQ(bitsOf(made[plane][at]), 0u)
                            << c.name << ", padding's plane " << plane << " at (" << x << ", " << y << ")";
                        ASSERT_EQ(bitsOf(planes.output[4 * at + plane]), 0u)
                            << c.name << ", padding's output at (" << x << ", " << y << ")";
                    }
                }
        }
    }
}

// Marks of any byte but 0 are marked, in rows long and short, wherever a
// run of marks starts and ends.
TEST(PassPlanes, EveryMarkOfARowIsPlacedAndCounted) {
    for (const int width : {1, 15, 16, 17, 40, 97}) {
        const frames::ImagePart part = partOf<float>(width, 3, {"R", "G", "B"}, OIIO::TypeFloat, sample);
        std::vector<uint8_t> marks(static_cast<std::size_t>(3 * width));
        uint64_t expected = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            marks[i] = (i * 7) % 11 < 4 ? static_cast<uint8_t>(1 + (i * 37) % 255) : 0;
            expected += marks[i] != 0;
        }
        const frames::Window window{0, 0, width, 3};
        const frames::PassPlanes planes = frames::passPlanes(part, channelsOf(part), {&marks, window, window}, {0, 0});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(bitsOf(planes.mask[planes.rowStart(y) + static_cast<std::size_t>(x)]),
                          bitsOf(marks[static_cast<std::size_t>(y * width + x)] != 0 ? 1.0f : 0.0f))
                    << "width " << width << " at (" << x << ", " << y << ")";
        EXPECT_EQ(planes.markedPixels, expected) << "width " << width;
    }
}

// What the store does with an output that differs from the planes given
// in the listed samples (channel 0-3 of a part pixel) and nowhere else.
struct Change {
    std::size_t pixel;
    int channel;  // 0 red, 1 green, 2 blue, 3 alpha
    float value;
};

uint32_t wideSample(int channel, std::size_t pixel) {
    return 0xFFFFFF00u + static_cast<uint32_t>(channel * 16) + static_cast<uint32_t>(pixel);
}

TEST(StoreFrame, OnlySamplesWhoseBitsChangedAreStoredAndEveryChangedPixelIsCountedOnce) {
    struct Case {
        const char *name;
        std::vector<Change> changes;
        uint64_t changedPixels;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"nothing written differently", {}, 0},
        {"one pixel, colour and alpha", {{6, 0, 0.5f}, {6, 3, 0.25f}}, 1},
        {"negative zero is a change", {{0, 1, -0.0f}, {9, 2, -0.0f}}, 2},
        {"a NaN is a change", {{11, 3, nan}}, 1},
        {"the last pixel of a row and the first of the next", {{4, 3, 1.0f}, {5, 2, 2.0f}}, 2},
    };
    for (const Case &c : cases) {
        // uint32 samples near the top of their range do not survive float:
        // every sample not changed must keep its own bits.
        frames::ImagePart part = partOf<uint32_t>(5, 3, {"R", "G", "B", "A"}, OIIO::TypeUInt32, wideSample);
        const frames::PixelBytes before = part.pixels;
        const frames::ColourChannels channels = channelsOf(part);
        const std::vector<uint8_t> marks(15, 0);
        const frames::Window window{0, 0, 5, 3};
        const frames::GridPadding padding{2, 1};
        const frames::PassPlanes planes = frames::passPlanes(part, channels, {&marks, window, window}, padding);
        std::vector<float> output = unchangedOutput(planes);
        for (const Change &change : c.changes) {
            const std::size_t at = planes.rowStart(static_cast<int32_t>(change.pixel / 5)) + change.pixel % 5;
            output[4 * at + static_cast<std::size_t>(change.channel)] = change.value;
        }
        output[0] = 7.0f;  // the padding is never stored nor counted

        EXPECT_EQ(frames::storeFrame(part, channels, planes, output.data()), c.changedPixels) << c.name;
        for (std::size_t pixel = 0; pixel < 15; ++pixel)
            for (int channel = 0; channel < 4; ++channel) {
                uint32_t expected = wideSample(channel, pixel);
                for (const Change &change : c.changes)
                    if (change.pixel == pixel && change.channel == channel)
                        OIIO::convert_pixel_values(OIIO::TypeFloat, &change.value, OIIO::TypeUInt32, &expected, 1);
                uint32_t stored = 0;
                std::memcpy(&stored, part.pixels.data() + (pixel * 4 + static_cast<std::size_t>(channel)) * 4, 4);
                EXPECT_EQ(stored, expected) << c.name << ", pixel " << pixel << ", channel " << channel;
            }
        if (c.changes.empty()) {
            EXPECT_EQ(part.pixels, before) << c.name;
        }
    }
}

// Changes found wherever they lie in a long row: at either end, on either
// side of four pixels taken together, one alone or a run of them.
TEST(StoreFrame, ChangesAreFoundAnywhereInALongRow) {
    const int width = 45;
    const std::vector<std::vector<std::size_t>> cases = {
        {}, {0}, {44}, {3}, {4}, {3, 4}, {0, 44}, {40, 41, 42, 43}, {17, 18, 19, 20, 21, 22, 23}, {8, 31}};
    for (const std::vector<std::size_t> &changed : cases) {
        frames::ImagePart part = partOf<float>(width, 2, {"R", "G", "B", "A"}, OIIO::TypeFloat, sample);
        const frames::ColourChannels channels = channelsOf(part);
        const std::vector<uint8_t> marks(static_cast<std::size_t>(2 * width), 0);
        const frames::Window window{0, 0, width, 2};
        const frames::PassPlanes planes = frames::passPlanes(part, channels, {&marks, window, window}, {3, 0});
        std::vector<float> output = unchangedOutput(planes);
        // The second row changes where the first does, in another channel.
        for (const std::size_t x : changed)
            for (int y = 0; y < 2; ++y) output[4 * (planes.rowStart(y) + x) + static_cast<std::size_t>(y)] = -1.0f;

        std::string name = "changes at";
        for (const std::size_t x : changed) name += " " + std::to_string(x);
        EXPECT_EQ(frames::storeFrame(part, channels, planes, output.data()), 2 * changed.size()) << name;
        for (int y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
                for (int c = 0; c < 4; ++c) {
                    const std::size_t pixel = static_cast<std::size_t>(y * width) + x;
                    const bool isChanged = c == y && std::find(changed.begin(), changed.end(), x) != changed.end();
                    float stored = 0.0f;
                    std::memcpy(&stored, part.pixels.data() + (pixel * 4 + static_cast<std::size_t>(c)) * 4, 4);
                    EXPECT_EQ(stored, isChanged ? -1.0f : sample(c, pixel)) << name << ", pixel " << pixel << ", channel " << c;
                }
    }
}

// A write as a pass makes it: colour, or alpha alone.
struct Write {
    int32_t x, y;
    bool alpha;
    float values[3];
};

uint32_t flippedSign(float value) { return bitsOf(value) ^ 0x80000000u; }

// An access over storage it was given to make makes only the spans of rows
// that a write changes, bit for bit, and the store over those alone leaves
// the part, the count and the output as an access that copies the input
// first does, and as one given the output made with the planes: after a
// copy-through, whatever the writes that follow.
TEST(PassOutput, SpansMadeOnlyWhereAWriteChangesAPixelStoreWhatAFullCopyStores) {
    // Three spans a padded row: [0, 64), [64, 128) and [128, 152); the
    // part's pixel (x, y) is (x + 2, y + 1) of the planes.
    const int width = 150, height = 6;
    const frames::GridPadding padding{2, 1};
    const auto halfSample = [](int channel, std::size_t pixel) -> uint16_t {
        // Finite halves of either sign; a zero where a change is a sign's.
        if (pixel == 152) return 0;
        return static_cast<uint16_t>((pixel * 7919u + static_cast<std::size_t>(channel) * 40503u) % 0x7c00u) |
               static_cast<uint16_t>(pixel % 3 == 0 ? 0x8000u : 0u);
    };
    const frames::ImagePart source = partOf<uint16_t>(width, height, {"R", "G", "B", "A"}, OIIO::TypeHalf, +halfSample);
    const frames::ColourChannels channels = channelsOf(source);
    const std::vector<uint8_t> marks(static_cast<std::size_t>(width * height), 0);
    const frames::Window window{0, 0, width, height};
    const frames::PassPlanes planes = frames::passPlanes(source, channels, {&marks, window, window}, padding);
    const host::PlaneRows rows = planes.rows();
    const auto at = [&](int32_t x, int32_t y) { return static_cast<std::size_t>(y * rows.width + x); };
    // The input's colour at (x, y), its red's sign flipped.
    const auto changedColour = [&](int32_t x, int32_t y) {
        return Write{x, y, false, {std::bit_cast<float>(flippedSign(rows.red[at(x, y)])), rows.green[at(x, y)],
                                   rows.blue[at(x, y)]}};
    };
    const auto inputColour = [&](int32_t x, int32_t y) {
        return Write{x, y, false, {rows.red[at(x, y)], rows.green[at(x, y)], rows.blue[at(x, y)]}};
    };
    const auto changedAlpha = [&](int32_t x, int32_t y) {
        return Write{x, y, true, {std::bit_cast<float>(flippedSign(rows.alpha[at(x, y)])), 0.0f, 0.0f}};
    };
    const auto inputAlpha = [&](int32_t x, int32_t y) { return Write{x, y, true, {rows.alpha[at(x, y)], 0.0f, 0.0f}}; };

    using Span = std::pair<int32_t, int32_t>;  // row, span of the row
    struct Case {
        const char *name;
        bool copyThrough;
        std::vector<Write> writes;
        std::vector<Span> spansMade;
        uint64_t changedPixels;
    };
    const Case cases[] = {
        {"nothing written", false, {}, {}, 0},
        {"a copy-through alone", true, {}, {}, 0},
        {"a colour changed: 0.0 to -0.0", true, {changedColour(4, 2)}, {{2, 0}}, 1},
        {"an alpha changed, last of the frame", true, {changedAlpha(151, 6)}, {{6, 2}}, 1},
        {"a pixel changed and written back", true, {changedColour(3, 4), inputColour(3, 4)}, {{4, 0}}, 0},
        {"the input's colour written to a span made", true, {changedColour(2, 5), inputColour(7, 5)}, {{5, 0}}, 1},
        {"a change in the padding, never stored", true, {changedColour(0, 3), changedColour(5, 0)},
         {{0, 0}, {3, 0}}, 0},
        {"writes outside the frame, also beside the row written last", true,
         {{-1, 6, false, {1.0f, 2.0f, 3.0f}}, {152, 6, true, {0.5f}}, {-1, 2, false, {1.0f, 2.0f, 3.0f}},
          {152, 2, false, {1.0f, 2.0f, 3.0f}}, {3, 7, true, {0.5f}}, {3, -1, true, {0.5f}}},
         {},
         0},
        {"the input's colour alone, and its alpha alone, with no copy-through", false,
         {inputColour(5, 2), inputAlpha(9, 4)}, {}, 0},
        {"pixels changed and written back after writes to another row", true,
         {changedColour(3, 4), changedColour(5, 4), changedAlpha(70, 2), changedAlpha(71, 2), inputColour(3, 4),
          inputColour(5, 4), changedColour(9, 4), inputAlpha(70, 2), inputAlpha(71, 2)},
         {{2, 1}, {4, 0}},
         1},
        {"the bits planesMadeOnRead leaves in the rows not made yet, written first", false,
         {{4, 3, false, {unmadeRow, unmadeRow, unmadeRow}}, {9, 5, true, {unmadeRow}}},
         {{3, 0}, {5, 0}},
         2},
        {"a pixel changed and written back, with no copy-through", false,
         {changedColour(4, 1), inputColour(4, 1)}, {{1, 0}}, 0},
        {"changes on either side of a span's end, and in spans apart", true,
         {changedColour(2, 1), changedAlpha(2, 1), changedColour(10, 1), changedColour(70, 1), changedAlpha(140, 3),
          changedColour(63, 3), changedColour(64, 3), changedColour(20, 2), changedColour(130, 2)},
         {{1, 0}, {1, 1}, {2, 0}, {2, 2}, {3, 0}, {3, 1}, {3, 2}}, 8},
    };
    for (const Case &c : cases) {
        const auto pass = [&](const FilterAccess *record) {
            if (c.copyThrough)
                for (int32_t y = 0; y < rows.height; ++y)
                    for (int32_t x = 0; x < rows.width; ++x) {
                        const float colour[3] = {rows.red[at(x, y)], rows.green[at(x, y)], rows.blue[at(x, y)]};
                        record->writeColour(x, y, colour);
                        record->writeAlpha(x, y, rows.alpha[at(x, y)]);
                    }
            for (const Write &write : c.writes)
                write.alpha ? record->writeAlpha(write.x, write.y, write.values[0])
                            : record->writeColour(write.x, write.y, write.values);
        };
        frames::ImagePart copied = source, given = source;
        host::FrameAccess copying(rows);
        copying.run(pass);
        std::vector<float> storage(4 * planes.pixelCount(), std::numeric_limits<float>::quiet_NaN());
        host::FrameAccess made(rows, storage, host::OutputStart::unset);
        made.run(pass);
        frames::ImagePart started = source;
        frames::PassPlanes withOutput =
            frames::passPlanes(source, channels, {&marks, window, window}, padding, 1, host::OutputStart::input);
        host::FrameAccess starting(withOutput.rows(), withOutput.output, host::OutputStart::input);
        starting.run(pass);
        // The pass's writes make the input's rows they need, with no read.
        frames::ImagePart read = source;
        frames::PassPlanes onRead = planesMadeOnRead(source, channels, {&marks, window, window}, padding);
        frames::ColourRowMaker makeRow(source, channels, onRead);
        host::FrameAccess reading(onRead.rows(), onRead.output, host::OutputStart::unset);
        reading.makeInputRowsWith(std::ref(makeRow));
        reading.run(pass);

        ASSERT_EQ(made.spansPerRow(), 3);
        std::vector<Span> spansMade;
        for (int32_t y = 0; y < rows.height; ++y)
            for (int32_t span = 0; span < 3; ++span)
                if (made.spansMade()[3 * y + span] == 1) spansMade.emplace_back(y, span);
        EXPECT_EQ(spansMade, c.spansMade) << c.name;
        for (int32_t span = 0; span < 3 * rows.height; ++span)
            EXPECT_EQ(reading.spansMade()[span] == 1, made.spansMade()[span] == 1) << c.name << ", span " << span;
        EXPECT_EQ(frames::storeFrame(given, channels, planes, frames::PassOutput(made)), c.changedPixels) << c.name;
        EXPECT_EQ(frames::storeFrame(copied, channels, planes, copying.colourPixels()), c.changedPixels) << c.name;
        EXPECT_EQ(frames::storeFrame(started, channels, withOutput, frames::PassOutput(starting)), c.changedPixels)
            << c.name;
        EXPECT_EQ(frames::storeFrame(read, channels, onRead, frames::PassOutput(reading)), c.changedPixels) << c.name;
        EXPECT_EQ(given.pixels, copied.pixels) << c.name;
        EXPECT_EQ(started.pixels, copied.pixels) << c.name;
        EXPECT_EQ(read.pixels, copied.pixels) << c.name;
        EXPECT_EQ(c.changedPixels == 0, given.pixels == source.pixels) << c.name;
        // Asked for whole, the output is whole: the spans not made are made.
        EXPECT_TRUE(sameBits(made.output(), copying.output())) << c.name;
        EXPECT_TRUE(sameBits(starting.output(), copying.output())) << c.name;
        EXPECT_TRUE(sameBits(reading.output(), copying.output())) << c.name;
        EXPECT_EQ(std::memcmp(made.colourPixels(), copying.colourPixels(), storage.size() * sizeof(float)), 0)
            << c.name;
        EXPECT_EQ(made.colourWrites(), copying.colourWrites()) << c.name;
        EXPECT_EQ(made.strayWrites(), copying.strayWrites()) << c.name;
    }
}

// Rows shared out between threads give the planes, the counts and the
// stored samples that one thread gives: a frame tall enough for several
// bands of rows, padded, half samples, marks and changes scattered over it.
TEST(PassPlanes, RowsSharedBetweenThreadsGiveWhatOneThreadGives) {
    const int width = 37, height = 301;
    const auto halfSample = [](int channel, std::size_t pixel) -> uint16_t {
        return static_cast<uint16_t>((pixel * 2654435761u + static_cast<std::size_t>(channel) * 40503u) & 0x7bffu);
    };
    const frames::ImagePart source = partOf<uint16_t>(width, height, {"R", "G", "B", "A"}, OIIO::TypeHalf, +halfSample);
    const frames::ColourChannels channels = channelsOf(source);
    std::vector<uint8_t> marks(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = (i * 7919u) % 5 == 0;
    const frames::Window window{0, 0, width, height};
    const frames::GridPadding padding{3, 5};

    struct Result {
        frames::PixelBytes pixels;
        uint64_t marked = 0, changed = 0;
        std::vector<float> red, alpha, mask, output;
    };
    const auto run = [&](int threads) {
        frames::ImagePart part = source;
        const frames::PassPlanes planes =
            frames::passPlanes(part, channels, {&marks, window, window}, padding, threads, host::OutputStart::input);
        std::vector<float> output = unchangedOutput(planes);
        for (std::size_t i = 0; i < output.size(); i += 4 * 13) output[i + (i / 52) % 4] += 0.5f;
        Result result;
        result.marked = planes.markedPixels;
        result.red.assign(planes.red.begin(), planes.red.end());
        result.alpha.assign(planes.alpha.begin(), planes.alpha.end());
        result.mask.assign(planes.mask.begin(), planes.mask.end());
        result.output.assign(planes.output.begin(), planes.output.end());
        result.changed = frames::storeFrame(part, channels, planes, output.data(), threads);
        result.pixels = part.pixels;
        return result;
    };
    const Result one = run(1), four = run(4);
    EXPECT_GT(one.marked, 0u);
    EXPECT_GT(one.changed, 0u);
    EXPECT_EQ(four.marked, one.marked);
    EXPECT_EQ(four.changed, one.changed);
    EXPECT_EQ(four.red, one.red);
    EXPECT_EQ(four.alpha, one.alpha);
    EXPECT_EQ(four.mask, one.mask);
    EXPECT_EQ(four.output, one.output);
    EXPECT_EQ(four.pixels, one.pixels);
    EXPECT_NE(one.pixels, source.pixels);
}

}  // namespace
}  // namespace pixamo::testing
