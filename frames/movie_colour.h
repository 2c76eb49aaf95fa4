// The code values of a movie frame as the float colour the plug-in sees,
// and back: RGB formats scaled from their range, Y'CbCr formats through
// their own matrix, every value rounded to the nearest code on the way
// back (no dithering), so that an RGB frame returns bit for bit.
#pragma once

#include "host/frame_planes.h"

#include <memory>

struct AVFrame;

namespace pixamo::frames {

struct MovieColour {
    int format = -1;  // an AVPixelFormat
    bool rgb = false;    // components are R, G, B; else Y', Cb, Cr
    bool grey = false;   // a lone Y' (with or without alpha)
    bool fullRange = true;
    float kr = 0.2126f, kb = 0.0722f;  // luma weights of red and blue
    bool alpha = false;

    // Rec. 709 luma weights when the matrix is unknown and the frame is
    // taller than 576 lines, else Rec. 601's; a Y'CbCr range is limited
    // unless tagged full (or a JPEG format), an RGB one full.
    static MovieColour of(int format, int colourSpace, int colourRange, int height);
};

// Whether every component of the format is read here directly: not
// paletted, bitstream, floating-point, Bayer or XYZ, at most 16 bits.
bool directFormat(int format);

// The conversions of one colour, set up once (the value of every code of
// 16-bit components takes a table of 65536) for all the frames of a movie.
// Both are const and may run on several threads at once.
class ColourConversion {
public:
    explicit ColourConversion(const MovieColour &colour);
    ~ColourConversion();
    ColourConversion(const ColourConversion &) = delete;
    ColourConversion &operator=(const ColourConversion &) = delete;

    const MovieColour &colour() const { return colour_; }

    // Colour and alpha of the frame (alpha 1.0 without one) into the
    // planes, which take the frame's size; the mask plane is left alone.
    void read(const AVFrame &frame, host::FramePlanes &planes) const;
    // Pixels of red, green, blue and alpha side by side, row after row (as
    // the frame access keeps its output), into a frame allocated in the
    // colour's format and their size. Chroma of subsampled formats is the
    // mean of the pixels it covers.
    void write(const float *pixels, int width, int height, AVFrame &frame) const;

private:
    struct Tables;
    MovieColour colour_;
    std::unique_ptr<const Tables> tables_;
};

// The same for a single frame.
void readFramePlanes(const AVFrame &frame, const MovieColour &colour, host::FramePlanes &planes);

}  // namespace pixamo::frames
