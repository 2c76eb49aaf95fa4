#include "frames/frame_channels.h"

#include "host/frame_access.h"

#include <OpenImageIO/parallel.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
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
    uint64_t marked = 0;
    for (int64_t x = 0; x < right - left; ++x) {
        row[left + x] = marks[x] != 0 ? 1.0f : 0.0f;
        marked += marks[x] != 0;
    }
    return marked;
}

// Whether any of a row's output pixels differs from its input by a bit.
// Most rows of a frame are unchanged, so this is the store's usual cost:
// four pixels at a time, the input's planes put side by side as the
// output keeps them.
bool rowChanged(const float *output, const float *red, const float *green, const float *blue, const float *alpha,
                std::size_t count) {
    std::size_t x = 0;
    uint32_t differ = 0;
#ifdef __SSE2__
    __m128i differs = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(red + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(green + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blue + x));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(alpha + x));
        const __m128i rgLow = _mm_unpacklo_epi32(r, g), rgHigh = _mm_unpackhi_epi32(r, g);
        const __m128i baLow = _mm_unpacklo_epi32(b, a), baHigh = _mm_unpackhi_epi32(b, a);
        const __m128i pixels[4] = {_mm_unpacklo_epi64(rgLow, baLow), _mm_unpackhi_epi64(rgLow, baLow),
                                   _mm_unpacklo_epi64(rgHigh, baHigh), _mm_unpackhi_epi64(rgHigh, baHigh)};
        for (int p = 0; p < 4; ++p) {
            const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i *>(output + 4 * (x + p)));
            differs = _mm_or_si128(differs, _mm_xor_si128(out, pixels[p]));
        }
    }
    differ = _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) != 0xFFFF;
#endif
    for (; x < count; ++x)
        differ |= (bitsOf(output[4 * x]) ^ bitsOf(red[x])) | (bitsOf(output[4 * x + 1]) ^ bitsOf(green[x])) |
                  (bitsOf(output[4 * x + 2]) ^ bitsOf(blue[x])) | (bitsOf(output[4 * x + 3]) ^ bitsOf(alpha[x]));
    return differ != 0;
}

bool pixelChanged(const float *output, const float *const given[4], std::size_t x) {
    return bitsOf(output[4 * x]) != bitsOf(given[0][x]) || bitsOf(output[4 * x + 1]) != bitsOf(given[1][x]) ||
           bitsOf(output[4 * x + 2]) != bitsOf(given[2][x]) || bitsOf(output[4 * x + 3]) != bitsOf(given[3][x]);
}

// The first changed pixel of a row that has one, and the one past its last.
std::pair<std::size_t, std::size_t> changedSpan(const float *output, const float *const given[4],
                                                std::size_t count) {
    std::size_t first = 0, end = count;
    while (first < count && !pixelChanged(output, given, first)) ++first;
    while (end > first && !pixelChanged(output, given, end - 1)) --end;
    return {first, end};
}

// The storage of the passes on this thread, kept from one to the next: a
// worker's frames are mostly of one size, and memory handed back to the
// system has to be faulted in and cleared again by it for every frame,
// which took longer than making the planes.
thread_local std::vector<host::UnsetVector<float>> spareStorage;

// The smallest spare that holds size values, so that a plane does not take
// the storage an output needs.
void sized(host::UnsetVector<float> &storage, std::size_t size) {
    auto best = spareStorage.end();
    for (auto spare = spareStorage.begin(); spare != spareStorage.end(); ++spare)
        if (spare->capacity() >= size && (best == spareStorage.end() || spare->capacity() < best->capacity()))
            best = spare;
    if (best != spareStorage.end()) {
        storage = std::move(*best);
        spareStorage.erase(best);
    }
    storage.resize(size);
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

PassPlanes::~PassPlanes() {
    for (host::UnsetVector<float> *storage : {&red, &green, &blue, &alpha, &mask, &output})
        if (storage->capacity() > 0) spareStorage.push_back(std::move(*storage));
}

host::PlaneRows PassPlanes::rows() const {
    const float *colour = red.data();
    return {width, height, colour, green.empty() ? colour : green.data(), blue.empty() ? colour : blue.data(),
            alpha.data(), mask.data()};
}

PassPlanes passPlanes(const ImagePart &part, const ColourChannels &channels, const PlacedMarks &mask,
                      const GridPadding &padding, int threads) {
    PassPlanes planes;
    planes.width = part.spec.width + padding.left;
    planes.height = part.spec.height + padding.top;
    planes.padding = padding;
    std::vector<host::UnsetVector<float> *> made = {&planes.red, &planes.alpha, &planes.mask};
    if (!channels.grey()) made.insert(made.end(), {&planes.green, &planes.blue});
    for (host::UnsetVector<float> *plane : made) {
        sized(*plane, planes.pixelCount());
        clearPadding(*plane, planes);
    }
    sized(planes.output, 4 * planes.pixelCount());
    // The padding rows above the part; every other row is put side by side
    // below, its padding with it.
    std::fill_n(planes.output.data(), 4 * static_cast<std::size_t>(padding.top) * static_cast<std::size_t>(planes.width),
                0.0f);
    // Row by row, so that the row's samples are read from memory once for
    // all its channels.
    const host::PlaneRows rows = planes.rows();
    const auto width = static_cast<std::size_t>(part.spec.width);
    std::atomic<uint64_t> marked{0};
    forRowBands(part.spec.height, threads, [&](int32_t begin, int32_t end) {
        uint64_t bandMarked = 0;
        for (int32_t y = begin; y < end; ++y) {
            const std::size_t first = static_cast<std::size_t>(y) * width, at = planes.rowStart(y);
            part.channelValues(channels.red, first, width, planes.red.data() + at);
            if (!channels.grey()) {
                part.channelValues(channels.green, first, width, planes.green.data() + at);
                part.channelValues(channels.blue, first, width, planes.blue.data() + at);
            }
            if (channels.alpha >= 0)
                part.channelValues(channels.alpha, first, width, planes.alpha.data() + at);
            else
                std::fill_n(planes.alpha.data() + at, width, 1.0f);
            bandMarked += placeMarkRow(mask, y, planes.mask.data() + at);
            // The padded row, while it is in the cache.
            const std::size_t row = at - static_cast<std::size_t>(padding.left);
            host::interleaveColourAndAlpha(rows, row, static_cast<std::size_t>(planes.width),
                                           planes.output.data() + 4 * row);
        }
        marked += bandMarked;
    });
    planes.markedPixels = marked;
    return planes;
}

uint64_t storeFrame(ImagePart &part, const ColourChannels &channels, const PassPlanes &given, const float *output,
                    int threads) {
    const host::PlaneRows rows = given.rows();
    const float *const planes[4] = {rows.red, rows.green, rows.blue, rows.alpha};
    const int stored[4] = {channels.red, channels.grey() ? -1 : channels.green,
                           channels.grey() ? -1 : channels.blue, channels.alpha};
    const auto width = static_cast<std::size_t>(part.spec.width);
    std::atomic<uint64_t> changedPixels{0};
    forRowBands(part.spec.height, threads, [&](int32_t begin, int32_t end) {
        std::vector<float> values(width);  // one channel of one row of the output
        std::vector<uint8_t> changed(width);
        uint64_t bandChanged = 0;
        for (int32_t y = begin; y < end; ++y) {
            const std::size_t at = given.rowStart(y);
            const float *out = output + 4 * at;
            const float *const was[4] = {planes[0] + at, planes[1] + at, planes[2] + at, planes[3] + at};
            if (!rowChanged(out, was[0], was[1], was[2], was[3], width)) continue;
            // A painted row changes in its tiles only: from the first changed
            // pixel to the last.
            const auto [first, end] = changedSpan(out, was, width);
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
        }
        changedPixels += bandChanged;
    });
    return changedPixels;
}

}  // namespace pixamo::frames
