#include "bench/vips_pixelate.h"

#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace pixamo::bench {

namespace {

struct Unref {
    void operator()(VipsImage *image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

[[noreturn]] void fail(const char *operation) {
    std::string message = std::string(operation) + ": " + vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(message);
}

// Once per process: one worker, and no operation cache, which would hand a
// repeated pipeline over the same planes its earlier result.
void startVips() {
    static const bool started = [] {
        if (VIPS_INIT("pixamo_bench") != 0) fail("VIPS_INIT");
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    (void)started;
}

// A one-band float image over memory of ours, not copied: read from as an
// input, written into as an output.
Image wrap(const std::vector<float> &plane, int32_t width, int32_t height) {
    VipsImage *image =
        vips_image_new_from_memory(plane.data(), plane.size() * sizeof(float), width, height, 1, VIPS_FORMAT_FLOAT);
    if (image == nullptr) fail("vips_image_new_from_memory");
    return Image(image);
}

// Computes every pixel of a lazy pipeline into the plane. libvips gives the
// target the image's own size, so that is checked against the plane first.
void writeInto(VipsImage *image, std::vector<float> &plane, int32_t width, int32_t height) {
    if (vips_image_get_width(image) != width || vips_image_get_height(image) != height ||
        vips_image_get_bands(image) != 1 || vips_image_get_format(image) != VIPS_FORMAT_FLOAT)
        throw std::runtime_error("vips: the pipeline's image does not fit the plane it is written into");
    const Image target = wrap(plane, width, height);
    if (vips_image_write(image, target.get()) != 0) fail("vips_image_write");
}

// "ceil" keeps a partial tile at the edge rather than rounding it away
// when it is less than half a tile.
Image shrinkToTiles(VipsImage *plane, int32_t pixelSize) {
    VipsImage *shrunk = nullptr;
    if (vips_shrink(plane, &shrunk, pixelSize, pixelSize, "ceil", TRUE, nullptr) != 0) fail("vips_shrink");
    return Image(shrunk);
}

Image zoomToFrame(VipsImage *tiles, int32_t pixelSize, int32_t width, int32_t height) {
    VipsImage *zoomed = nullptr, *cropped = nullptr;
    if (vips_zoom(tiles, &zoomed, pixelSize, pixelSize, nullptr) != 0) fail("vips_zoom");
    const Image owned(zoomed);
    if (vips_crop(zoomed, &cropped, 0, 0, width, height, nullptr) != 0) fail("vips_crop");
    return Image(cropped);
}

}  // namespace

// The values per tile are kept in memory between the two steps, as OpenCV's
// recipe keeps them: zoom pulling straight from shrink through one pipeline
// takes libvips nearly twice as long over a one-band plane.
struct VipsPixelate::Planes {
    Image input[4];
    std::vector<float> tiles;
    int32_t tilesAcross, tilesDown;
};

VipsPixelate::VipsPixelate(const host::FramePlanes &input, int32_t pixelSize)
    : output_(input), pixelSize_(pixelSize), planes_(std::make_unique<Planes>()) {
    output_.mask = {};  // the recipe writes colour and alpha only
    startVips();
    const std::vector<float> *inputs[] = {&input.red, &input.green, &input.blue, &input.alpha};
    for (int plane = 0; plane < 4; ++plane) planes_->input[plane] = wrap(*inputs[plane], input.width, input.height);
    planes_->tilesAcross = (input.width + pixelSize - 1) / pixelSize;
    planes_->tilesDown = (input.height + pixelSize - 1) / pixelSize;
    planes_->tiles.assign(static_cast<size_t>(planes_->tilesAcross) * static_cast<size_t>(planes_->tilesDown), 0.0f);
}

VipsPixelate::~VipsPixelate() = default;

void VipsPixelate::pixelate() {
    Planes &p = *planes_;
    std::vector<float> *outputs[] = {&output_.red, &output_.green, &output_.blue, &output_.alpha};
    for (int plane = 0; plane < 4; ++plane) {
        writeInto(shrinkToTiles(p.input[plane].get(), pixelSize_).get(), p.tiles, p.tilesAcross, p.tilesDown);
        const Image tiles = wrap(p.tiles, p.tilesAcross, p.tilesDown);
        writeInto(zoomToFrame(tiles.get(), pixelSize_, output_.width, output_.height).get(), *outputs[plane],
                  output_.width, output_.height);
    }
}

namespace {

// A frame of 5 × 3 whole tiles, each plane its own pattern of values in
// [0, 1), so that a wrong mean or planes swapped show.
host::FramePlanes checkFrame(int32_t pixelSize) {
    host::FramePlanes frame(5 * pixelSize, 3 * pixelSize);
    std::vector<float> *planes[] = {&frame.red, &frame.green, &frame.blue, &frame.alpha};
    uint32_t state = 12345;
    for (std::vector<float> *plane : planes)
        for (float &value : *plane) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<float>(state >> 8) / 16777216.0f;
        }
    return frame;
}

double tileMean(const host::FramePlanes &frame, const std::vector<float> &plane, int32_t left, int32_t top,
                int32_t pixelSize) {
    double sum = 0.0;
    for (int32_t y = top; y < top + pixelSize; ++y)
        for (int32_t x = left; x < left + pixelSize; ++x) sum += plane[frame.index(x, y)];
    return sum / (static_cast<double>(pixelSize) * pixelSize);
}

// Some eight float steps at 1.0: libvips averages a tile in two steps,
// down and across, so its last bits differ from one sum over the tile.
constexpr double meanTolerance = 1e-6;

}  // namespace

std::string vipsTileMeanFault(int32_t pixelSize) {
    try {
        const host::FramePlanes frame = checkFrame(pixelSize);
        VipsPixelate recipe(frame, pixelSize);
        recipe.pixelate();
        const host::FramePlanes &output = recipe.output();
        const char *names[] = {"red", "green", "blue", "alpha"};
        const std::vector<float> *inputs[] = {&frame.red, &frame.green, &frame.blue, &frame.alpha};
        const std::vector<float> *outputs[] = {&output.red, &output.green, &output.blue, &output.alpha};
        for (int plane = 0; plane < 4; ++plane)
            for (int32_t top = 0; top < frame.height; top += pixelSize)
                for (int32_t left = 0; left < frame.width; left += pixelSize) {
                    const double mean = tileMean(frame, *inputs[plane], left, top, pixelSize);
                    for (int32_t y = top; y < top + pixelSize; ++y)
                        for (int32_t x = left; x < left + pixelSize; ++x) {
                            const float value = (*outputs[plane])[frame.index(x, y)];
                            if (std::abs(value - mean) <= meanTolerance) continue;
                            char fault[160];
                            std::snprintf(fault, sizeof fault, "vips: %s at (%d, %d) is %.9g, its tile's mean %.9g",
                                          names[plane], x, y, value, mean);
                            return fault;
                        }
                }
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

}  // namespace pixamo::bench
