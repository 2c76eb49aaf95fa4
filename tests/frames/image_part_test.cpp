// A part's channels to float and back in the file's own types, for half
// channels among others of other sizes: every half pattern reads as
// OpenImageIO reads it, and values written back unchanged leave every byte
// as it was.
#include "frames/image_file.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace pixamo::testing {
namespace {

// 256 x 256 pixels of a half, a byte and a half (five bytes a pixel): the
// first half holds every half bit pattern once, the byte and the other half
// a pattern of their own.
frames::ImagePart mixedPart() {
    OIIO::ImageSpec spec(256, 256, 3, OIIO::TypeHalf);
    spec.channelformats = {OIIO::TypeHalf, OIIO::TypeUInt8, OIIO::TypeHalf};
    spec.channelnames = {"R", "id", "G"};
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true), std::byte{0})};
    for (uint32_t i = 0; i < 65536; ++i) {
        std::byte *pixel = part.pixels.data() + i * 5;
        const auto first = static_cast<uint16_t>(i), second = static_cast<uint16_t>(i * 40503u);
        std::memcpy(pixel, &first, 2);
        pixel[2] = static_cast<std::byte>(i * 7);
        std::memcpy(pixel + 3, &second, 2);
    }
    return part;
}

TEST(ImagePart, HalfChannelsReadAsOpenImageIoReadsThemAndGoBackByteForByte) {
    frames::ImagePart part = mixedPart();
    const frames::PixelBytes stored = part.pixels;
    for (int channel : {0, 2}) {
        const std::vector<float> values = part.channel(channel);
        for (uint32_t i = 0; i < 65536; ++i) {
            float expected = 0;
            OIIO::convert_pixel_values(OIIO::TypeHalf, stored.data() + i * 5 + (channel == 0 ? 0 : 3),
                                       OIIO::TypeFloat, &expected, 1);
            ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(expected))
                << "channel " << channel << ", pixel " << i;
        }
        part.setChannel(channel, values);
        ASSERT_EQ(part.pixels, stored) << "channel " << channel;
    }
}

TEST(ImagePart, ChangedHalvesRoundAsOpenImageIoRoundsAndNothingElseMoves) {
    frames::ImagePart part = mixedPart();
    const frames::PixelBytes stored = part.pixels;
    const std::vector<float> given = part.channel(2);
    std::vector<float> changed = given;
    changed[1000] = 0.1f;
    changed[65535] = 65519.0f;  // rounds down to the largest half
    part.setChangedValues(2, changed, given);

    frames::PixelBytes expected = stored;
    for (std::size_t pixel : {std::size_t{1000}, std::size_t{65535}})
        OIIO::convert_pixel_values(OIIO::TypeFloat, &changed[pixel], OIIO::TypeHalf,
                                   expected.data() + pixel * 5 + 3, 1);
    EXPECT_EQ(part.pixels, expected);
}

// Samples of every size are stored where their value's bits changed and
// nowhere else, in a channel between others of other sizes, over more than
// one block of values.
TEST(ImagePart, ChangedValuesOfEveryTypeAreStoredAndNoOtherByteMoves) {
    const OIIO::TypeDesc types[] = {OIIO::TypeUInt8, OIIO::TypeUInt16, OIIO::TypeHalf, OIIO::TypeUInt32,
                                    OIIO::TypeFloat, OIIO::TypeDesc::DOUBLE};
    for (const OIIO::TypeDesc &type : types) {
        OIIO::ImageSpec spec(97, 97, 3, OIIO::TypeUInt8);
        spec.channelformats = {OIIO::TypeUInt8, type, OIIO::TypeHalf};
        spec.channelnames = {"id", "R", "G"};
        frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true))};
        for (std::size_t i = 0; i < part.pixels.size(); ++i) part.pixels[i] = static_cast<std::byte>(i * 131 + 7);
        const frames::PixelBytes stored = part.pixels;
        const std::vector<float> given = part.channel(1);
        std::vector<float> changed = given;
        const std::size_t pixels[] = {0, 4095, 4096, 9408};
        for (const std::size_t pixel : pixels) changed[pixel] = 0.75f + static_cast<float>(pixel % 7);
        part.setChangedValues(1, changed, given);

        frames::PixelBytes expected = stored;
        const std::size_t stride = spec.pixel_bytes(true);
        for (const std::size_t pixel : pixels)
            OIIO::convert_pixel_values(OIIO::TypeFloat, &changed[pixel], type, expected.data() + pixel * stride + 1, 1);
        EXPECT_EQ(part.pixels, expected) << type;
    }
}

}  // namespace
}  // namespace pixamo::testing
