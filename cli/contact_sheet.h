// One picture of several frames side by side, each with a label under it,
// for a person to look at.
#pragma once

#include "host/frame_planes.h"

#include <string>
#include <vector>

namespace pixamo::cli {

// Display colour, 0.0 to 1.0, three floats a pixel.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<float> pixels;

    RgbImage() = default;
    RgbImage(int width, int height, float grey);
    void set(int x, int y, const float rgb[3]);
    const float *at(int x, int y) const;
};

struct SheetTile {
    std::string label;
    RgbImage picture;
};

// The colour of a frame's planes, alpha ignored.
RgbImage colourOf(const host::FramePlanes &planes);
// The mask: white where marked (not 0.0), black elsewhere.
RgbImage maskOf(const host::FramePlanes &planes);

// Tiles in rows of columns, in the order given, on a dark ground, each
// labelled under its picture. Pictures may differ in size.
RgbImage contactSheet(const std::vector<SheetTile> &tiles, int columns);

// Text in the 5 x 7 font, each font pixel drawn as scale x scale.
void drawText(RgbImage &image, int x, int y, const std::string &text, int scale, const float rgb[3]);

}  // namespace pixamo::cli
