// Data and display windows: where a part's stored pixels lie in the picture,
// and the picture's own frame. Planes of different parts and files meet by
// display coordinates, never by pixel index.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace pixamo::frames {

struct Window {
    int x = 0, y = 0, width = 0, height = 0;

    bool operator==(const Window &) const = default;
    bool contains(int px, int py) const { return px >= x && py >= y && px - x < width && py - y < height; }
};

Window dataWindow(const OIIO::ImageSpec &spec);
Window displayWindow(const OIIO::ImageSpec &spec);

// "(x0,y0)-(x1,y1)", both corners inside, as EXR tools show windows.
std::string windowText(const Window &window);

// One value per pixel of from's data window, placed on to's data window by
// display coordinates: pixels of to that from does not store are 0 (nothing
// is stored there, so nothing is marked). Both windows are taken as they
// are; checking the display windows is the caller's.
std::vector<float> placedOn(const std::vector<float> &values, const Window &from, const Window &to);

}  // namespace pixamo::frames
