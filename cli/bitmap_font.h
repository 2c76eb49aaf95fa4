// A 5 x 7 pixel font for the contact sheet's labels: capitals, digits and a
// little punctuation, enough to name what each picture shows.
#pragma once

#include <array>
#include <cstdint>

namespace pixamo::cli {

inline constexpr int glyphWidth = 5;
inline constexpr int glyphHeight = 7;

// Seven rows, top first; bit 4 is the leftmost pixel. Lower case maps to
// capitals; a character the font lacks comes back blank.
const std::array<uint8_t, glyphHeight> &glyph(char c);

}  // namespace pixamo::cli
