// Movie frames to the plug-in's float colour and back, in every layout the
// conversion reads (planar and packed, big- and little-endian, 8 to 16
// bits, with and without alpha): every code of an RGB or grey format comes
// back as it was, with the bits no component owns cleared, and grey
// Y'CbCr pixels stand for their range's value and come back code for code.
// Frames are made and read back through libav's own line access.
#include "frames/movie_colour.h"
#include "frames/movie_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::testing {
namespace {

using frames::ColourConversion;
using frames::FramePtr;
using frames::MovieColour;

// A frame whose every byte is garbage until written.
FramePtr frameOf(AVPixelFormat format, int width, int height, uint8_t garbage) {
    FramePtr frame = frames::newFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        std::memset(frame->buf[i]->data, garbage, frame->buf[i]->size);
    return frame;
}

struct ComponentSize {
    int width, height;
};

ComponentSize sizeOf(const AVPixFmtDescriptor &descriptor, int component, int width, int height) {
    const bool chroma = !(descriptor.flags & AV_PIX_FMT_FLAG_RGB) && descriptor.nb_components >= 3 &&
                        (component == 1 || component == 2);
    if (!chroma) return {width, height};
    return {-((-width) >> descriptor.log2_chroma_w), -((-height) >> descriptor.log2_chroma_h)};
}

// Codes set through libav over zeroed bytes, so that the bits no component
// owns are 0.
FramePtr codedFrame(AVPixelFormat format, int width, int height,
                    const std::function<uint16_t(int component, int x, int y)> &code) {
    FramePtr frame = frameOf(format, width, height, 0);
    const AVPixFmtDescriptor &descriptor = *av_pix_fmt_desc_get(format);
    for (int c = 0; c < descriptor.nb_components; ++c) {
        const ComponentSize size = sizeOf(descriptor, c, width, height);
        std::vector<uint16_t> line(static_cast<std::size_t>(size.width));
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) line[x] = code(c, x, y);
            av_write_image_line2(line.data(), frame->data, frame->linesize, &descriptor, 0, y, c, size.width, 2);
        }
    }
    return frame;
}

// The bytes of each row that hold pixels, plane by plane.
std::vector<std::vector<uint8_t>> rowsOf(const AVFrame &frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    int bytes[4] = {};
    EXPECT_GE(av_image_fill_linesizes(bytes, format, frame.width), 0);
    const AVPixFmtDescriptor &descriptor = *av_pix_fmt_desc_get(format);
    std::vector<std::vector<uint8_t>> rows;
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        const int height = plane == 0 || plane == 3 || (descriptor.flags & AV_PIX_FMT_FLAG_RGB)
                               ? frame.height
                               : -((-frame.height) >> descriptor.log2_chroma_h);
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
            rows.emplace_back(row, row + bytes[plane]);
        }
    }
    return rows;
}

// The planes as the frame access keeps its output: four floats a pixel.
std::vector<float> pixelsOf(const host::FramePlanes &planes) {
    std::vector<float> pixels;
    for (std::size_t i = 0; i < planes.pixelCount(); ++i)
        pixels.insert(pixels.end(), {planes.red[i], planes.green[i], planes.blue[i], planes.alpha[i]});
    return pixels;
}

FramePtr throughFloat(const AVFrame &input, const ColourConversion &conversion, host::FramePlanes &planes) {
    conversion.read(input, planes);
    FramePtr output = frameOf(static_cast<AVPixelFormat>(input.format), input.width, input.height, 0xA5);
    conversion.write(pixelsOf(planes).data(), planes.width, planes.height, *output);
    return output;
}

TEST(MovieColourTest, EveryRgbAndGreyCodeComesBackWithUnownedBitsCleared) {
    // 256 x 256 pixels: each component of a 16-bit format takes every code once.
    constexpr int size = 256;
    for (const char *name : {"gbrp", "gbrp10be", "gbrp16le", "gbrap12be", "rgb48be", "rgba64le", "bgra", "bgr0",
                             "rgb565le", "rgb565be", "bgr555be", "rgb444be", "gray", "gray10be", "gray16le", "ya8",
                             "ya16be"}) {
        SCOPED_TRACE(name);
        const AVPixelFormat format = av_get_pix_fmt(name);
        ASSERT_NE(format, AV_PIX_FMT_NONE);
        ASSERT_TRUE(frames::directFormat(format));
        const AVPixFmtDescriptor &descriptor = *av_pix_fmt_desc_get(format);
        const FramePtr input = codedFrame(format, size, size, [&](int c, int x, int y) {
            const uint32_t pixel = static_cast<uint32_t>(y * size + x);
            return static_cast<uint16_t>((pixel * (2 * c + 1) + 97u * c) & ((1u << descriptor.comp[c].depth) - 1));
        });
        const ColourConversion conversion(MovieColour::of(format, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, size));
        host::FramePlanes planes;
        const FramePtr output = throughFloat(*input, conversion, planes);
        const bool hasAlpha = (descriptor.flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        if (!hasAlpha) {
            EXPECT_EQ(planes.alpha, std::vector<float>(planes.pixelCount(), 1.0f));
        }
        EXPECT_TRUE(rowsOf(*output) == rowsOf(*input));
    }
}

TEST(MovieColourTest, GreyYuvStandsForItsRangeAndComesBackCodeForCode) {
    // An odd size, so that the last chroma column and row cover fewer pixels.
    constexpr int width = 7, height = 5;
    for (const char *name : {"yuv420p", "yuv422p10be", "yuv444p16le", "nv12", "p010be", "yuva420p"}) {
        SCOPED_TRACE(name);
        const AVPixelFormat format = av_get_pix_fmt(name);
        ASSERT_NE(format, AV_PIX_FMT_NONE);
        const AVPixFmtDescriptor &descriptor = *av_pix_fmt_desc_get(format);
        const int depth = descriptor.comp[0].depth;
        const uint32_t scale = 1u << (depth - 8);
        // Luma from black to white of the limited range, chroma neutral.
        const auto lumaCode = [&](int x, int y) { return static_cast<uint16_t>((16 + 219 * (y * width + x) / 34) * scale); };
        const FramePtr input = codedFrame(format, width, height, [&](int c, int x, int y) {
            if (c == 0) return lumaCode(x, y);
            if (c == 3) return static_cast<uint16_t>(((x + y) * 37) & ((1u << depth) - 1));
            return static_cast<uint16_t>(128 * scale);
        });
        const ColourConversion conversion(MovieColour::of(format, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, height));
        host::FramePlanes planes;
        const FramePtr output = throughFloat(*input, conversion, planes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = planes.index(x, y);
                const float value = (static_cast<float>(lumaCode(x, y)) - 16.0f * static_cast<float>(scale)) /
                                    (219.0f * static_cast<float>(scale));
                EXPECT_EQ(planes.red[i], value) << x << "," << y;
                EXPECT_EQ(planes.green[i], value) << x << "," << y;
                EXPECT_EQ(planes.blue[i], value) << x << "," << y;
            }
        EXPECT_TRUE(rowsOf(*output) == rowsOf(*input));
    }
}

}  // namespace
}  // namespace pixamo::testing
