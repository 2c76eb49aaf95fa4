/*
 * Turns frame planes into interleaved RGB pictures and lays them out on one sheet with a label
 * under each. colourOf and maskOf make the pictures; contactSheet sizes its cells by the largest
 * one, then pastes and labels tile by tile. Pixels are written through RgbImage::set, which clips,
 * so paste and drawText do no bounds checks of their own.
 */
#include "cli/contact_sheet.h"

#include "cli/bitmap_font.h"

#include <algorithm>

namespace pixamo::cli {

namespace {

constexpr int margin = 12;
constexpr int labelScale = 2;
constexpr int labelGap = 6;
// Room for one line of text: with 7 font rows this is 7 * 2 + 2 * 6 = 26 pixels, a gap above and
// one below.
constexpr int labelHeight = glyphHeight * labelScale + 2 * labelGap;
constexpr float ground = 0.12f;
constexpr float labelColour[3] = {0.92f, 0.92f, 0.92f};

void paste(RgbImage &sheet, const RgbImage &picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) sheet.set(left + x, top + y, picture.at(x, y));
}

}  // namespace

RgbImage::RgbImage(int w, int h, float grey)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, grey) {}

void RgbImage::set(int x, int y, const float rgb[3]) {
    // Points outside the picture are dropped, so a label that runs past the sheet is cut at the
    // edge instead of writing beyond the pixels.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float *pixel = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) * 3;
    std::copy(rgb, rgb + 3, pixel);
}

// Unlike set, this does no range check: x and y must lie inside the picture.
const float *RgbImage::at(int x, int y) const {
    return pixels.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
}

RgbImage colourOf(const host::FramePlanes &planes) {
    RgbImage image(planes.width, planes.height, 0.0f);
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x) {
            const std::size_t i = planes.index(x, y);
            const float rgb[3] = {planes.red[i], planes.green[i], planes.blue[i]};
            image.set(x, y, rgb);
        }
    return image;
}

RgbImage maskOf(const host::FramePlanes &planes) {
    RgbImage image(planes.width, planes.height, 0.0f);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x)
            if (planes.mask[planes.index(x, y)] != 0.0f) image.set(x, y, white);
    return image;
}

void drawText(RgbImage &image, int x, int y, const std::string &text, int scale, const float rgb[3]) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const auto &rows = glyph(text[n]);
        const int left = x + static_cast<int>(n) * (glyphWidth + 1) * scale;
        for (int row = 0; row < glyphHeight; ++row)
            for (int column = 0; column < glyphWidth; ++column) {
                // The leftmost column is the highest of the glyphWidth bits: at width 5, column 0
                // tests bit 4 and column 4 tests bit 0.
                if ((rows[static_cast<std::size_t>(row)] >> (glyphWidth - 1 - column) & 1) == 0) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.set(left + column * scale + dx, y + row * scale + dy, rgb);
            }
    }
}

RgbImage contactSheet(const std::vector<SheetTile> &tiles, int columns) {
    columns = std::max(columns, 1);
    int cellWidth = 0, cellHeight = 0;
    for (const SheetTile &tile : tiles) {
        cellWidth = std::max(cellWidth, tile.picture.width);
        cellHeight = std::max(cellHeight, tile.picture.height);
    }
    const int count = static_cast<int>(tiles.size());
    // Rounds up: 8 tiles in 4 columns give (8 + 3) / 4 = 2 rows. No tiles give 0 rows and 0
    // columns, and so a bare 12 x 12 sheet.
    const int rows = (count + columns - 1) / columns;
    const int usedColumns = std::min(count, columns);
    RgbImage sheet(margin + usedColumns * (cellWidth + margin),
                   margin + rows * (cellHeight + labelHeight + margin), ground);
    for (int n = 0; n < count; ++n) {
        const int left = margin + n % columns * (cellWidth + margin);
        const int top = margin + n / columns * (cellHeight + labelHeight + margin);
        const SheetTile &tile = tiles[static_cast<std::size_t>(n)];
        paste(sheet, tile.picture, left, top);
        // Placed by the picture's own height, not the cell's, so the label of a shorter picture
        // sits higher than its neighbours'.
        drawText(sheet, left, top + tile.picture.height + labelGap, tile.label, labelScale, labelColour);
    }
    return sheet;
}

}  // namespace pixamo::cli
