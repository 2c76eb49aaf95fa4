// Exact conversion of runs of values between half and float, in one pass
// and without temporaries: half to float keeps every bit pattern's value,
// NaN payloads and signs included, and float to half rounds to nearest
// even exactly as OpenImageIO's own conversion does, so a half that goes
// to float and back is the half it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixamo::frames {

// count values from halves[0], halves[stride], ... (half bit patterns) into
// floats[0 .. count).
void halvesToFloats(const uint16_t *halves, std::size_t stride, float *floats, std::size_t count);

// count values from floats[0 .. count) into halves[0], halves[stride], ...;
// the halves between them are left as they are.
void floatsToHalves(const float *floats, uint16_t *halves, std::size_t stride, std::size_t count);

// count pixels of four half channels side by side (red, green, blue and
// alpha from halves[0], the next pixel's stride halves on) into four float
// planes, planes[c][0 .. count) and, unless it is null, side by side into
// pixels[0 .. 4 * count), with the same values halvesToFloats gives. Past
// the cache asks for the stores to bypass it where the storage is aligned,
// for planes that will have left it before they are read.
void halfPixelsToFloats(const uint16_t *halves, std::size_t stride, std::size_t count, float *const planes[4],
                        float *pixels, bool pastTheCache);

// The way back: count pixels of floats side by side (red, green, blue,
// alpha) into four half channels side by side, each value converted as
// floatsToHalves converts it and stored only where its bits differ from the
// one given for it, given[c][i]; every other half keeps its bits. Gives the
// number of pixels with a value that differs.
uint64_t storeChangedHalfPixels(const float *pixels, const float *const given[4], uint16_t *halves,
                                std::size_t stride, std::size_t count);

// Whether the processor's half conversion instructions (F16C) are in use.
bool halfInstructionsUsed();

}  // namespace pixamo::frames
