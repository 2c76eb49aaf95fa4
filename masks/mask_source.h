// Where the host's buffer 0 comes from: a channel of the input, or a
// separate mask image.
#pragma once

#include "frames/display_window.h"
#include "frames/frame_channels.h"
#include "frames/image_file.h"
#include "masks/mask_marks.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::masks {

// How a separate mask image yields its values.
struct MaskFrom {
    enum Kind { alpha, luminance, red, channel } kind = luminance;
    std::string channelName;  // for channel

    // "alpha", "luminance", "red" (channel R) or "channel:NAME"; throws
    // std::invalid_argument.
    static MaskFrom parse(const std::string &text);
    std::string text() const;
};

// Mask values as their source stores them: one per pixel of the source's
// data window, which lies in the source's display window.
struct MaskPlane {
    std::string path;  // the file, for messages
    std::vector<float> values;
    OIIO::ImageSpec spec;  // the source part's; its windows place the values
    int part = -1;         // for a channel of the input: its part and channel
    int channel = -1;
};

// A frame's marks, with the windows that place them: they cover the data
// window of every part of the frame, so that no part filtered has a pixel
// they leave out.
struct FrameMarks {
    std::string path;  // the file, for messages
    MaskMarks marks;
    frames::Window window;   // where the marks lie, in display coordinates
    frames::Window display;  // the picture's display window

    // Marks what other marks too, where the two windows meet.
    void unite(const FrameMarks &other);
};

// The mask channel (exact name or layer) of the input's subimages, the
// first that has it. Throws frames::ImageError listing the channels when
// there is none.
MaskPlane maskPlaneFromInput(const frames::ImageFile &input, const std::string &channelName);

// Rec. 709 luminance of each pixel, the weights in single precision: what
// a mask image's or a matte movie's colour marks.
std::vector<float> luminance(const std::vector<float> &red, const std::vector<float> &green,
                             const std::vector<float> &blue);

// The mask taken from a separate image. Luminance is Rec. 709 of R, G, B,
// or a grey image's one channel.
MaskPlane maskPlaneFromImage(const frames::ImageFile &mask, const MaskFrom &from);

// Throws frames::ImageError naming both display windows when they differ.
void checkDisplayWindows(const std::string &maskPath, const OIIO::ImageSpec &mask, const OIIO::ImageSpec &target);
void checkDisplayWindows(const std::string &maskPath, const frames::Window &mask, const OIIO::ImageSpec &target);

// The mask on a window of the target's picture, aligned by display
// coordinates: pixels outside the mask's data window are unmarked. Throws
// frames::ImageError naming both display windows when they differ.
std::vector<float> maskOn(MaskPlane mask, const OIIO::ImageSpec &target, const frames::Window &on);
// The same for marks, on the target part's data window, placed as the
// pass's planes are made rather than copied here; the result points into
// mask.
frames::PlacedMarks maskOn(const FrameMarks &mask, const frames::ImagePart &target);

// The same for a channel of the input, and for a separate image, on a
// window of the input's picture or on its first part's data window.
std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName,
                                 const frames::Window &on);
std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName);
std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from,
                                 const OIIO::ImageSpec &input, const frames::Window &on);
std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from,
                                 const frames::ImagePart &input);

}  // namespace pixamo::masks
