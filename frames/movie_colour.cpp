#include "frames/movie_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::frames {

namespace {

// One component's codes and what they stand for: value = (code - offset) / range.
struct Component {
    AVComponentDescriptor descriptor{};
    bool bigEndian = false;
    int log2Width = 0, log2Height = 0;  // subsampling
    float offset = 0.0f, range = 1.0f;
    uint32_t maximum = 0;
};

struct Layout {
    const AVPixFmtDescriptor *descriptor = nullptr;
    Component colour[3];  // R, G, B or Y', Cb, Cr; a grey format uses the first only
    Component alpha;
};

Component componentOf(const AVPixFmtDescriptor &descriptor, int index, bool chroma, bool alpha,
                      const MovieColour &colour) {
    Component component;
    component.descriptor = descriptor.comp[index];
    component.bigEndian = (descriptor.flags & AV_PIX_FMT_FLAG_BE) != 0;
    if (chroma) {
        component.log2Width = descriptor.log2_chroma_w;
        component.log2Height = descriptor.log2_chroma_h;
    }
    const int depth = component.descriptor.depth;
    component.maximum = (1u << depth) - 1;
    const float scale = static_cast<float>(1u << std::max(depth - 8, 0));
    if (alpha || colour.fullRange) {
        component.offset = chroma ? static_cast<float>(1u << (depth - 1)) : 0.0f;
        component.range = static_cast<float>(component.maximum);
    } else {
        component.offset = chroma ? static_cast<float>(1u << (depth - 1)) : 16.0f * scale;
        component.range = (chroma ? 224.0f : 219.0f) * scale;
    }
    return component;
}

Layout layoutOf(const MovieColour &colour) {
    Layout layout;
    layout.descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(colour.format));
    const AVPixFmtDescriptor &descriptor = *layout.descriptor;
    const bool chroma = !colour.rgb && !colour.grey;
    const int colours = colour.grey ? 1 : 3;
    for (int c = 0; c < colours; ++c) layout.colour[c] = componentOf(descriptor, c, chroma && c > 0, false, colour);
    if (colour.alpha) layout.alpha = componentOf(descriptor, colours, false, true, colour);
    return layout;
}

// The codes of one row of a component, count of them from the left.
void readCodes(const AVFrame &frame, const Component &component, int row, int count, uint32_t *codes) {
    const AVComponentDescriptor &c = component.descriptor;
    const uint8_t *line = frame.data[c.plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane] + c.offset;
    const int step = c.step, shift = c.shift;
    const uint32_t mask = component.maximum;
    if (shift + c.depth <= 8) {
        if (step == 1 && shift == 0 && c.depth == 8) {
            for (int i = 0; i < count; ++i) codes[i] = line[i];
            return;
        }
        for (int i = 0; i < count; ++i) codes[i] = (static_cast<uint32_t>(line[i * step]) >> shift) & mask;
        return;
    }
    if (component.bigEndian) {
        for (int i = 0; i < count; ++i) codes[i] = (AV_RB16(line + i * step) >> shift) & mask;
        return;
    }
    if (step == 2 && shift == 0) {
        const auto *words = reinterpret_cast<const uint16_t *>(line);
        for (int i = 0; i < count; ++i) codes[i] = words[i] & mask;
        return;
    }
    for (int i = 0; i < count; ++i) codes[i] = (AV_RL16(line + i * step) >> shift) & mask;
}

// Stores codes into one row of a component, keeping the bits of the
// components that share its bytes.
void writeCodes(AVFrame &frame, const Component &component, int row, int count, const uint32_t *codes) {
    const AVComponentDescriptor &c = component.descriptor;
    uint8_t *line = frame.data[c.plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane] + c.offset;
    const int step = c.step, shift = c.shift;
    const uint32_t mask = component.maximum << shift;
    if (shift + c.depth <= 8) {
        if (shift == 0 && c.depth == 8) {
            for (int i = 0; i < count; ++i) line[i * step] = static_cast<uint8_t>(codes[i]);
            return;
        }
        for (int i = 0; i < count; ++i) {
            uint8_t &byte = line[i * step];
            byte = static_cast<uint8_t>((byte & ~mask) | (codes[i] << shift));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint8_t *at = line + i * step;
        const uint32_t old = component.bigEndian ? AV_RB16(at) : AV_RL16(at);
        const uint32_t word = (old & ~mask & 0xFFFFu) | (codes[i] << shift);
        if (component.bigEndian)
            AV_WB16(at, word);
        else
            AV_WL16(at, word);
    }
}

uint32_t codeOf(double value, const Component &component) {
    const double code = std::floor(value * component.range + component.offset + 0.5);
    if (!(code > 0.0)) return 0;  // NaN too
    return code >= component.maximum ? component.maximum : static_cast<uint32_t>(code);
}

// The same in single precision, for Y'CbCr, whose codes never come back
// exactly anyway: the sum is truncated only when it is positive, where
// truncating is flooring.
uint32_t nearCodeOf(float value, const Component &component) {
    const float code = value * component.range + component.offset + 0.5f;
    if (!(code > 0.0f)) return 0;  // NaN too
    return code >= static_cast<float>(component.maximum) ? component.maximum : static_cast<uint32_t>(code);
}

int chromaWidth(int width, const Component &component) {
    return -((-width) >> component.log2Width);
}

struct Matrix {
    float crToRed, cbToBlue, cbToGreen, crToGreen;  // R = Y + crToRed Cr, ...
    float kr, kg, kb;
    explicit Matrix(const MovieColour &colour)
        : crToRed(2.0f * (1.0f - colour.kr)), cbToBlue(2.0f * (1.0f - colour.kb)),
          cbToGreen(-2.0f * colour.kb * (1.0f - colour.kb) / (1.0f - colour.kr - colour.kb)),
          crToGreen(-2.0f * colour.kr * (1.0f - colour.kr) / (1.0f - colour.kr - colour.kb)),
          kr(colour.kr), kg(1.0f - colour.kr - colour.kb), kb(colour.kb) {}
};

float valueOf(uint32_t code, const Component &component) {
    return (static_cast<float>(code) - component.offset) / component.range;
}

void readRgbRow(const AVFrame &frame, const Layout &layout, int y, std::vector<uint32_t> &codes,
                float *const out[3]) {
    const int width = frame.width;
    for (int c = 0; c < 3; ++c) {
        readCodes(frame, layout.colour[c], y, width, codes.data());
        const Component &component = layout.colour[c];
        for (int x = 0; x < width; ++x) out[c][x] = valueOf(codes[x], component);
    }
}

void readYuvRow(const AVFrame &frame, const Layout &layout, const Matrix &matrix, int y,
                std::vector<uint32_t> codes[3], float *const out[3]) {
    const int width = frame.width;
    const Component &luma = layout.colour[0], &cb = layout.colour[1], &cr = layout.colour[2];
    readCodes(frame, luma, y, width, codes[0].data());
    readCodes(frame, cb, y >> cb.log2Height, chromaWidth(width, cb), codes[1].data());
    readCodes(frame, cr, y >> cr.log2Height, chromaWidth(width, cr), codes[2].data());
    for (int x = 0; x < width; ++x) {
        const float lumaValue = valueOf(codes[0][x], luma);
        const float blue = valueOf(codes[1][x >> cb.log2Width], cb);
        const float red = valueOf(codes[2][x >> cr.log2Width], cr);
        out[0][x] = lumaValue + matrix.crToRed * red;
        out[1][x] = lumaValue + matrix.cbToGreen * blue + matrix.crToGreen * red;
        out[2][x] = lumaValue + matrix.cbToBlue * blue;
    }
}

void readGreyRow(const AVFrame &frame, const Layout &layout, int y, std::vector<uint32_t> &codes,
                 float *const out[3]) {
    readCodes(frame, layout.colour[0], y, frame.width, codes.data());
    for (int x = 0; x < frame.width; ++x) out[0][x] = out[1][x] = out[2][x] = valueOf(codes[x], layout.colour[0]);
}

void writeRgbRows(const host::FramePlanes &planes, const Layout &layout, AVFrame &frame) {
    std::vector<uint32_t> codes(static_cast<std::size_t>(planes.width));
    const std::vector<float> *sources[3] = {&planes.red, &planes.green, &planes.blue};
    for (int y = 0; y < planes.height; ++y)
        for (int c = 0; c < 3; ++c) {
            const float *row = sources[c]->data() + planes.index(0, y);
            for (int x = 0; x < planes.width; ++x) codes[x] = codeOf(row[x], layout.colour[c]);
            writeCodes(frame, layout.colour[c], y, planes.width, codes.data());
        }
}

// Luma row by row; chroma summed over the rows it covers, then stored as
// the mean.
void writeYuvRows(const host::FramePlanes &planes, const Layout &layout, const Matrix &matrix,
                  AVFrame &frame) {
    const int width = planes.width;
    const Component &luma = layout.colour[0], &cb = layout.colour[1], &cr = layout.colour[2];
    const int chromaColumns = chromaWidth(width, cb);
    std::vector<uint32_t> codes(static_cast<std::size_t>(width));
    std::vector<float> blueSum(chromaColumns), redSum(chromaColumns);
    std::vector<int> counts(chromaColumns);
    const int rowsPerChroma = 1 << cb.log2Height;
    const float toBlue = 1.0f / matrix.cbToBlue, toRed = 1.0f / matrix.crToRed;
    for (int top = 0; top < planes.height; top += rowsPerChroma) {
        std::fill(blueSum.begin(), blueSum.end(), 0.0f);
        std::fill(redSum.begin(), redSum.end(), 0.0f);
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = top; y < std::min(top + rowsPerChroma, planes.height); ++y) {
            const std::size_t start = planes.index(0, y);
            const float *red = planes.red.data() + start, *green = planes.green.data() + start,
                        *blue = planes.blue.data() + start;
            for (int x = 0; x < width; ++x) {
                const float lumaValue = matrix.kr * red[x] + matrix.kg * green[x] + matrix.kb * blue[x];
                codes[x] = nearCodeOf(lumaValue, luma);
                const int column = x >> cb.log2Width;
                blueSum[column] += (blue[x] - lumaValue) * toBlue;
                redSum[column] += (red[x] - lumaValue) * toRed;
                ++counts[column];
            }
            writeCodes(frame, luma, y, width, codes.data());
        }
        for (int column = 0; column < chromaColumns; ++column)
            codes[column] = nearCodeOf(blueSum[column] / static_cast<float>(counts[column]), cb);
        writeCodes(frame, cb, top >> cb.log2Height, chromaColumns, codes.data());
        for (int column = 0; column < chromaColumns; ++column)
            codes[column] = nearCodeOf(redSum[column] / static_cast<float>(counts[column]), cr);
        writeCodes(frame, cr, top >> cr.log2Height, chromaColumns, codes.data());
    }
}

void writeGreyRows(const host::FramePlanes &planes, const Layout &layout, const Matrix &matrix, AVFrame &frame) {
    std::vector<uint32_t> codes(static_cast<std::size_t>(planes.width));
    for (int y = 0; y < planes.height; ++y) {
        const std::size_t start = planes.index(0, y);
        for (int x = 0; x < planes.width; ++x) {
            const float red = planes.red[start + x], green = planes.green[start + x], blue = planes.blue[start + x];
            const float value = red == green && green == blue
                                    ? red
                                    : matrix.kr * red + matrix.kg * green + matrix.kb * blue;
            codes[x] = codeOf(value, layout.colour[0]);
        }
        writeCodes(frame, layout.colour[0], y, planes.width, codes.data());
    }
}

}  // namespace

MovieColour MovieColour::of(int format, int colourSpace, int colourRange, int height) {
    MovieColour colour;
    colour.format = format;
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!descriptor) return colour;
    colour.rgb = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    colour.grey = !colour.rgb && descriptor->nb_components <= 2;
    colour.alpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const std::string name = descriptor->name;
    const bool jpeg = name.rfind("yuvj", 0) == 0;
    colour.fullRange = colour.rgb ? colourRange != AVCOL_RANGE_MPEG : (jpeg || colourRange == AVCOL_RANGE_JPEG);
    switch (colourSpace) {
    case AVCOL_SPC_BT709: colour.kr = 0.2126f, colour.kb = 0.0722f; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: colour.kr = 0.299f, colour.kb = 0.114f; break;
    case AVCOL_SPC_SMPTE240M: colour.kr = 0.212f, colour.kb = 0.087f; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: colour.kr = 0.2627f, colour.kb = 0.0593f; break;
    case AVCOL_SPC_FCC: colour.kr = 0.30f, colour.kb = 0.11f; break;
    default:
        if (height > 576)
            colour.kr = 0.2126f, colour.kb = 0.0722f;
        else
            colour.kr = 0.299f, colour.kb = 0.114f;
    }
    return colour;
}

bool directFormat(int format) {
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!descriptor || descriptor->nb_components == 0) return false;
    constexpr uint64_t indirect = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT |
                                  AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL;
    if (descriptor->flags & indirect) return false;
    const std::string name = descriptor->name;
    if (name.rfind("xyz", 0) == 0) return false;
    for (int c = 0; c < descriptor->nb_components; ++c)
        if (descriptor->comp[c].depth + descriptor->comp[c].shift > 16) return false;
    return true;
}

void readFramePlanes(const AVFrame &frame, const MovieColour &colour, host::FramePlanes &planes) {
    const Layout layout = layoutOf(colour);
    planes.width = frame.width;
    planes.height = frame.height;
    const std::size_t pixels = planes.pixelCount();
    planes.red.resize(pixels);
    planes.green.resize(pixels);
    planes.blue.resize(pixels);
    planes.alpha.resize(pixels);
    const Matrix matrix(colour);
    std::vector<uint32_t> codes[3];
    for (auto &row : codes) row.resize(static_cast<std::size_t>(frame.width));
    for (int y = 0; y < frame.height; ++y) {
        const std::size_t start = planes.index(0, y);
        float *const out[3] = {planes.red.data() + start, planes.green.data() + start, planes.blue.data() + start};
        if (colour.grey)
            readGreyRow(frame, layout, y, codes[0], out);
        else if (colour.rgb)
            readRgbRow(frame, layout, y, codes[0], out);
        else
            readYuvRow(frame, layout, matrix, y, codes, out);
        float *alpha = planes.alpha.data() + start;
        if (!colour.alpha) {
            std::fill(alpha, alpha + frame.width, 1.0f);
            continue;
        }
        readCodes(frame, layout.alpha, y, frame.width, codes[0].data());
        for (int x = 0; x < frame.width; ++x) alpha[x] = valueOf(codes[0][x], layout.alpha);
    }
}

// Bits no component owns (the top six of a 10-bit code in 16) must be 0;
// components sharing a word are then written into it one by one.
void clearPlanes(AVFrame &frame) {
    std::size_t sizes[4] = {};
    const std::ptrdiff_t linesizes[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
    if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame.format), frame.height, linesizes) < 0)
        return;
    for (int plane = 0; plane < 4; ++plane)
        if (frame.data[plane]) std::memset(frame.data[plane], 0, sizes[plane]);
}

void writeFramePlanes(const host::FramePlanes &planes, const MovieColour &colour, AVFrame &frame) {
    clearPlanes(frame);
    const Layout layout = layoutOf(colour);
    const Matrix matrix(colour);
    if (colour.grey)
        writeGreyRows(planes, layout, matrix, frame);
    else if (colour.rgb)
        writeRgbRows(planes, layout, frame);
    else
        writeYuvRows(planes, layout, matrix, frame);
    if (!colour.alpha) return;
    std::vector<uint32_t> codes(static_cast<std::size_t>(planes.width));
    for (int y = 0; y < planes.height; ++y) {
        const float *row = planes.alpha.data() + planes.index(0, y);
        for (int x = 0; x < planes.width; ++x) codes[x] = codeOf(row[x], layout.alpha);
        writeCodes(frame, layout.alpha, y, planes.width, codes.data());
    }
}

}  // namespace pixamo::frames
