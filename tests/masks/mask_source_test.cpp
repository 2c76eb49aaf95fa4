// Masks read from files written here, through the frames and masks libraries
// alone: what a program without the command (the Python module) links.
#include "frames/image_file.h"
#include "masks/mask_source.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixamo::masks::testing {
namespace {

// Writes small images, reads them back and takes masks from them, either from a channel of the
// input or from a separate image. Each stored value encodes its pixel and channel, so a mask shows
// which channel it came from and whether its pixels are in order. Missing channels and images of
// another size must throw ImageError.
class MaskFileTest : public ::testing::Test {
protected:
    // A 3 x 2 image whose channels hold value + channel / 10 at pixel value.
    std::string write(const std::string &name, const std::vector<std::string> &channels) {
        OIIO::ImageSpec spec(3, 2, static_cast<int>(channels.size()), OIIO::TypeFloat);
        spec.channelnames = channels;
        frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(), std::byte{0})};
        for (int c = 0; c < spec.nchannels; ++c) {
            std::vector<float> values(6);
            // Pixel 4 of channel 3 holds 4.3: the whole part is the pixel, the fraction the
            // channel.
            for (int i = 0; i < 6; ++i) values[i] = static_cast<float>(i) + static_cast<float>(c) / 10.0f;
            part.setChannel(c, values);
        }
        const std::string path = folder_ / name;
        frames::writeImage(path, frames::ImageFile{path, {part}});
        return path;
    }

    pixamo::testing::TempFolder folder_;
};

TEST_F(MaskFileTest, ChannelOfTheInputByNameOrLayer) {
    const frames::ImageFile input = frames::readImage(write("in.exr", {"R", "G", "B", "matte.Y"}));
    // "matte" is no full channel name here; it finds matte.Y by its layer.
    const std::vector<float> mask = maskFromInput(input, "matte");
    ASSERT_EQ(mask.size(), 6u);
    // 0.3 is the mark of the fourth channel, so R, G or B would fail.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(mask[i], static_cast<float>(i) + 0.3f);
    EXPECT_THROW(maskFromInput(input, "mask"), frames::ImageError);
}

TEST_F(MaskFileTest, SeparateImageByChannelAndSize) {
    const frames::ImageFile input = frames::readImage(write("in.exr", {"R", "G", "B"}));
    const frames::ImageFile matte = frames::readImage(write("matte.exr", {"R", "G", "B", "A"}));
    // "alpha" picks A, again the fourth channel. The input's part is passed along for its size, 3
    // x 2 like the matte.
    const std::vector<float> alpha = maskFromImage(matte, MaskFrom::parse("alpha"), input.parts.front());
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(alpha[i], static_cast<float>(i) + 0.3f);

    // One column wider than the matte. The part is built in memory, as no file is needed to
    // compare sizes.
    OIIO::ImageSpec wide(4, 2, 3, OIIO::TypeFloat);
    const frames::ImagePart other{wide, frames::PixelBytes(wide.image_bytes(), std::byte{0})};
    EXPECT_THROW(maskFromImage(matte, MaskFrom::parse("alpha"), other), frames::ImageError);
}

}  // namespace
}  // namespace pixamo::masks::testing
