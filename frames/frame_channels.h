// Which channels of an image the filter sees as colour, alpha and mask, and
// the moves between them and the host's float planes.
#pragma once

#include "frames/display_window.h"
#include "frames/image_file.h"
#include "frames/tile_grid.h"
#include "host/frame_access.h"
#include "host/frame_planes.h"
#include "host/unset_vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pixamo::frames {

// Channel indices in subimage 0. A grey image has one channel for all
// three colours; alpha is -1 when the image has none.
struct ColourChannels {
    int red = -1, green = -1, blue = -1;
    int alpha = -1;

    bool grey() const { return red == green && green == blue; }
};

// "R", "G", "B" (or a lone "Y") and "A" by name. Throws ImageError listing
// the channels when there is no colour.
ColourChannels findColourChannels(const ImageFile &image);

// The channel called name, or else the first of the layer called name
// ("mask.Y" for "mask"); -1 when there is neither.
int findChannel(const OIIO::ImageSpec &spec, const std::string &name);

// A channel of one part of an image.
struct PartChannel {
    int part = -1, channel = -1;
    bool operator==(const PartChannel &) const = default;
};

// The same over every part: the first part with a channel of exactly that
// name, or else the first with the layer; part -1 when none has either.
PartChannel findChannel(const ImageFile &image, const std::string &name);

// The planes the plug-in reads: colour and alpha as float (alpha 1.0 when
// the image has none) and the mask given.
host::FramePlanes framePlanes(const ImagePart &part, const ColourChannels &channels,
                              std::vector<float> mask);

// A frame's marks (1 marked, 0 not, one byte a pixel, row after row over
// the window from) and the data window to of the part they are given to,
// both in display coordinates: target pixels that from does not cover are
// unmarked.
struct PlacedMarks {
    const std::vector<uint8_t> *marks = nullptr;
    Window from, to;
};

// The planes of one pass over a part, padded up and left to the tile grid,
// each written once from the part's samples: colour and alpha as float
// (alpha 1.0 where the image has none), buffer 0 1.0 where marked and 0.0
// elsewhere. The padding is unmarked, colour 0 and alpha 0. A grey image
// has one colour plane, red, which the rows give for all three.
struct PassPlanes {
    int32_t width = 0, height = 0;  // the padded frame's
    GridPadding padding;
    host::UnsetVector<float> red, green, blue, alpha, mask;
    // The storage of the frame access's output: colour and alpha side by
    // side, made in the same pass, or unset, for the access to make where a
    // pass changes it (see OutputStart).
    host::UnsetVector<float> output;
    uint64_t markedPixels = 0;  // among the part's pixels, the padding's never

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    // Where the part's pixel (0, y) lies in every plane.
    std::size_t rowStart(int32_t y) const {
        return static_cast<std::size_t>(y + padding.top) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(padding.left);
    }
    host::PlaneRows rows() const;
};

// Whether passPlanes makes the colour and alpha planes' rows, or leaves
// them for a ColourRowMaker to make as the pass reads them (the padding is
// made either way).
enum class ColourRows { made, onRead };

// Every plane, and the start of the access's output unless it is to start
// unset, in one pass over the part's rows, buffer 0 from the marks. With
// threads above 1, that many threads share the rows (the result is the
// same). Colour rows made on read need output that starts unset.
PassPlanes passPlanes(const ImagePart &part, const ColourChannels &channels, const PlacedMarks &mask,
                      const GridPadding &padding, int threads = 1,
                      host::OutputStart start = host::OutputStart::unset, ColourRows colourRows = ColourRows::made);

// Makes one row of the padded frame's colour and alpha planes at a time,
// for FrameAccess::makeInputRowsWith: a row made just before the pass reads
// it is read from the cache, not from memory. The part, the channels and
// the planes must outlive it.
class ColourRowMaker {
public:
    ColourRowMaker(const ImagePart &part, const ColourChannels &channels, PassPlanes &planes);
    void operator()(int32_t y);

private:
    const ImagePart &part_;
    const ColourChannels &channels_;
    PassPlanes &planes_;
    host::UnsetVector<float> samples_;  // one row's, while they are picked
};

// The output of a pass: red, green, blue and alpha per pixel of the padded
// frame, as the frame access keeps them, where the access made it (every
// pixel when spansMade is null; see FrameAccess::spansMade). Every other
// pixel is the planes' own.
struct PassOutput {
    const float *pixels;
    const uint8_t *spansMade = nullptr;
    int32_t spansPerRow = 0;

    PassOutput(const float *pixels) : pixels(pixels) {}
    explicit PassOutput(const host::FrameAccess &access);
};

// Stores the pass's colour and alpha back into their channels, in their own
// types, where they differ from the planes it was given: every pixel the
// pass did not change keeps its samples bit for bit, and every other
// channel stays as it was. A grey image takes red. Gives the number of
// pixels whose colour or alpha changed, compared bit for bit. With threads
// above 1, that many threads share the rows.
uint64_t storeFrame(ImagePart &part, const ColourChannels &channels, const PassPlanes &given, PassOutput output,
                    int threads = 1);

}  // namespace pixamo::frames
