// Data and display windows: where a part's stored pixels lie in the picture,
// and the picture's own frame. Planes of different parts and files meet by
// display coordinates, never by pixel index.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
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

// The smallest window that holds both; an empty window (no pixel) adds
// nothing.
Window enclosing(const Window &a, const Window &b);
// The pixels both hold, an empty window when they share none.
Window overlap(const Window &a, const Window &b);
// The window with `by` more pixels on every side, kept within the range of
// coordinates.
Window grownBy(const Window &window, int by);

// One value per pixel of from's data window, placed on to's data window by
// display coordinates: pixels of to that from does not store are 0 (nothing
// is stored there, so nothing is marked). Both windows are taken as they
// are; checking the display windows is the caller's.
template <typename Value>
std::vector<Value> placedOn(const std::vector<Value> &values, const Window &from, const Window &to);
extern template std::vector<float> placedOn(const std::vector<float> &, const Window &, const Window &);
extern template std::vector<uint8_t> placedOn(const std::vector<uint8_t> &, const Window &, const Window &);

}  // namespace pixamo::frames
