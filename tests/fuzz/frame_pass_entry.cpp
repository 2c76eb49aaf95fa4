// Fuzz entry: one frame pass over a small frame whose size, settings and
// every float bit pattern come from the input.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8 width % 17, u8 height % 17, i32 pixelSize, i32 type, i32 clip,
//   f64 alphaThreshold, then per pixel row by row five f32: red, green,
//   blue, alpha, mask.
//
// The call log must show, in this order: the 5 x height row fetches; the
// copy-through, one writeColour and one writeAlpha per pixel with the input's
// exact bits; then, tile by tile in walk order, each painted pixel once,
// inside the frame, its colour before its optional alpha. Which tiles are
// painted, which of their pixels, with which alpha, and whether the colour
// can come from the tile's admitted pixels, is checked against a plain
// model of the sampling rule. "Area" must equal "Area2" and "Color" must
// equal "Color2" call for call.
#include "tests/fuzz/fenced_frame.h"
#include "tests/fuzz/fuzz_input.h"

#include "mosaic/colour_key.h"
#include "mosaic/tile_result.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pixamo::fuzzing {

namespace {

using host::FrameCall;

constexpr int32_t largestSide = 16;
constexpr int32_t bufferCodes[] = {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK};

struct Settings {
    int32_t pixelSize, type, clip;
    double alphaThreshold;
};

bool sameFloat(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

std::string at(const char *what, size_t call, int32_t x, int32_t y) {
    return std::string(what) + " (call " + std::to_string(call) + ", pixel " + std::to_string(x) +
           "," + std::to_string(y) + ")";
}

// Walks the log, naming the call at fault.
class CallCursor {
public:
    explicit CallCursor(const std::vector<FrameCall> &calls) : calls_(calls) {}

    bool done() const { return next_ == calls_.size(); }
    size_t index() const { return next_; }
    const FrameCall &take(const char *expected) {
        if (done()) violated(std::string("log ends where ") + expected + " was due (call " +
                             std::to_string(next_) + ")");
        return calls_[next_++];
    }

private:
    const std::vector<FrameCall> &calls_;
    size_t next_ = 0;
};

void checkRowFetches(CallCursor &cursor, const FencedFrame &frame) {
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t code : bufferCodes) {
            const FrameCall &call = cursor.take("a row fetch");
            if (call.kind != FrameCall::readLine || call.x != code || call.y != y)
                violated(at("row fetches out of order or missing", cursor.index() - 1, code, y));
        }
}

void checkCopyThrough(CallCursor &cursor, const FencedFrame &frame) {
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x) {
            const FrameCall colour{FrameCall::writeColour, x, y,
                                   {frame.at(BUFFER_RED, x, y), frame.at(BUFFER_GREEN, x, y),
                                    frame.at(BUFFER_BLUE, x, y)}};
            const FrameCall alpha{FrameCall::writeAlpha, x, y, {frame.at(BUFFER_ALPHA, x, y), 0, 0}};
            if (!(cursor.take("the copy-through's colour") == colour))
                violated(at("copy-through colour is not the input's", cursor.index() - 1, x, y));
            if (!(cursor.take("the copy-through's alpha") == alpha))
                violated(at("copy-through alpha is not the input's", cursor.index() - 1, x, y));
        }
}

// What the sampling rule makes of one tile, worked out pixel by pixel.
struct TileModel {
    std::vector<std::pair<int32_t, int32_t>> admitted;  // in visiting order
    std::vector<std::pair<int32_t, int32_t>> painted;   // what the painter must write
    float alphaSum = 0.0f, maxAlpha = 0.0f;
    bool paintAlpha = false;
    float alphaValue = 0.0f;
};

bool isMarked(float mask) { return mask != 0.0f; }

TileModel modelTile(const FencedFrame &frame, const Settings &settings, int64_t x0, int64_t y0) {
    TileModel tile;
    const int64_t s = settings.pixelSize;
    const bool coverage = settings.type == mosaicAverage;
    for (int64_t y = y0; y < std::min<int64_t>(y0 + s, frame.height()); ++y)
        for (int64_t x = x0; x < std::min<int64_t>(x0 + s, frame.width()); ++x) {
            const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
            const float alpha = frame.at(BUFFER_ALPHA, px, py);
            const bool marked = isMarked(frame.at(BUFFER_MASK, px, py));
            tile.alphaSum += alpha;
            if (settings.clip != 1 || marked) tile.painted.emplace_back(px, py);
            if (!marked) continue;
            if (coverage) {
                if (alpha > tile.maxAlpha) tile.maxAlpha = alpha;
            } else if (static_cast<double>(alpha) <= settings.alphaThreshold) {
                continue;
            }
            tile.admitted.emplace_back(px, py);
        }
    if (coverage) {
        tile.paintAlpha = static_cast<double>(tile.maxAlpha) > settings.alphaThreshold;
        tile.alphaValue = 1.0f;
    } else {
        tile.paintAlpha = true;
        tile.alphaValue = static_cast<float>(static_cast<double>(tile.alphaSum) /
                                             (static_cast<double>(s) * static_cast<double>(s)));
    }
    if (tile.admitted.empty()) tile.painted.clear();
    return tile;
}

// Whether a tile painted in this colour could have come from its statistic.
bool colourFits(const FencedFrame &frame, const Settings &settings, const TileModel &tile,
                const float colour[3]) {
    auto rgb = [&](std::pair<int32_t, int32_t> p, int channel) {
        return frame.at(bufferCodes[channel], p.first, p.second);
    };
    switch (settings.type) {
    case mosaicAverage:
    case mosaicAverage2: {
        float sum[3] = {};
        for (auto p : tile.admitted)
            for (int c = 0; c < 3; ++c) sum[c] += rgb(p, c);
        const auto count = static_cast<float>(tile.admitted.size());
        for (int c = 0; c < 3; ++c)
            if (!sameFloat(colour[c], sum[c] / count)) return false;
        return true;
    }
    case mosaicArea:
    case mosaicArea2:
        for (auto p : tile.admitted) {
            const uint32_t key = colourKey(rgb(p, 0), rgb(p, 1), rgb(p, 2));
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                const uint32_t level = key >> (16 - 8 * c) & 0xFFu;
                same = same && sameFloat(colour[c], static_cast<float>(level / 255.0));
            }
            if (same) return true;
        }
        return false;
    default:  // the darkest pixel's own colour
        for (auto p : tile.admitted)
            if (sameFloat(colour[0], rgb(p, 0)) && sameFloat(colour[1], rgb(p, 1)) &&
                sameFloat(colour[2], rgb(p, 2)))
                return true;
        return false;
    }
}

void checkTile(CallCursor &cursor, const FencedFrame &frame, const Settings &settings,
               const TileModel &tile) {
    const float *tileColour = nullptr;
    for (auto [x, y] : tile.painted) {
        const FrameCall &colour = cursor.take("a painted colour");
        if (colour.kind != FrameCall::writeColour || colour.x != x || colour.y != y)
            violated(at("painted pixel missing, repeated, outside its tile or out of order",
                        cursor.index() - 1, x, y));
        if (tileColour == nullptr) {
            tileColour = colour.values;
            if (!colourFits(frame, settings, tile, tileColour))
                violated(at("tile colour does not come from its admitted pixels", cursor.index() - 1, x, y));
        } else if (std::memcmp(tileColour, colour.values, sizeof colour.values) != 0) {
            violated(at("tile painted in more than one colour", cursor.index() - 1, x, y));
        }
        if (!tile.paintAlpha) continue;
        const FrameCall &alpha = cursor.take("a painted alpha");
        if (alpha.kind != FrameCall::writeAlpha || alpha.x != x || alpha.y != y)
            violated(at("painted colour not followed by its alpha", cursor.index() - 1, x, y));
        if (!sameFloat(alpha.values[0], tile.alphaValue))
            violated(at("painted alpha is not the tile's alpha outcome", cursor.index() - 1, x, y));
    }
}

bool isMosaicType(int32_t type) { return type >= mosaicAverage && type <= mosaicColor2; }

void checkPainting(CallCursor &cursor, const FencedFrame &frame, const Settings &settings) {
    if (!isMosaicType(settings.type) || settings.pixelSize < 1) return;
    const int64_t step = settings.pixelSize;
    for (int64_t y0 = 0; y0 < frame.height(); y0 += step)
        for (int64_t x0 = 0; x0 < frame.width(); x0 += step)
            checkTile(cursor, frame, settings, modelTile(frame, settings, x0, y0));
}

void checkLog(const std::vector<FrameCall> &calls, const FencedFrame &frame, const Settings &settings) {
    CallCursor cursor(calls);
    checkRowFetches(cursor, frame);
    checkCopyThrough(cursor, frame);
    checkPainting(cursor, frame, settings);
    if (!cursor.done()) violated("calls after the last painted tile (call " + std::to_string(cursor.index()) + ")");
}

void checkSettingsKept(const FilterInstance &instance, const Settings &settings) {
    if (instance.pixelSize != settings.pixelSize || instance.type != settings.type ||
        instance.clip != settings.clip ||
        std::bit_cast<uint64_t>(instance.alphaThreshold) != std::bit_cast<uint64_t>(settings.alphaThreshold) ||
        std::string(instance.description) != serverName)
        violated("the pass changed the instance's settings or description");
}

// "Area2" and "Area", "Color2" and "Color": the other type of the pair.
int32_t twinType(int32_t type) {
    switch (type) {
    case mosaicArea: return mosaicArea2;
    case mosaicArea2: return mosaicArea;
    case mosaicColor: return mosaicColor2;
    case mosaicColor2: return mosaicColor;
    default: return type;
    }
}

}  // namespace

void fuzzFramePass(const uint8_t *data, size_t size) {
    InputReader input(data, size);
    const int32_t width = input.take<uint8_t>() % (largestSide + 1);
    const int32_t height = input.take<uint8_t>() % (largestSide + 1);
    Settings settings{};
    settings.pixelSize = input.take<int32_t>();
    settings.type = input.take<int32_t>();
    settings.clip = input.take<int32_t>();
    settings.alphaThreshold = input.take<double>();

    FencedFrame frame(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t code : bufferCodes) frame.at(code, x, y) = input.take<float>();

    const std::unique_ptr<FilterInstance, void (*)(FilterInstance *)> owned(
        createInstance(nullptr, nullptr), [](FilterInstance *i) { destroyInstance(i); });
    FilterInstance *instance = owned.get();
    if (instance == nullptr) return;
    instance->pixelSize = settings.pixelSize;
    instance->type = settings.type;
    instance->clip = settings.clip;
    instance->alphaThreshold = settings.alphaThreshold;

    const std::vector<FrameCall> calls = frame.process(instance);
    checkSettingsKept(*instance, settings);
    checkLog(calls, frame, settings);

    if (twinType(settings.type) != settings.type) {
        instance->type = twinType(settings.type);
        if (frame.process(instance) != calls)
            violated("type " + std::to_string(settings.type) + " and its twin " +
                     std::to_string(instance->type) + " wrote different calls");
    }
}

}  // namespace pixamo::fuzzing
