// Image files held as they were read: every subimage with its own spec and
// its pixels in the file's own per-channel types, so that whatever the
// filter does not touch goes back to disk bit for bit.
#pragma once

#include "frames/source_blocks.h"
#include "host/unset_vector.h"

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::frames {

// Every message starts with the file's path.
struct ImageError : std::runtime_error {
    using runtime_error::runtime_error;
};

// A part's samples, read straight into storage that is not zeroed first.
using PixelBytes = host::UnsetVector<std::byte>;

struct ImagePart {
    OIIO::ImageSpec spec;
    // Interleaved, each channel in its native type (spec.channelformat).
    PixelBytes pixels;

    std::size_t pixelCount() const;
    // One channel converted to float, pixel after pixel.
    std::vector<float> channel(int index) const;
    // The same for count pixels from pixel first on, into values.
    void channelValues(int index, std::size_t first, std::size_t count, float *values) const;
    // The samples of the four channels from index first on, when all four
    // are half: the first's of pixel 0, each pixel's four side by side, and
    // the next pixel's stride halves on. Null when any of them is not half.
    const uint16_t *halfChannels(int first, std::size_t &stride) const;
    uint16_t *halfChannels(int first, std::size_t &stride);
    // Whether every channel is half, or every one float: a run of such
    // samples converts whole, whatever channel each is.
    bool convertsWhole() const;
    // Every sample of count pixels from pixel first on, as float, in the
    // order they lie; for a part that converts whole.
    void pixelValues(std::size_t first, std::size_t count, float *values) const;
    // Stores float values into one channel, converted to its native type.
    void setChannel(int index, const std::vector<float> &values);
    // The same only where a value's bits differ from the one given for it:
    // every other sample keeps its own bits, whatever the type (a uint32 or
    // a double does not survive a trip through float).
    void setChangedValues(int index, const std::vector<float> &values, const std::vector<float> &given);
    // The same for count pixels from pixel first on.
    void setChangedValues(int index, std::size_t first, std::size_t count, const float *values, const float *given);
};

struct ImageFile {
    std::string path;
    std::vector<ImagePart> parts;  // subimage 0 is the one the filter sees
    // The file's blocks, for an output that can take those left unchanged.
    std::optional<SourceBlocks> source = std::nullopt;
};

// Reads every subimage at its full resolution. Refuses deep and volume
// images.
ImageFile readImage(const std::string &path);
// The same, keeping track of the file's blocks where an output written in
// its own pixel types can take them (see source_blocks.h).
ImageFile readImageKeepingBlocks(const std::string &path);

// Writes the image to a temporary file beside path, then renames it into
// place; on failure, a failed write to a full disk among them, nothing is
// left behind and an earlier file at path stays as it was. With a format, every channel is
// written in that type; otherwise each keeps its own where the file format
// allows, and the blocks unchanged since reading are taken from the input
// file as it stores them where it can.
void writeImage(const std::string &path, const ImageFile &image,
                std::optional<OIIO::TypeDesc> format = std::nullopt);

// OpenEXR writers stamp the current time on a file without a DateTime. To
// keep runs over the same input identical, give such an image the input
// file's modification time instead.
void stampDateTimeFromFile(ImageFile &image);

// The channel names of a spec, comma-separated, for messages.
std::string channelList(const OIIO::ImageSpec &spec);

}  // namespace pixamo::frames
