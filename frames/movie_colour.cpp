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
    bool alone = false;  // its plane holds nothing else, one code to a byte or a word
    int log2Width = 0, log2Height = 0;  // subsampling
    float offset = 0.0f, range = 1.0f;
    uint32_t maximum = 0;
};

struct Layout {
    const AVPixFmtDescriptor *descriptor = nullptr;
    Component colour[3];  // R, G, B or Y', Cb, Cr; a grey format uses the first only
    Component alpha;
    bool packed = false;  // some component shares its bytes, or leaves bits unowned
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

// Planar components fill their plane; a plane they share, or bits of a
// word no component owns, must be cleared before codes go into it.
bool aloneInPlane(const AVPixFmtDescriptor &descriptor, int index) {
    const AVComponentDescriptor &c = descriptor.comp[index];
    for (int other = 0; other < descriptor.nb_components; ++other)
        if (other != index && descriptor.comp[other].plane == c.plane) return false;
    return c.offset == 0 && ((c.step == 1 && c.shift + c.depth <= 8) || (c.step == 2 && c.shift + c.depth > 8));
}

Layout layoutOf(const MovieColour &colour) {
    Layout layout;
    layout.descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(colour.format));
    const AVPixFmtDescriptor &descriptor = *layout.descriptor;
    const bool chroma = !colour.rgb && !colour.grey;
    const int colours = colour.grey ? 1 : 3;
    for (int c = 0; c < colours; ++c) layout.colour[c] = componentOf(descriptor, c, chroma && c > 0, false, colour);
    if (colour.alpha) layout.alpha = componentOf(descriptor, colours, false, true, colour);
    for (int c = 0; c < descriptor.nb_components; ++c) {
        const bool alone = aloneInPlane(descriptor, c);
        if (c < colours) layout.colour[c].alone = alone;
        if (c == colours && colour.alpha) layout.alpha.alone = alone;
        layout.packed = layout.packed || !alone;
    }
    return layout;
}

// Where a component's codes start in a row. A component that fits in one
// byte of a big-endian word is described from the word's low byte's place
// one before (offset -1 for rgb565be's red), and is read from the byte after.
std::ptrdiff_t startOf(const Component &component) {
    const AVComponentDescriptor &c = component.descriptor;
    return c.offset + (component.bigEndian && c.shift + c.depth <= 8 && c.step > 1 ? 1 : 0);
}

const uint8_t *lineOf(const AVFrame &frame, const Component &component, int row) {
    const AVComponentDescriptor &c = component.descriptor;
    return frame.data[c.plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane] + startOf(component);
}

// The codes of one row of a component, count of them from the left.
void readCodes(const AVFrame &frame, const Component &component, int row, int count, uint32_t *codes) {
    const AVComponentDescriptor &c = component.descriptor;
    const uint8_t *line = lineOf(frame, component, row);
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

// The values of one row of a component: each code looked up in its table
// of (code - offset) / range.
void readValues(const AVFrame &frame, const Component &component, const float *table, int row, int count,
                uint32_t *codes, float *values) {
    const AVComponentDescriptor &c = component.descriptor;
    if (c.step == 1 && c.shift == 0 && c.depth == 8) {
        const uint8_t *line = lineOf(frame, component, row);
        for (int i = 0; i < count; ++i) values[i] = table[line[i]];
        return;
    }
    if (c.step == 2 && c.shift == 0 && c.depth > 8 && !component.bigEndian) {
        const auto *words = reinterpret_cast<const uint16_t *>(lineOf(frame, component, row));
        const uint32_t mask = component.maximum;
        for (int i = 0; i < count; ++i) values[i] = table[words[i] & mask];
        return;
    }
    readCodes(frame, component, row, count, codes);
    for (int i = 0; i < count; ++i) values[i] = table[codes[i]];
}

// Stores codes into one row of a component, keeping the bits of the
// components that share its bytes.
void writeCodes(AVFrame &frame, const Component &component, int row, int count, const uint32_t *codes) {
    const AVComponentDescriptor &c = component.descriptor;
    uint8_t *line = frame.data[c.plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane] + startOf(component);
    const int step = c.step, shift = c.shift;
    if (component.alone && step == 1) {
        for (int i = 0; i < count; ++i) line[i] = static_cast<uint8_t>(codes[i] << shift);
        return;
    }
    if (component.alone && component.bigEndian) {
        for (int i = 0; i < count; ++i) AV_WB16(line + 2 * i, codes[i] << shift);
        return;
    }
    if (component.alone) {
        auto *words = reinterpret_cast<uint16_t *>(line);
        for (int i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(codes[i] << shift);
        return;
    }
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

// The nearest code in double precision, so that an RGB value made from a
// code comes back to it. Below 0 (or NaN) is 0 and above the top is the
// top, where truncating is flooring; written as selections rather than
// branches so that rows of them vectorise, and codes have at most 16 bits,
// so the truncation may go through a signed 32-bit integer.
inline uint32_t codeOf(float value, const Component &component) {
    double code = static_cast<double>(value) * static_cast<double>(component.range) +
                  static_cast<double>(component.offset) + 0.5;
    const double top = component.maximum;
    code = code > 0.0 ? code : 0.0;
    code = code < top ? code : top;
    return static_cast<uint32_t>(static_cast<int32_t>(code));
}

// The same in single precision, for Y'CbCr, whose codes never come back
// exactly anyway.
inline uint32_t nearCodeOf(float value, const Component &component) {
    float code = value * component.range + component.offset + 0.5f;
    const float top = static_cast<float>(component.maximum);
    code = code > 0.0f ? code : 0.0f;
    code = code < top ? code : top;
    return static_cast<uint32_t>(static_cast<int32_t>(code));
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

std::vector<float> valueTable(const Component &component) {
    std::vector<float> table(static_cast<std::size_t>(component.maximum) + 1);
    for (uint32_t code = 0; code <= component.maximum; ++code)
        table[code] = (static_cast<float>(code) - component.offset) / component.range;
    return table;
}

// Chroma at full width: each value repeated for the pixels it covers.
const float *widened(const float *__restrict chroma, int log2Width, int width, float *__restrict row) {
    if (log2Width == 0) return chroma;
    if (log2Width == 1) {  // 4:2:0 and 4:2:2, in pairs, which vectorise
        for (int column = 0; column < width / 2; ++column) {
            row[2 * column] = chroma[column];
            row[2 * column + 1] = chroma[column];
        }
        if (width % 2) row[width - 1] = chroma[width / 2];
        return row;
    }
    for (int x = 0; x < width; ++x) row[x] = chroma[x >> log2Width];
    return row;
}

void rgbOfYuv(const Matrix &matrix, int width, const float *__restrict luma, const float *__restrict blue,
              const float *__restrict red, float *__restrict outRed, float *__restrict outGreen,
              float *__restrict outBlue) {
    for (int x = 0; x < width; ++x) {
        outRed[x] = luma[x] + matrix.crToRed * red[x];
        outGreen[x] = luma[x] + matrix.cbToGreen * blue[x] + matrix.crToGreen * red[x];
        outBlue[x] = luma[x] + matrix.cbToBlue * blue[x];
    }
}

// Luma codes of a row of pixels, and each pixel's Cb and Cr before they
// are averaged.
void yuvOfRgb(const Matrix &matrix, const Component &luma, int width, const float *__restrict pixels,
              uint32_t *__restrict codes, float *__restrict blueDifference, float *__restrict redDifference) {
    const float toBlue = 1.0f / matrix.cbToBlue, toRed = 1.0f / matrix.crToRed;
    for (int x = 0; x < width; ++x) {
        const float red = pixels[4 * x], green = pixels[4 * x + 1], blue = pixels[4 * x + 2];
        const float lumaValue = matrix.kr * red + matrix.kg * green + matrix.kb * blue;
        codes[x] = nearCodeOf(lumaValue, luma);
        blueDifference[x] = (blue - lumaValue) * toBlue;
        redDifference[x] = (red - lumaValue) * toRed;
    }
}

// Adds each pixel's value to its chroma column's sum, left to right.
void addToColumns(const float *values, int width, int log2Width, float *sums) {
    if (log2Width == 0) {
        for (int x = 0; x < width; ++x) sums[x] += values[x];
        return;
    }
    for (int x = 0; x < width; ++x) sums[x >> log2Width] += values[x];
}

}  // namespace

struct ColourConversion::Tables {
    Layout layout;
    Matrix matrix;
    std::vector<float> values[3], alphaValues;

    explicit Tables(const MovieColour &colour) : layout(layoutOf(colour)), matrix(colour) {
        for (int c = 0; c < (colour.grey ? 1 : 3); ++c) values[c] = valueTable(layout.colour[c]);
        if (colour.alpha) alphaValues = valueTable(layout.alpha);
    }
};

ColourConversion::ColourConversion(const MovieColour &colour)
    : colour_(colour), tables_(std::make_unique<const Tables>(colour)) {}

ColourConversion::~ColourConversion() = default;

void ColourConversion::read(const AVFrame &frame, host::FramePlanes &planes) const {
    const Layout &layout = tables_->layout;
    const int width = frame.width;
    planes.width = width;
    planes.height = frame.height;
    const std::size_t pixels = planes.pixelCount();
    for (std::vector<float> *plane : {&planes.red, &planes.green, &planes.blue, &planes.alpha}) plane->resize(pixels);
    const std::size_t rowSize = static_cast<std::size_t>(width);
    std::vector<uint32_t> codes(rowSize);
    std::vector<float> rows(5 * rowSize);  // Y', Cb and Cr as read, Cb and Cr widened
    float *luma = rows.data(), *blue = luma + rowSize, *red = blue + rowSize, *wideBlue = red + rowSize,
          *wideRed = wideBlue + rowSize;
    const Component &cb = layout.colour[1], &cr = layout.colour[2];
    for (int y = 0; y < frame.height; ++y) {
        const std::size_t start = planes.index(0, y);
        float *const out[3] = {planes.red.data() + start, planes.green.data() + start, planes.blue.data() + start};
        if (colour_.grey) {
            readValues(frame, layout.colour[0], tables_->values[0].data(), y, width, codes.data(), out[0]);
            std::copy(out[0], out[0] + width, out[1]);
            std::copy(out[0], out[0] + width, out[2]);
        } else if (colour_.rgb) {
            for (int c = 0; c < 3; ++c)
                readValues(frame, layout.colour[c], tables_->values[c].data(), y, width, codes.data(), out[c]);
        } else {
            readValues(frame, layout.colour[0], tables_->values[0].data(), y, width, codes.data(), luma);
            readValues(frame, cb, tables_->values[1].data(), y >> cb.log2Height, chromaWidth(width, cb), codes.data(),
                       blue);
            readValues(frame, cr, tables_->values[2].data(), y >> cr.log2Height, chromaWidth(width, cr), codes.data(),
                       red);
            rgbOfYuv(tables_->matrix, width, luma, widened(blue, cb.log2Width, width, wideBlue),
                     widened(red, cr.log2Width, width, wideRed), out[0], out[1], out[2]);
        }
        float *alpha = planes.alpha.data() + start;
        if (colour_.alpha)
            readValues(frame, layout.alpha, tables_->alphaValues.data(), y, width, codes.data(), alpha);
        else
            std::fill(alpha, alpha + width, 1.0f);
    }
}

namespace {

// A row of pixels: red, green, blue and alpha side by side.
const float *pixelRow(const float *pixels, int width, int y) {
    return pixels + 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
}

// One of red, green, blue (0 to 2) or alpha (3) of every pixel, as codes.
void writeChannel(const float *pixels, int width, int height, int channel, const Component &component,
                  AVFrame &frame) {
    std::vector<uint32_t> codes(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const float *row = pixelRow(pixels, width, y) + channel;
        for (int x = 0; x < width; ++x) codes[x] = codeOf(row[4 * x], component);
        writeCodes(frame, component, y, width, codes.data());
    }
}

// Luma row by row; chroma summed over the rows it covers, then stored as
// the mean.
void writeYuvRows(const float *pixels, int width, int height, const Layout &layout, const Matrix &matrix,
                  AVFrame &frame) {
    const Component &luma = layout.colour[0], &cb = layout.colour[1], &cr = layout.colour[2];
    const int chromaColumns = chromaWidth(width, cb);
    const std::size_t rowSize = static_cast<std::size_t>(width);
    std::vector<uint32_t> codes(rowSize);
    std::vector<float> differences(2 * rowSize), sums(2 * static_cast<std::size_t>(chromaColumns));
    float *blueDifference = differences.data(), *redDifference = blueDifference + rowSize;
    float *blueSum = sums.data(), *redSum = blueSum + chromaColumns;
    const int rowsPerChroma = 1 << cb.log2Height, columnWidth = 1 << cb.log2Width;
    for (int top = 0; top < height; top += rowsPerChroma) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const int bottom = std::min(top + rowsPerChroma, height);
        for (int y = top; y < bottom; ++y) {
            yuvOfRgb(matrix, luma, width, pixelRow(pixels, width, y), codes.data(), blueDifference, redDifference);
            writeCodes(frame, luma, y, width, codes.data());
            addToColumns(blueDifference, width, cb.log2Width, blueSum);
            addToColumns(redDifference, width, cb.log2Width, redSum);
        }
        // Every column covers whole rows; only the last may be narrower.
        const auto countOf = [&](int column) {
            return static_cast<float>((bottom - top) * std::min(columnWidth, width - column * columnWidth));
        };
        for (int column = 0; column < chromaColumns; ++column)
            codes[column] = nearCodeOf(blueSum[column] / countOf(column), cb);
        writeCodes(frame, cb, top >> cb.log2Height, chromaColumns, codes.data());
        for (int column = 0; column < chromaColumns; ++column)
            codes[column] = nearCodeOf(redSum[column] / countOf(column), cr);
        writeCodes(frame, cr, top >> cr.log2Height, chromaColumns, codes.data());
    }
}

// A grey pixel keeps its value; any other becomes its luma.
void writeGreyRows(const float *pixels, int width, int height, const Layout &layout, const Matrix &matrix,
                   AVFrame &frame) {
    std::vector<uint32_t> codes(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const float *row = pixelRow(pixels, width, y);
        for (int x = 0; x < width; ++x) {
            const float red = row[4 * x], green = row[4 * x + 1], blue = row[4 * x + 2];
            const float value = red == green && green == blue
                                    ? red
                                    : matrix.kr * red + matrix.kg * green + matrix.kb * blue;
            codes[x] = codeOf(value, layout.colour[0]);
        }
        writeCodes(frame, layout.colour[0], y, width, codes.data());
    }
}

// Bits no component owns (the X of bgr0) must be 0, and components sharing
// a word are written into it one by one.
void clearPlanes(AVFrame &frame) {
    std::size_t sizes[4] = {};
    const std::ptrdiff_t linesizes[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
    if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame.format), frame.height, linesizes) < 0)
        return;
    for (int plane = 0; plane < 4; ++plane)
        if (frame.data[plane]) std::memset(frame.data[plane], 0, sizes[plane]);
}

}  // namespace

void ColourConversion::write(const float *pixels, int width, int height, AVFrame &frame) const {
    const Layout &layout = tables_->layout;
    if (layout.packed) clearPlanes(frame);
    if (colour_.grey) {
        writeGreyRows(pixels, width, height, layout, tables_->matrix, frame);
    } else if (colour_.rgb) {
        for (int c = 0; c < 3; ++c) writeChannel(pixels, width, height, c, layout.colour[c], frame);
    } else {
        writeYuvRows(pixels, width, height, layout, tables_->matrix, frame);
    }
    if (colour_.alpha) writeChannel(pixels, width, height, 3, layout.alpha, frame);
}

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
    ColourConversion(colour).read(frame, planes);
}

}  // namespace pixamo::frames
