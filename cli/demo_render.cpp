/*
 * Computes a test picture pixel by pixel from plain geometry, so it needs no input file.
 * demoRender asks sceneColour for each pixel's colour, and that paints background, striped box,
 * triangle and face in this order, later shapes covering earlier ones. Mask and colour both rely
 * on inFace, so the marked pixels are exactly those painted as face.
 */
#include "cli/demo_render.h"

#include <algorithm>
#include <cmath>

namespace pixamo::cli {

namespace {

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float distance(float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); }

// Which side of the edge a -> b the point lies on.
float side(float px, float py, float ax, float ay, float bx, float by) {
    // A cross product: its sign tells the side, and 0 means the point is on the line through a and
    // b.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool inTriangle(float x, float y) {
    const float ax = 230, ay = 172, bx = 300, by = 172, cx = 265, cy = 96;
    const float d1 = side(x, y, ax, ay, bx, by), d2 = side(x, y, bx, by, cx, cy),
                d3 = side(x, y, cx, cy, ax, ay);
    // Inside means on the same side of all three edges; both signs are accepted, so the order of
    // the corners does not matter. For (265, 150) the values are -1540, -1890 and -1890: inside.
    return (d1 <= 0 && d2 <= 0 && d3 <= 0) || (d1 >= 0 && d2 >= 0 && d3 >= 0);
}

constexpr float faceX = 165, faceY = 88, faceRadius = 52;

bool inFace(float x, float y) { return distance(x, y, faceX, faceY) <= faceRadius; }

// A face with eyes and a mouth, so that the types' choices of colour differ.
Colour faceColour(float x, float y) {
    const Colour skin{0.93f, 0.72f, 0.55f}, shade{0.78f, 0.55f, 0.42f};
    // Darkens downwards: the blend is 0.3 at the centre and 0.8 at the chin (y = 140); above y =
    // 56.8 it would be negative and is clamped to plain skin.
    Colour colour = mix(skin, shade, std::clamp((y - faceY) / faceRadius * 0.5f + 0.3f, 0.0f, 1.0f));
    for (const float eyeX : {faceX - 18, faceX + 18}) {
        if (distance(x, y, eyeX, faceY - 12) <= 9) colour = {0.97f, 0.97f, 0.97f};
        if (distance(x, y, eyeX + 2, faceY - 11) <= 4.5f) colour = {0.12f, 0.22f, 0.45f};
    }
    const float mouth = distance(x, y, faceX, faceY + 2);
    if (mouth >= 24 && mouth <= 30 && y > faceY + 14) colour = {0.75f, 0.12f, 0.16f};
    if (x < faceX - 30 && y < faceY - 30 && distance(x, y, faceX, faceY) > faceRadius - 10)
        colour = {0.35f, 0.22f, 0.12f};  // hair at the brow
    return colour;
}

Colour sceneColour(float x, float y) {
    const Colour sky = mix({0.16f, 0.28f, 0.58f}, {0.96f, 0.62f, 0.36f}, y / demoHeight);
    Colour colour = mix(sky, {0.35f, 0.2f, 0.5f}, 0.25f * x / demoWidth);
    // The stripes are 8 rows high: rows 112 to 119 divide to 14, even, the lighter green; rows 120
    // to 127 to 15, the darker.
    if (x >= 28 && x < 122 && y >= 112 && y < 172)
        colour = static_cast<int>(y) / 8 % 2 == 0 ? Colour{0.2f, 0.62f, 0.3f} : Colour{0.12f, 0.45f, 0.22f};
    if (inTriangle(x, y)) colour = {0.98f, 0.85f, 0.2f};
    if (inFace(x, y)) colour = faceColour(x, y);
    return colour;
}

}  // namespace

frames::ImageFile demoRender() {
    OIIO::ImageSpec spec(demoWidth, demoHeight, 5, OIIO::TypeHalf);
    // This order fixes the indices that alpha_channel and the setChannel calls below use.
    spec.channelnames = {"R", "G", "B", "A", "mask"};
    spec.alpha_channel = 3;
    spec.attribute("compression", "zip");
    spec.attribute("Software", "pixamo demo");
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true), std::byte{0})};

    const std::size_t count = part.pixelCount();
    std::vector<float> red(count), green(count), blue(count), alpha(count, 1.0f), mask(count);
    for (int y = 0; y < demoHeight; ++y)
        for (int x = 0; x < demoWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * demoWidth + static_cast<std::size_t>(x);
            // Samples at the pixel's centre; the mask test takes the same point as the colour.
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const Colour colour = sceneColour(px, py);
            red[i] = colour.r;
            green[i] = colour.g;
            blue[i] = colour.b;
            mask[i] = inFace(px, py) ? 1.0f : 0.0f;
        }
    part.setChannel(0, red);
    part.setChannel(1, green);
    part.setChannel(2, blue);
    part.setChannel(3, alpha);
    part.setChannel(4, mask);
    return {"", {std::move(part)}};
}

}  // namespace pixamo::cli
