/*
 * Computes the benchmark frames in memory, pixel by pixel, from a formula or a seeded random
 * generator, together with their masks. benchFrame is the way in: it compares the key of the
 * wanted case with that of the frame it holds and calls makeFrame only when they differ. A
 * reference it returned is therefore valid only until a call for a different case.
 */
#include "bench/bench_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <random>
#include <tuple>

namespace pixamo::bench {

namespace {

struct Colour {
    float red, green, blue;
};

// A sky gradient with three lit spheres: large areas of slowly changing
// colour, as a render has, so that a tile holds few 8-bit colours.
Colour renderColour(double u, double v) {
    // Centre and radius are fractions of the frame, taken separately along each axis, so on a 4K
    // frame a radius of 0.2 spans 768 pixels across but 432 down.
    struct Sphere {
        double x, y, radius;
        Colour albedo;
    };
    static const Sphere spheres[] = {{0.3, 0.55, 0.2, {0.9f, 0.3f, 0.2f}},
                                     {0.65, 0.4, 0.15, {0.2f, 0.7f, 0.3f}},
                                     {0.8, 0.75, 0.1, {0.3f, 0.4f, 0.9f}}};
    for (const Sphere &sphere : spheres) {
        const double dx = (u - sphere.x) / sphere.radius, dy = (v - sphere.y) / sphere.radius;
        const double r2 = dx * dx + dy * dy;
        // Outside the sphere. Leaving here also keeps the square root below from a negative
        // argument.
        if (r2 >= 1.0) continue;
        // Lambert shading, light from the upper left.
        const double dz = std::sqrt(1.0 - r2);
        // 0.995 is the length of the light vector (-0.5, -0.5, 0.7). The last terms map the result
        // to 0.1 to 1, so the dark side isn't black: a sphere's centre, with dz = 1, gets 0.7 /
        // 0.995 * 0.9 + 0.1 = 0.73.
        const double light = std::max(0.0, (-0.5 * dx - 0.5 * dy + 0.7 * dz) / 0.995) * 0.9 + 0.1;
        return {static_cast<float>(sphere.albedo.red * light), static_cast<float>(sphere.albedo.green * light),
                static_cast<float>(sphere.albedo.blue * light)};
    }
    // The sky depends on v alone, so its pixels in one row share a colour.
    return {static_cast<float>(0.2 + 0.3 * v), static_cast<float>(0.3 + 0.4 * v), static_cast<float>(0.6 + 0.3 * v)};
}

float maskValue(Coverage coverage, int32_t x, int32_t y, const FrameShape &shape) {
    if (coverage == Coverage::none) return 0.0f;
    if (coverage == Coverage::full) return 1.0f;
    // A disc in the middle holding a tenth of the frame's pixels.
    const double radius = std::sqrt(0.1 * shape.width * shape.height / std::numbers::pi);
    // Measured from pixel centres, hence the 0.5. At 4K the radius is the root of 829440 / pi,
    // about 514 pixels.
    const double dx = x + 0.5 - shape.width / 2.0, dy = y + 0.5 - shape.height / 2.0;
    return dx * dx + dy * dy < radius * radius ? 1.0f : 0.0f;
}

std::unique_ptr<host::FramePlanes> makeFrame(const FrameCase &frame) {
    const FrameShape &shape = frame.shape;
    auto planes = std::make_unique<host::FramePlanes>(shape.width, shape.height);
    // The fixed seed gives the same noise each time a case is rebuilt, so results stay comparable
    // between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t y = 0; y < shape.height; ++y)
        for (int32_t x = 0; x < shape.width; ++x) {
            const size_t i = planes->index(x, y);
            if (frame.image == Image::smooth) {
                const Colour colour = renderColour((x + 0.5) / shape.width, (y + 0.5) / shape.height);
                planes->red[i] = colour.red, planes->green[i] = colour.green, planes->blue[i] = colour.blue;
            } else {
                // The comma operator fixes the order of the three draws; as arguments of one call
                // their order would be open.
                planes->red[i] = unit(random), planes->green[i] = unit(random), planes->blue[i] = unit(random);
            }
            planes->alpha[i] = 1.0f;
            planes->mask[i] = maskValue(frame.coverage, x, y, shape);
        }
    return planes;
}

// Leaves out the shape's name, so shapes of equal size share a frame and no character pointers are
// compared.
auto caseKey(const FrameCase &frame) {
    return std::tuple(frame.shape.width, frame.shape.height, frame.image, frame.coverage);
}

}  // namespace

const char *imageName(Image image) { return image == Image::smooth ? "smooth" : "noise"; }

const char *coverageName(Coverage coverage) {
    switch (coverage) {
    case Coverage::none: return "0%";
    case Coverage::blob: return "10%";
    case Coverage::full: return "100%";
    }
    return "?";
}

std::string frameCaseName(const FrameCase &frame) {
    const char *mask = frame.coverage == Coverage::none ? "mask0" : frame.coverage == Coverage::blob ? "mask10" : "mask100";
    return std::string(frame.shape.name) + "/" + imageName(frame.image) + "/" + mask;
}

const host::FramePlanes &benchFrame(const FrameCase &frame) {
    static std::unique_ptr<host::FramePlanes> kept;
    static decltype(caseKey(frame)) keptKey;
    // Before the first frame the key means nothing, so the pointer is tested first.
    if (!kept || keptKey != caseKey(frame)) {
        kept.reset();  // free the last frame before making the next
        kept = makeFrame(frame);
        // Set only once the frame exists: if making it throws, the pointer stays null and the next
        // call builds again.
        keptKey = caseKey(frame);
    }
    return *kept;
}

}  // namespace pixamo::bench
