// Half and float runs against OpenImageIO's own conversion, over every half
// bit pattern and over the floats at and around every rounding boundary,
// contiguous and strided, with runs whose ends fall anywhere in a block.
#include "frames/half_float.h"

#include <Imath/half.h>
#include <OpenImageIO/fmath.h>

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace pixamo::testing {
namespace {

using frames::floatsToHalves;
using frames::halvesToFloats;

std::vector<uint16_t> everyHalf() {
    std::vector<uint16_t> halves(65536);
    for (uint32_t bits = 0; bits < halves.size(); ++bits) halves[bits] = static_cast<uint16_t>(bits);
    return halves;
}

std::vector<float> openImageIoFloats(const std::vector<uint16_t> &halves) {
    std::vector<float> floats(halves.size());
    OIIO::convert_type(reinterpret_cast<const Imath::half *>(halves.data()), floats.data(), halves.size());
    return floats;
}

std::vector<uint16_t> openImageIoHalves(const std::vector<float> &floats) {
    std::vector<uint16_t> halves(floats.size());
    OIIO::convert_type(floats.data(), reinterpret_cast<Imath::half *>(halves.data()), floats.size());
    return halves;
}

// Every sign, exponent and kept mantissa of a float with the dropped bits
// below, at and above each place a half rounds at (13 bits down for normal
// halves, more for denormal ones), and random floats of every kind.
std::vector<float> roundingFloats() {
    std::vector<uint32_t> dropped;
    for (uint32_t shift = 13; shift <= 24; ++shift) {
        const uint32_t half = 1u << (shift - 1), full = (1u << shift) - 1;
        for (uint32_t low : {0u, 1u, half - 1, half, half + 1, full}) dropped.push_back(low);
    }
    std::vector<float> floats;
    // Xor-ing the wider patterns in flips kept bits too; over every high part
    // that still meets each rounding place with each pattern.
    for (uint32_t high = 0; high < (1u << 19); ++high)
        for (uint32_t low : dropped) floats.push_back(std::bit_cast<float>((high << 13) ^ low));
    std::mt19937 random(16);
    for (int i = 0; i < 1 << 20; ++i) floats.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
    return floats;
}

TEST(HalfFloat, EveryHalfBecomesOpenImageIosFloatAndComesBackAsItWas) {
    const std::vector<uint16_t> halves = everyHalf();
    std::vector<float> floats(halves.size());
    halvesToFloats(halves.data(), 1, floats.data(), halves.size());
    const std::vector<float> expected = openImageIoFloats(halves);
    for (size_t i = 0; i < halves.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(floats[i]), std::bit_cast<uint32_t>(expected[i])) << "half " << std::hex << i;

    std::vector<uint16_t> back(halves.size());
    floatsToHalves(floats.data(), back.data(), 1, floats.size());
    for (size_t i = 0; i < halves.size(); ++i) ASSERT_EQ(back[i], halves[i]) << "half " << std::hex << i;
}

TEST(HalfFloat, FloatsRoundToHalfExactlyAsOpenImageIoRoundsThem) {
    const std::vector<float> floats = roundingFloats();
    std::vector<uint16_t> halves(floats.size());
    floatsToHalves(floats.data(), halves.data(), 1, floats.size());
    const std::vector<uint16_t> expected = openImageIoHalves(floats);
    for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ(halves[i], expected[i]) << "float " << std::hex << std::bit_cast<uint32_t>(floats[i]);
}

// Interleaved channels: every other value of a pixel is another channel's
// and must be left alone; runs of every length up to three blocks.
TEST(HalfFloat, StridedRunsOfEveryLengthTouchOnlyTheirChannel) {
    constexpr size_t stride = 5, channel = 2;
    std::mt19937 random(5);
    for (size_t count = 0; count <= 24; ++count) {
        std::vector<uint16_t> pixels(count * stride + 1);
        for (uint16_t &value : pixels) value = static_cast<uint16_t>(random());
        std::vector<float> floats(count);
        halvesToFloats(pixels.data() + channel, stride, floats.data(), count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(floats[i]),
                      std::bit_cast<uint32_t>(openImageIoFloats({pixels[i * stride + channel]})[0]))
                << "count " << count << " value " << i;

        std::vector<uint16_t> written = pixels;
        for (float &value : floats) value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        floatsToHalves(floats.data(), written.data() + channel, stride, count);
        const std::vector<uint16_t> expected = openImageIoHalves(floats);
        for (size_t i = 0; i < written.size(); ++i) {
            const bool ours = i >= channel && (i - channel) % stride == 0 && (i - channel) / stride < count;
            ASSERT_EQ(written[i], ours ? expected[(i - channel) / stride] : pixels[i]) << "count " << count << " at " << i;
        }
    }
}

// Pixels of four half channels side by side, among others, into planes and
// side by side: over the shifts every half pattern turns up in every
// channel, the run ends three or seven pixels past a group of eight, and
// storage starts aligned or not, written into the cache or past it.
TEST(HalfFloat, HalfPixelsBecomePlanesAndPixelsOfOpenImageIosFloats) {
    const std::vector<uint16_t> patterns = everyHalf();
    const std::vector<float> expected = openImageIoFloats(patterns);
    for (const size_t stride : {4u, 5u, 7u}) {
        // Pixel i's channel c holds pattern (4 * i + c + shift) of them all,
        // its other channels a pattern that must not be read.
        for (const size_t shift : {0u, 1u, 2u, 3u}) {
            const size_t count = patterns.size() / 4 + (shift < 2 ? 3 : 7);
            std::vector<uint16_t> pixels(count * stride, 0x7e00);
            const auto pattern = [&](size_t i, size_t c) { return (4 * i + c + shift) % patterns.size(); };
            for (size_t i = 0; i < count; ++i)
                for (size_t c = 0; c < 4; ++c) pixels[i * stride + c] = patterns[pattern(i, c)];
            const size_t offset = shift % 2;  // storage that starts off a multiple of four
            std::vector<float> planeStorage[4], sideBySide(4 * count + offset);
            float *planes[4];
            for (size_t c = 0; c < 4; ++c) {
                planeStorage[c].assign(count + offset, 0.0f);
                planes[c] = planeStorage[c].data() + offset;
            }
            const bool pastTheCache = shift >= 2;
            frames::halfPixelsToFloats(pixels.data(), stride, count, planes, shift == 3 ? nullptr : sideBySide.data() + offset,
                                       pastTheCache);
            for (size_t i = 0; i < count; ++i)
                for (size_t c = 0; c < 4; ++c) {
                    const uint32_t bits = std::bit_cast<uint32_t>(expected[pattern(i, c)]);
                    ASSERT_EQ(std::bit_cast<uint32_t>(planes[c][i]), bits)
                        << "stride " << stride << ", pixel " << i << ", channel " << c;
                    if (shift != 3) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(sideBySide[offset + 4 * i + c]), bits)
                            << "stride " << stride << ", pixel " << i << " side by side, channel " << c;
                    }
                }
        }
    }
}

// The way back: values the same as given keep their halves, every other
// becomes OpenImageIO's half of it, and halves of other channels are left
// alone. Given values are every half's float; the pixels keep them, flip a
// sign (0.0 to -0.0 among them), or take a random float or a NaN of any
// payload, over runs that end anywhere in a group of four.
TEST(HalfFloat, ChangedPixelsGoBackToTheirHalvesAndTheRestKeepTheirs) {
    std::mt19937 random(19);
    const std::vector<uint16_t> patterns = everyHalf();
    const std::vector<float> floats = openImageIoFloats(patterns);
    for (const size_t stride : {4u, 5u}) {
        for (const size_t count : {16384u + 3u, 16385u, 2u}) {
            std::vector<uint16_t> halves(count * stride);
            std::vector<float> planeStorage[4], pixels(4 * count);
            for (auto &plane : planeStorage) plane.resize(count);
            uint64_t expectedChanged = 0;
            std::vector<uint16_t> expected(halves.size());
            for (size_t i = 0; i < count; ++i) {
                bool differs = false;
                for (size_t c = 0; c < stride; ++c) {
                    const size_t pattern = (i * 4 + c) % patterns.size();
                    halves[i * stride + c] = expected[i * stride + c] = patterns[pattern];
                    if (c >= 4) continue;
                    planeStorage[c][i] = floats[pattern];
                    uint32_t bits = std::bit_cast<uint32_t>(floats[pattern]);
                    switch (random() % 8) {
                    case 0: bits ^= 0x80000000u; break;
                    case 1: bits = static_cast<uint32_t>(random()); break;
                    case 2: bits = 0x7f800001u | static_cast<uint32_t>(random()) | (random() % 2 ? 0x80000000u : 0); break;
                    default: break;
                    }
                    if (bits == 0x7f800000u || bits == 0xff800000u) bits |= 1;  // a NaN, not infinity, from the NaNs
                    pixels[4 * i + c] = std::bit_cast<float>(bits);
                    if (bits != std::bit_cast<uint32_t>(floats[pattern])) {
                        expected[i * stride + c] = openImageIoHalves({pixels[4 * i + c]})[0];
                        differs = true;
                    }
                }
                expectedChanged += differs;
            }
            const float *const given[4] = {planeStorage[0].data(), planeStorage[1].data(), planeStorage[2].data(),
                                           planeStorage[3].data()};
            EXPECT_EQ(frames::storeChangedHalfPixels(pixels.data(), given, halves.data(), stride, count),
                      expectedChanged)
                << "stride " << stride << ", count " << count;
            for (size_t i = 0; i < halves.size(); ++i)
                ASSERT_EQ(halves[i], expected[i]) << "stride " << stride << ", count " << count << ", half " << i;
        }
    }
}

}  // namespace
}  // namespace pixamo::testing
