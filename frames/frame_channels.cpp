#include "frames/frame_channels.h"

#include "frames/four_floats.h"
#include "frames/half_float.h"

#include <OpenImageIO/parallel.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace pixamo::frames {

ColourChannels findColourChannels(const ImageFile &image) {
    const OIIO::ImageSpec &spec = image.parts.front().spec;
    ColourChannels channels;
    channels.red = spec.channelindex("R");
    channels.green = spec.channelindex("G");
    channels.blue = spec.channelindex("B");
    if (channels.red < 0 || channels.green < 0 || channels.blue < 0) {
        const int grey = spec.channelindex("Y");
        if (grey < 0)
            throw ImageError(image.path + ": no colour channels R, G, B (or Y); channels: " +
                             channelList(spec));
        channels.red = channels.green = channels.blue = grey;
    }
    channels.alpha = spec.channelindex("A");
    if (channels.alpha < 0 && spec.alpha_channel >= 0 && spec.alpha_channel != channels.red &&
        spec.alpha_channel != channels.green && spec.alpha_channel != channels.blue)
        channels.alpha = spec.alpha_channel;
    return channels;
}

int findChannel(const OIIO::ImageSpec &spec, const std::string &name) {
    const int exact = spec.channelindex(name);
    if (exact >= 0) return exact;
    const std::string layer = name + ".";
    for (int c = 0; c < spec.nchannels; ++c)
        if (std::string(spec.channel_name(c)).rfind(layer, 0) == 0) return c;
    return -1;
}

PartChannel findChannel(const ImageFile &image, const std::string &name) {
    for (std::size_t part = 0; part < image.parts.size(); ++part)
        if (const int exact = image.parts[part].spec.channelindex(name); exact >= 0)
            return {static_cast<int>(part), exact};
    for (std::size_t part = 0; part < image.parts.size(); ++part)
        if (const int channel = findChannel(image.parts[part].spec, name); channel >= 0)
            return {static_cast<int>(part), channel};
    return {};
}

host::FramePlanes framePlanes(const ImagePart &part, const ColourChannels &channels,
                              std::vector<float> mask) {
    host::FramePlanes planes;
    planes.width = part.spec.width;
    planes.height = part.spec.height;
    planes.red = part.channel(channels.red);
    planes.green = channels.green == channels.red ? planes.red : part.channel(channels.green);
    planes.blue = channels.blue == channels.red ? planes.red : part.channel(channels.blue);
    if (channels.alpha >= 0)
        planes.alpha = part.channel(channels.alpha);
    else
        planes.alpha.assign(part.pixelCount(), 1.0f);
    planes.mask = std::move(mask);
    return planes;
}

namespace {

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// The padding rows above the part's pixels and the columns before them.
void clearPadding(host::UnsetVector<float> &plane, const PassPlanes &planes) {
    const auto width = static_cast<std::size_t>(planes.width);
    std::fill_n(plane.begin(), static_cast<std::size_t>(planes.padding.top) * width, 0.0f);
    for (int32_t y = planes.padding.top; y < planes.height; ++y)
        std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width),
                    planes.padding.left, 0.0f);
}

// Buffer 0 from count marks, 1.0 where marked; gives the marked pixels.
// Sixteen marks at a time: this runs over every pixel of every frame.
uint64_t markValues(const uint8_t *marks, float *values, std::size_t count) {
    std::size_t x = 0;
    uint64_t marked = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), unit = _mm_set1_epi8(1);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128i sums = zero;
    for (; x + 16 <= count; x += 16) {
        const __m128i clear = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(marks + x)), zero);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_andnot_si128(clear, unit), zero));
        // Each mark's byte widened to its value's four, all ones where clear.
        const __m128i low = _mm_unpacklo_epi8(clear, clear), high = _mm_unpackhi_epi8(clear, clear);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                  _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
        for (int w = 0; w < 4; ++w)
            _mm_storeu_ps(values + x + 4 * static_cast<std::size_t>(w), _mm_andnot_ps(_mm_castsi128_ps(words[w]), one));
    }
    // A row's count fits the low half of each sum.
    marked = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; x < count; ++x) {
        values[x] = marks[x] != 0 ? 1.0f : 0.0f;
        marked += marks[x] != 0;
    }
    return marked;
}

// Row y of the part's data window in buffer 0; gives the marked pixels.
uint64_t placeMarkRow(const PlacedMarks &mask, int32_t y, float *row) {
    const Window &from = mask.from, &to = mask.to;
    const int64_t sourceY = int64_t{to.y} + y - from.y;
    // The columns both windows hold, counted from to's first; none on a row
    // that from does not hold.
    const bool rowHeld = sourceY >= 0 && sourceY < from.height;
    const int64_t left = rowHeld ? std::clamp<int64_t>(int64_t{from.x} - to.x, 0, to.width) : to.width;
    const int64_t right = rowHeld ? std::clamp<int64_t>(int64_t{from.x} + from.width - to.x, left, to.width) : to.width;
    std::fill(row, row + left, 0.0f);
    std::fill(row + right, row + to.width, 0.0f);
    if (left == right) return 0;
    const uint8_t *marks = mask.marks->data() + sourceY * from.width + (left + to.x - from.x);
    return markValues(marks, row + left, static_cast<std::size_t>(right - left));
}

bool pixelChanged(const float *output, const float *const given[4], std::size_t x) {
    return bitsOf(output[4 * x]) != bitsOf(given[0][x]) || bitsOf(output[4 * x + 1]) != bitsOf(given[1][x]) ||
           bitsOf(output[4 * x + 2]) != bitsOf(given[2][x]) || bitsOf(output[4 * x + 3]) != bitsOf(given[3][x]);
}

#ifdef __SSE2__
// Whether any of the four output pixels from x on differs from its input by
// a bit: the input's planes put side by side as the output keeps them.
bool fourChanged(const float *output, const float *const given[4], std::size_t x) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(given[0] + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(given[1] + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(given[2] + x));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(given[3] + x));
    const __m128i rgLow = _mm_unpacklo_epi32(r, g), rgHigh = _mm_unpackhi_epi32(r, g);
    const __m128i baLow = _mm_unpacklo_epi32(b, a), baHigh = _mm_unpackhi_epi32(b, a);
    const __m128i pixels[4] = {_mm_unpacklo_epi64(rgLow, baLow), _mm_unpackhi_epi64(rgLow, baLow),
                               _mm_unpacklo_epi64(rgHigh, baHigh), _mm_unpackhi_epi64(rgHigh, baHigh)};
    __m128i differs = _mm_setzero_si128();
    for (std::size_t p = 0; p < 4; ++p) {
        const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i *>(output + 4 * (x + p)));
        differs = _mm_or_si128(differs, _mm_xor_si128(out, pixels[p]));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) != 0xFFFF;
}
#endif

// Of count pixels, the first changed and the one past the last changed;
// count and count when none changed. Output made where a pass painted
// changes in the painted tiles only, so this is the store's usual cost:
// four pixels at a time from either end.
std::pair<std::size_t, std::size_t> changedSpan(const float *output, const float *const given[4],
                                                std::size_t count) {
    std::size_t first = 0, end = count;
#ifdef __SSE2__
    while (first + 4 <= count && !fourChanged(output, given, first)) first += 4;
#endif
    while (first < count && !pixelChanged(output, given, first)) ++first;
    if (first == count) return {count, count};
#ifdef __SSE2__
    while (end >= first + 4 && !fourChanged(output, given, end - 4)) end -= 4;
#endif
    while (end > first && !pixelChanged(output, given, end - 1)) --end;
    return {first, end};
}

// A part whose samples convert whole, and are not many more than the pass
// reads, is converted a row at a time in one run, and its planes and the
// access's output are picked from that run together: one pass over the
// row's samples instead of one a channel and another to put the planes
// side by side. A part of many layers converts the pass's channels alone.
bool convertsRows(const ImagePart &part, const ColourChannels &channels) {
    const int read = (channels.grey() ? 1 : 3) + (channels.alpha >= 0 ? 1 : 0);
    return part.convertsWhole() && part.spec.nchannels <= 2 * read;
}

#ifdef __SSE2__
// The first pixels of pickPixels, four at a time. Planes made whole
// before the pass are written past the cache (Stream), and so is the
// access's output: the pass reads them on another thread once the whole
// frame is made, when a frame of any size that matters has left the cache,
// so fetching their lines only to write them over would double what goes
// to memory. Planes made a row at a time as the pass comes to it are
// written into the cache, where the pass is about to read them. The
// planes' rows are aligned when their width is a multiple of four. Gives
// the pixels done.
template <bool Alpha, bool Stream>
std::size_t pickFourAtATime(const float *samples, std::size_t stride, const std::size_t channels[4],
                            std::size_t count, float *const planes[4], float *output) {
    if (output != nullptr && !alignedForFour(output)) return 0;
    const bool alignedPlanes = alignedForFour(planes[0]) && alignedForFour(planes[1]) && alignedForFour(planes[2]) &&
                               alignedForFour(planes[3]);
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128 pixels[4];
        for (std::size_t p = 0; p < 4; ++p, samples += stride)
            pixels[p] = _mm_setr_ps(samples[channels[0]], samples[channels[1]], samples[channels[2]],
                                    Alpha ? samples[channels[3]] : 1.0f);
        if (output != nullptr)
            for (std::size_t p = 0; p < 4; ++p, output += 4) _mm_stream_ps(output, pixels[p]);
        _MM_TRANSPOSE4_PS(pixels[0], pixels[1], pixels[2], pixels[3]);
        for (std::size_t plane = 0; plane < 4; ++plane) storeFour(planes[plane] + x, pixels[plane], Stream && alignedPlanes);
    }
    return x;
}
#endif

// Orders the stores pickFourAtATime made past the cache before the planes
// are handed on.
void finishStreamedStores() {
#ifdef __SSE2__
    _mm_sfence();
#endif
}

// count pixels' colour and alpha from their samples (stride a pixel) into
// the planes (red, green, blue, alpha; green and blue not for a grey part)
// and, unless it is null, the access's output.
template <bool Grey, bool Alpha, bool Stream>
void pickPixels(const float *samples, std::size_t stride, const ColourChannels &channels, std::size_t count,
                float *const planes[4], float *output) {
    const auto red = static_cast<std::size_t>(channels.red), green = static_cast<std::size_t>(channels.green),
               blue = static_cast<std::size_t>(channels.blue), alpha = static_cast<std::size_t>(channels.alpha);
    std::size_t x = 0;
#ifdef __SSE2__
    if (!Grey) {
        const std::size_t picked[4] = {red, green, blue, alpha};
        x = pickFourAtATime<Alpha, Stream>(samples, stride, picked, count, planes, output);
        samples += x * stride;
        if (output != nullptr) output += 4 * x;
    }
#endif
    for (; x < count; ++x, samples += stride) {
        const float r = samples[red], g = Grey ? r : samples[green], b = Grey ? r : samples[blue];
        const float a = Alpha ? samples[alpha] : 1.0f;
        planes[0][x] = r;
        if (!Grey) {
            planes[1][x] = g;
            planes[2][x] = b;
        }
        planes[3][x] = a;
        if (output != nullptr) {
            output[0] = r;
            output[1] = g;
            output[2] = b;
            output[3] = a;
            output += 4;
        }
    }
}

template <bool Stream>
void pickPixels(const float *samples, std::size_t stride, const ColourChannels &channels, std::size_t count,
                float *const planes[4], float *output) {
    const bool alpha = channels.alpha >= 0;
    if (channels.grey())
        return alpha ? pickPixels<true, true, Stream>(samples, stride, channels, count, planes, output)
                     : pickPixels<true, false, Stream>(samples, stride, channels, count, planes, output);
    return alpha ? pickPixels<false, true, Stream>(samples, stride, channels, count, planes, output)
                 : pickPixels<false, false, Stream>(samples, stride, channels, count, planes, output);
}

// Whether colour and alpha are four channels side by side, red to alpha.
bool sideBySide(const ColourChannels &channels) {
    return !channels.grey() && channels.green == channels.red + 1 && channels.blue == channels.red + 2 &&
           channels.alpha == channels.red + 3;
}

// A part's colour and alpha as four half channels side by side, which
// convert a pixel at a time with no samples between: null for any other
// channels.
template <typename Part>
auto colourHalves(Part &part, const ColourChannels &channels, std::size_t &stride) {
    return sideBySide(channels) ? part.halfChannels(channels.red, stride) : nullptr;
}

// Which of the planes' rows are written past the cache (see
// pickFourAtATime).
enum class RowWrites { pastTheCache, intoTheCache };

// The part's row y into the planes' colour and alpha, and into the access's
// output unless that is null. samples holds a row's samples for a part
// that converts in rows.
void makeColourRow(const ImagePart &part, const ColourChannels &channels, PassPlanes &planes, int32_t y,
                   float *samples, float *output, RowWrites writes) {
    const auto width = static_cast<std::size_t>(part.spec.width);
    const std::size_t first = static_cast<std::size_t>(y) * width, at = planes.rowStart(y);
    const std::size_t row = at - static_cast<std::size_t>(planes.padding.left);
    float *const to[4] = {planes.red.data() + at, channels.grey() ? nullptr : planes.green.data() + at,
                          channels.grey() ? nullptr : planes.blue.data() + at, planes.alpha.data() + at};
    float *const pixels = output != nullptr ? output + 4 * at : nullptr;
    std::size_t stride = 0;
    if (const uint16_t *halves = colourHalves(part, channels, stride)) {
        halfPixelsToFloats(halves + first * stride, stride, width, to, pixels, writes == RowWrites::pastTheCache);
    } else if (convertsRows(part, channels)) {
        part.pixelValues(first, width, samples);
        const auto samplesApart = static_cast<std::size_t>(part.spec.nchannels);
        writes == RowWrites::pastTheCache ? pickPixels<true>(samples, samplesApart, channels, width, to, pixels)
                                          : pickPixels<false>(samples, samplesApart, channels, width, to, pixels);
    } else {
        part.channelValues(channels.red, first, width, planes.red.data() + at);
        if (!channels.grey()) {
            part.channelValues(channels.green, first, width, planes.green.data() + at);
            part.channelValues(channels.blue, first, width, planes.blue.data() + at);
        }
        if (channels.alpha >= 0)
            part.channelValues(channels.alpha, first, width, planes.alpha.data() + at);
        else
            std::fill_n(planes.alpha.data() + at, width, 1.0f);
        // The padded row, while it is in the cache.
        if (output != nullptr)
            host::interleaveColourAndAlpha(planes.rows(), row, static_cast<std::size_t>(planes.width),
                                           output + 4 * row);
        return;
    }
    // The padding's colour and alpha, as its planes hold them.
    if (output != nullptr) std::fill_n(output + 4 * row, 4 * static_cast<std::size_t>(planes.padding.left), 0.0f);
}

// The samples of one of the part's rows, while they are picked; none for a
// part whose colour converts a pixel at a time or that does not convert in
// rows.
host::UnsetVector<float> rowSamples(const ImagePart &part, const ColourChannels &channels) {
    std::size_t stride = 0;
    const bool picked = colourHalves(part, channels, stride) == nullptr && convertsRows(part, channels);
    return host::UnsetVector<float>(picked ? static_cast<std::size_t>(part.spec.width) * part.spec.nchannels : 0);
}

// A frame's rows in bands on OpenImageIO's threads, a few at a time: making
// a frame's planes and storing its output are passes over memory that one
// thread alone cannot saturate, and they would otherwise take longer than
// the plug-in's pass between them. Bands are whole rows, so no two threads
// write the same bytes.
template <typename Band>
void forRowBands(int32_t height, int threads, Band band) {
    constexpr int64_t rowsPerBand = 64;
    if (threads <= 1 || height <= rowsPerBand) return band(0, height);
    OIIO::parallel_for_chunked(
        0, height, rowsPerBand,
        [&band](int64_t begin, int64_t end) { band(static_cast<int32_t>(begin), static_cast<int32_t>(end)); },
        OIIO::paropt(threads, OIIO::paropt::SplitDir::Y, 1));
}

}  // namespace

host::PlaneRows PassPlanes::rows() const {
    const float *colour = red.data();
    return {width, height, colour, green.empty() ? colour : green.data(), blue.empty() ? colour : blue.data(),
            alpha.data(), mask.data()};
}

PassPlanes passPlanes(const ImagePart &part, const ColourChannels &channels, const PlacedMarks &mask,
                      const GridPadding &padding, int threads, host::OutputStart start, ColourRows colourRows) {
    if (colourRows == ColourRows::onRead && start != host::OutputStart::unset)
        throw std::logic_error("pass planes: colour rows made on read under an output made beside them");
    PassPlanes planes;
    planes.width = part.spec.width + padding.left;
    planes.height = part.spec.height + padding.top;
    planes.padding = padding;
    std::vector<host::UnsetVector<float> *> made = {&planes.red, &planes.alpha, &planes.mask};
    if (!channels.grey()) made.insert(made.end(), {&planes.green, &planes.blue});
    for (host::UnsetVector<float> *plane : made) {
        plane->resize(planes.pixelCount());
        clearPadding(*plane, planes);
    }
    planes.output.resize(4 * planes.pixelCount());
    float *const output = start == host::OutputStart::input ? planes.output.data() : nullptr;
    // The padding rows above the part; every other row is put side by side
    // below, its padding with it.
    if (output != nullptr)
        std::fill_n(output, 4 * static_cast<std::size_t>(padding.top) * static_cast<std::size_t>(planes.width), 0.0f);
    // Row by row, so that the row's samples are read from memory once for
    // all its channels.
    std::atomic<uint64_t> marked{0};
    forRowBands(part.spec.height, threads, [&](int32_t begin, int32_t end) {
        host::UnsetVector<float> samples =
            colourRows == ColourRows::made ? rowSamples(part, channels) : host::UnsetVector<float>();
        uint64_t bandMarked = 0;
        for (int32_t y = begin; y < end; ++y) {
            bandMarked += placeMarkRow(mask, y, planes.mask.data() + planes.rowStart(y));
            if (colourRows == ColourRows::made)
                makeColourRow(part, channels, planes, y, samples.data(), output, RowWrites::pastTheCache);
        }
        marked += bandMarked;
        finishStreamedStores();
    });
    planes.markedPixels = marked;
    return planes;
}

ColourRowMaker::ColourRowMaker(const ImagePart &part, const ColourChannels &channels, PassPlanes &planes)
    : part_(part), channels_(channels), planes_(planes), samples_(rowSamples(part, channels)) {}

void ColourRowMaker::operator()(int32_t y) {
    // The padding's rows were made with the planes.
    if (y >= planes_.padding.top)
        makeColourRow(part_, channels_, planes_, y - planes_.padding.top, samples_.data(), nullptr,
                      RowWrites::intoTheCache);
}

PassOutput::PassOutput(const host::FrameAccess &access)
    : pixels(access.colourPixels()), spansMade(access.spansMade()), spansPerRow(access.spansPerRow()) {}

namespace {

// The runs of made spans of the padded frame's row y, as columns of the
// part, [begin, end): each run, of every column when all is made, in turn.
template <typename Run>
void forMadeRuns(const PassOutput &output, const PassPlanes &given, int32_t y, Run run) {
    const int32_t left = given.padding.left, width = given.width - left;
    if (output.spansMade == nullptr) return run(0, width);
    const uint8_t *made = output.spansMade + static_cast<std::size_t>(y + given.padding.top) *
                                                 static_cast<std::size_t>(output.spansPerRow);
    constexpr int32_t span = host::FrameAccess::spanPixels;
    for (int32_t s = 0; s < output.spansPerRow;) {
        if (made[s] != 1) {
            ++s;
            continue;
        }
        const int32_t first = s;
        while (s < output.spansPerRow && made[s] == 1) ++s;
        const int32_t begin = std::max(first * span - left, 0), end = std::min(s * span - left, width);
        if (begin < end) run(begin, end);
    }
}

}  // namespace

uint64_t storeFrame(ImagePart &part, const ColourChannels &channels, const PassPlanes &given, PassOutput output,
                    int threads) {
    const host::PlaneRows rows = given.rows();
    const float *const planes[4] = {rows.red, rows.green, rows.blue, rows.alpha};
    const int stored[4] = {channels.red, channels.grey() ? -1 : channels.green,
                           channels.grey() ? -1 : channels.blue, channels.alpha};
    const auto width = static_cast<std::size_t>(part.spec.width);
    std::size_t stride = 0;
    uint16_t *const halves = colourHalves(part, channels, stride);
    std::atomic<uint64_t> changedPixels{0};
    forRowBands(part.spec.height, threads, [&](int32_t begin, int32_t end) {
        std::vector<float> values(width);  // one channel of one row of the output
        std::vector<uint8_t> changed(width);
        uint64_t bandChanged = 0;
        // Columns [runBegin, runEnd) of the part's row y: the changed pixels
        // among them stored and counted.
        const auto storeRun = [&](int32_t y, int32_t runBegin, int32_t runEnd) {
            const std::size_t at = given.rowStart(y);
            const float *out = output.pixels + 4 * at;
            const float *const was[4] = {planes[0] + at, planes[1] + at, planes[2] + at, planes[3] + at};
            const auto run = static_cast<std::size_t>(runBegin);
            const float *const wasInRun[4] = {was[0] + run, was[1] + run, was[2] + run, was[3] + run};
            if (halves != nullptr) {
                bandChanged += storeChangedHalfPixels(out + 4 * run, wasInRun,
                                                      halves + (static_cast<std::size_t>(y) * width + run) * stride,
                                                      stride, static_cast<std::size_t>(runEnd - runBegin));
                return;
            }
            auto [first, end] = changedSpan(out + 4 * run, wasInRun, static_cast<std::size_t>(runEnd - runBegin));
            if (first == end) return;
            first += run, end += run;
            const auto span = static_cast<std::ptrdiff_t>(end - first);
            std::fill(changed.begin(), changed.begin() + span, uint8_t{0});
            for (std::size_t c = 0; c < 4; ++c) {
                for (std::size_t x = first; x < end; ++x) {
                    values[x - first] = out[4 * x + c];
                    changed[x - first] |= bitsOf(out[4 * x + c]) != bitsOf(was[c][x]);
                }
                if (stored[c] >= 0)
                    part.setChangedValues(stored[c], static_cast<std::size_t>(y) * width + first, end - first,
                                          values.data(), was[c] + first);
            }
            bandChanged += static_cast<uint64_t>(std::count(changed.begin(), changed.begin() + span, uint8_t{1}));
        };
        for (int32_t y = begin; y < end; ++y)
            forMadeRuns(output, given, y, [&](int32_t runBegin, int32_t runEnd) { storeRun(y, runBegin, runEnd); });
        changedPixels += bandChanged;
    });
    return changedPixels;
}

}  // namespace pixamo::frames
