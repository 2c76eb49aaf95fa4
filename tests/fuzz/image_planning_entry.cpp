// Fuzz entry: the command's planning of an image's channels and windows.
// The input decodes to one or two parts, each with a data window and a
// display window, a list of channels (names from layers such as diffuse or
// a Cryptomatte's ranks, any pixel type), a pixel size, what the output
// format holds, and a --layers text.
//
// Checked: the padding puts the display window's tile grid on the padded
// frame's (0,0), and the planes made on it hold the part's samples and
// marks below and right of padding that is unmarked, colour 0 and alpha 0,
// the output starting as they do; a mask placed on another data
// window holds its values by display coordinates and 0 elsewhere; every
// output channel comes from an input channel with its name, type and
// samples, none is lost unless the format cannot hold it, only a real alpha
// becomes alpha, and the windows are kept; every colour layer has R, G and
// B of its own, none is a Cryptomatte, and --layers chooses only layers it
// names.
#include "tests/fuzz/fuzz_input.h"

#include "frames/colour_layers.h"
#include "frames/display_window.h"
#include "frames/frame_channels.h"
#include "frames/output_channels.h"
#include "frames/tile_grid.h"
#include "host/frame_access.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace pixamo::fuzzing {

namespace {

// takePart picks from these tables with fixed divisors (8, 8 and 6), so a changed table length
// needs its divisor changed too. The crypto entries match the name takePart writes into the
// Cryptomatte attribute.
const char *const layerNames[] = {"", "diffuse.", "specular.", "crypto.", "crypto00.", "crypto01.", "a.b.", "mask."};
const char *const channelNames[] = {"R", "G", "B", "A", "Y", "mask", "Z", "id"};
const OIIO::TypeDesc pixelTypes[] = {OIIO::TypeUInt8, OIIO::TypeUInt16, OIIO::TypeUInt32, OIIO::TypeHalf,
                                     OIIO::TypeFloat, OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE)};
constexpr int largestSide = 24;

// Sides come out as 1 to 24, so no window is empty: a byte of 23 gives 24, and a byte of 24 wraps
// to 1. Origins span -128 to 127, so two windows may coincide, overlap or lie wholly apart.
frames::Window takeWindow(InputReader &input) {
    frames::Window window;
    window.x = input.take<int8_t>();
    window.y = input.take<int8_t>();
    window.width = 1 + input.take<uint8_t>() % largestSide;
    window.height = 1 + input.take<uint8_t>() % largestSide;
    return window;
}

// Builds a part by taking fields in a fixed order: data window, display window, channel count, two
// bytes for each channel, then the alpha and Cryptomatte bytes. The samples are generated, so they
// use up no input.
frames::ImagePart takePart(InputReader &input, int index) {
    const frames::Window data = takeWindow(input), display = takeWindow(input);
    const int channels = 1 + input.take<uint8_t>() % 10;
    OIIO::ImageSpec spec(data.width, data.height, channels, OIIO::TypeFloat);
    spec.x = data.x;
    spec.y = data.y;
    spec.full_x = display.x;
    spec.full_y = display.y;
    spec.full_width = display.width;
    spec.full_height = display.height;
    // The ImageSpec constructor has already given the channels default names; without clearing
    // them the names pushed below would land after those, at the wrong indices.
    spec.channelnames.clear();
    spec.channelformats.clear();
    std::set<std::string> names;
    for (int c = 0; c < channels; ++c) {
        const uint8_t pick = input.take<uint8_t>();
        // The low three bits of pick choose the layer and the next three the channel: 9 gives
        // layer 1 and channel 1, "diffuse.G". A name already used gains underscores until it is
        // new, since lookups by name need one channel for each name.
        std::string name = std::string(layerNames[pick % 8]) + channelNames[(pick / 8) % 8];
        while (!names.insert(name).second) name += "_";
        spec.channelnames.push_back(name);
        spec.channelformats.push_back(pixelTypes[input.take<uint8_t>() % 6]);
    }
    // Negative values and those past the last channel both become -1, no alpha. Other values may
    // mark a channel whose name is not A, so alpha by name and alpha by index can disagree.
    const int8_t alpha = input.take<int8_t>();
    spec.alpha_channel = alpha >= 0 && alpha < channels ? alpha : -1;
    const uint8_t crypto = input.take<uint8_t>();
    // A remainder of 0 writes no attribute, which leaves the crypto layers as ordinary ones; 1 and
    // 2 write the same name under two different attribute keys.
    if (crypto % 3 == 1) spec.attribute("cryptomatte/0a1b2c3/name", "crypto");
    if (crypto % 3 == 2) spec.attribute("exr/cryptomatte/0a1b2c3/name", "crypto");
    spec.attribute("name", "part" + std::to_string(index));
    // Passing true sizes the buffer by each channel's own type instead of the spec's single
    // format, as the channels here mix types.
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true), std::byte{0})};
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats, and samples
    // taken from a wrong offset nearby differ. Part 0 starts 0, 131, 6 and part 1 starts 1, 132,
    // 7.
    for (std::size_t i = 0; i < part.pixels.size(); ++i) part.pixels[i] = static_cast<std::byte>(i * 131 + index);
    return part;
}

// Unlike ==, this tells -0.0 from 0.0 and accepts a NaN that has the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// First checks the padding numbers on each axis, then builds real planes with that padding and
// compares every pixel of them, both as the pass reads them and as an untouched output.
void checkPadding(const frames::Window &data, const frames::Window &display, int32_t pixelSize) {
    const std::optional<frames::GridPadding> padding = frames::gridPadding(data, display, pixelSize);
    // Having no padding at all is an accepted answer for a pixel size of 2 or more; below 2 there
    // is no grid to align, so a padding must be returned and must be empty.
    if (!padding) {
        if (pixelSize < 2) violated("no padding for a pixel size without a grid");
        return;
    }
    if (pixelSize < 2) {
        if (!padding->none()) violated("padding for a pixel size without a grid");
        return;
    }
    // The range check and the remainder check together leave one right padding for each axis. With
    // data.x -3, display.x 2 and pixelSize 4 it is 3: -3 - 3 - 2 is -8, a multiple of 4.
    for (const auto &[start, origin, pad] :
         {std::tuple{data.x, display.x, padding->left}, std::tuple{data.y, display.y, padding->top}}) {
        if (pad < 0 || pad >= pixelSize) violated("padding of " + std::to_string(pad) + " for a grid of " +
                                                  std::to_string(pixelSize));
        // Worked out in 64 bits because a padding close to the largest int32, taken from a
        // negative start, would overflow 32. The remainder is 0 for multiples of either sign, so
        // negative differences need no special case.
        if ((int64_t{start} - pad - origin) % pixelSize != 0) violated("the padded frame does not start on the grid");
    }
    // Planes padded to a huge grid are not made.
    if ((int64_t{data.width} + padding->left) * (int64_t{data.height} + padding->top) > 65536) return;
    // The planes a pass reads, made from a float RGBA part with every third
    // pixel marked.
    OIIO::ImageSpec spec(data.width, data.height, 4, OIIO::TypeFloat);
    spec.channelnames = {"R", "G", "B", "A"};
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true))};
    // Gives each channel its own formula so that swapped channels or shifted pixels show up. Pixel
    // 0 holds 0.5, -0.0, 1.0 and 0.25, and its green also shows whether the sign of zero survives.
    const auto sampleOf = [](std::size_t i, int c) {
        const float values[4] = {static_cast<float>(i) + 0.5f, -static_cast<float>(i), 1.0f / static_cast<float>(i + 1),
                                 0.25f};
        return values[c];
    };
    std::vector<uint8_t> marks(part.pixelCount());
    for (std::size_t i = 0; i < part.pixelCount(); ++i) {
        marks[i] = i % 3 == 0;
        for (int c = 0; c < 4; ++c) {
            const float value = sampleOf(i, c);
            // Samples are interleaved: channel 1 of pixel 2 is float 4 * 2 + 1 = 9, at byte 36.
            // memcpy writes the float's bytes without treating the byte buffer as a float array.
            std::memcpy(part.pixels.data() + (4 * i + static_cast<std::size_t>(c)) * sizeof value, &value, sizeof value);
        }
    }
    // The same window is passed twice with the marks, so pixel i goes with mark i. Moving values
    // between differing windows is left to checkPlacement.
    const frames::Window window{0, 0, data.width, data.height};
    const frames::ColourChannels channels{0, 1, 2, 3};
    const frames::PassPlanes planes = frames::passPlanes(part, channels, {&marks, window, window}, *padding);
    if (planes.width != data.width + padding->left || planes.height != data.height + padding->top)
        violated("padded planes of the wrong size");
    const host::PlaneRows rows = planes.rows();
    // Indices 0 to 3 follow sampleOf's channel order and 4 is the mask; the loop below relies on
    // this order, and the output table has no entry for the mask.
    const float *const byCode[5] = {rows.red, rows.green, rows.blue, rows.alpha, rows.mask};
    // A pass that writes nothing leaves an access's output as the planes,
    // made of them whole when asked for.
    std::vector<float> storage(4 * planes.pixelCount());
    const host::FrameAccess access(rows, storage, host::OutputStart::unset);
    const host::FramePlanes &output = access.output();
    const std::vector<float> *const outputByCode[4] = {&output.red, &output.green, &output.blue, &output.alpha};
    for (int32_t y = 0; y < planes.height; ++y)
        for (int32_t x = 0; x < planes.width; ++x) {
            // Index into the padded plane, while i indexes the unpadded part. With a part 3 wide,
            // left 2 and top 1, the planes are 5 wide, and pixel (3,2) has at = 2 * 5 + 3 = 13 and
            // i = 1 * 3 + 1 = 4.
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.width) +
                                   static_cast<std::size_t>(x);
            const bool inPart = x >= padding->left && y >= padding->top;
            const std::size_t i = inPart ? static_cast<std::size_t>(y - padding->top) * static_cast<std::size_t>(data.width) +
                                               static_cast<std::size_t>(x - padding->left)
                                         : 0;
            for (int c = 0; c < 5; ++c) {
                // Padding expects 0 in all five planes, the mask included. Inside the part the
                // first four expect the sample, and the mask expects exactly 1 or 0.
                const float want = !inPart ? 0.0f : c < 4 ? sampleOf(i, c) : marks[i] ? 1.0f : 0.0f;
                if (!sameBits(byCode[c][at], want))
                    violated(inPart ? "a plane that does not hold the part's samples where the part sits"
                                    : "a padding pixel that is not unmarked, colour 0 and alpha 0");
                if (c < 4 && !sameBits((*outputByCode[c])[at], want))
                    violated("an output written nothing is not the planes");
            }
        }
}

void checkPlacement(const frames::Window &from, const frames::Window &to) {
    std::vector<float> values(static_cast<std::size_t>(from.width) * static_cast<std::size_t>(from.height));
    // Values start at 1, so no source value can be mistaken for the 0 expected outside the source
    // window.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
    const std::vector<float> placed = frames::placedOn(values, from, to);
    if (placed.size() != static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height))
        violated("placed values of the wrong size");
    for (int y = 0; y < to.height; ++y)
        for (int x = 0; x < to.width; ++x) {
            // Both windows share display coordinates, so a pixel is turned into them first and
            // then into the source's own column and row. With from.x 2 and to.x 0, column 5 of the
            // target reads column 3 of the source.
            const int dx = to.x + x, dy = to.y + y;
            const float got = placed[static_cast<std::size_t>(y * to.width + x)];
            const float want = from.contains(dx, dy)
                                   ? values[static_cast<std::size_t>((dy - from.y) * from.width + (dx - from.x))]
                                   : 0.0f;
            if (!sameBits(got, want)) violated("a placed value not at its display coordinates");
        }
}

// Checks which channels are kept, then that the part rebuilt from them carries the same windows,
// names, types and sample bytes, in the order of the kept list.
void checkChannels(const frames::ImagePart &part, const frames::FormatChannels &format) {
    const OIIO::ImageSpec &spec = part.spec;
    const std::vector<int> kept = frames::keptChannels(spec, format);
    std::set<int> seen;
    // The range test comes first, so seen ends up holding valid indices only; insert reports a
    // repeated one.
    for (const int c : kept)
        if (c < 0 || c >= spec.nchannels || !seen.insert(c).second) violated("a kept channel that is no input channel");
    // The kept indices are already known to be valid and distinct, so equal counts mean that every
    // channel was kept.
    if (format.anyChannels && static_cast<int>(kept.size()) != spec.nchannels)
        violated("a channel lost by a format that holds any");
    // channelindex gives -1 for a missing name, which equals no kept index. For alpha, a channel
    // named A takes precedence over the one the spec marks.
    const int red = spec.channelindex("R"), green = spec.channelindex("G"), blue = spec.channelindex("B");
    const int alpha = spec.channelindex("A") >= 0 ? spec.channelindex("A") : spec.alpha_channel;
    if (!format.anyChannels) {
        for (const int c : kept) {
            const std::string name = spec.channel_name(c);
            const bool colour = c == red || c == green || c == blue || name == "Y" || spec.nchannels == 1;
            if (!colour && !(format.alpha && c == alpha)) violated("channel " + name + " kept by a fixed format");
        }
        // Colour must survive only when R, G and B are all present. The alpha check likewise lets
        // an empty selection through.
        if (red >= 0 && green >= 0 && blue >= 0 && !(seen.count(red) && seen.count(green) && seen.count(blue)))
            violated("colour lost");
        if (format.alpha && alpha >= 0 && !kept.empty() && !seen.count(alpha)) violated("a real alpha lost");
    }
    const frames::ImagePart out = frames::withChannels(part, kept);
    const OIIO::ImageSpec &o = out.spec;
    if (frames::dataWindow(o) != frames::dataWindow(spec) || frames::displayWindow(o) != frames::displayWindow(spec))
        violated("windows not kept");
    if (o.nchannels != static_cast<int>(kept.size()) || out.pixels.size() != o.image_bytes(true))
        violated("kept part of the wrong size");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int c = kept[i];
        if (o.channel_name(static_cast<int>(i)) != spec.channel_name(c) ||
            o.channelformat(static_cast<int>(i)) != spec.channelformat(c))
            violated("a kept channel renamed or retyped");
        // Tested in both directions: the kept alpha must be marked at its new position, and no
        // other channel may be. If alpha was dropped or never existed, the mark may point at none
        // of the kept channels.
        if ((o.alpha_channel == static_cast<int>(i)) != (c == alpha)) violated("alpha given to another channel");
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Bytes compared as they are: NaN bits too.
        std::size_t offset = 0, outOffset = 0;
        // Offsets are summed from the channels' own sizes because types differ within a pixel:
        // after a UInt8 and a Half, the third channel starts at byte 1 + 2 = 3.
        for (int c = 0; c < kept[i]; ++c) offset += spec.channel_bytes(c, true);
        for (std::size_t j = 0; j < i; ++j) outOffset += o.channel_bytes(static_cast<int>(j), true);
        const std::size_t size = spec.channel_bytes(kept[i], true);
        for (std::size_t p = 0; p < part.pixelCount(); ++p)
            if (std::memcmp(part.pixels.data() + p * spec.pixel_bytes(true) + offset,
                            out.pixels.data() + p * o.pixel_bytes(true) + outOffset, size) != 0)
                violated("a kept channel's samples changed");
    }
}

// Checks the layers found in the image first, then what the choice text makes of them. The labels
// gathered in the first loop are what the chosen layers are checked against at the end.
void checkLayers(const frames::ImageFile &image, const std::string &choiceText) {
    const std::vector<frames::ColourLayer> layers = frames::colourLayers(image);
    const std::set<std::string> crypto = frames::cryptomatteNames(image);
    std::set<std::string> labels;
    for (const frames::ColourLayer &layer : layers) {
        if (!labels.insert(layer.label()).second) violated("two colour layers labelled " + layer.label());
        const OIIO::ImageSpec &spec = image.parts[static_cast<std::size_t>(layer.part)].spec;
        const std::string prefix = layer.layer.empty() ? "" : layer.layer + ".";
        // The main layer is exempt from the naming rule; any other must take its colour from
        // channels under its own prefix, and its alpha too if it has one.
        if (!layer.main()) {
            if (spec.channel_name(layer.channels.red) != prefix + "R" ||
                spec.channel_name(layer.channels.green) != prefix + "G" ||
                spec.channel_name(layer.channels.blue) != prefix + "B")
                violated("colour layer " + layer.label() + " without R, G and B of its own");
            if (layer.channels.alpha >= 0 && spec.channel_name(layer.channels.alpha) != prefix + "A")
                violated("colour layer " + layer.label() + " with another layer's alpha");
        }
        // Matches the Cryptomatte's name itself or that name plus exactly two characters, so
        // "crypto" covers "crypto00" and "crypto01" but not a longer name.
        for (const std::string &name : crypto)
            if (layer.layer == name || (layer.layer.rfind(name, 0) == 0 && layer.layer.size() == name.size() + 2))
                violated("Cryptomatte layer " + layer.label() + " taken for colour");
    }
    frames::LayerChoice choice;
    try {
        choice = frames::LayerChoice::parse(choiceText);
    } catch (const std::invalid_argument &error) {
        // Refusing the text is a valid outcome as long as the message starts with the option's
        // name; nothing is left to choose from then.
        if (std::string(error.what()).rfind("--layers: ", 0) != 0) violated("a refusal that does not name --layers");
        return;
    }
    for (const std::string &name : choice.names)
        if (name.empty()) violated("an empty layer name accepted");
    try {
        const std::vector<frames::ColourLayer> chosen = frames::chosenLayers(image, layers, choice);
        // Only the count is compared here; the loop below checks that each chosen layer is one of
        // those found.
        if (choice.kind == frames::LayerChoice::all && chosen.size() != layers.size()) violated("all is not every layer");
        if (choice.kind == frames::LayerChoice::main && (chosen.size() != 1 || !chosen.front().main()))
            violated("main is not the main layer alone");
        for (const frames::ColourLayer &layer : chosen)
            if (!labels.count(layer.label())) violated("a chosen layer that is no colour layer");
    } catch (const frames::ImageError &error) {
        if (std::string(error.what()).rfind(image.path + ": ", 0) != 0) violated("a refusal that does not name the file");
    }
}

}  // namespace

// The order of the take calls is the input format, so moving one changes what every stored input
// decodes to. The choice text comes last because it uses up whatever remains, up to 64 bytes.
void fuzzImagePlanning(const uint8_t *data, size_t size) {
    InputReader input(data, size);
    const int32_t pixelSize = input.take<int32_t>();
    const uint8_t flags = input.take<uint8_t>();
    // Bits 1 and 2 of flags set the two format fields independently and bit 4 adds a second part,
    // so the three vary freely: 5 sets the first field and gives two parts.
    const frames::FormatChannels format{(flags & 1) != 0, (flags & 2) != 0};
    frames::ImageFile image{"fuzz.exr", {}};
    image.parts.push_back(takePart(input, 0));
    if (flags & 4) image.parts.push_back(takePart(input, 1));
    std::string choice;
    while (input.remaining() > 0 && choice.size() < 64) choice += static_cast<char>(input.take<uint8_t>());

    for (const frames::ImagePart &part : image.parts) {
        const frames::Window dataWindow = frames::dataWindow(part.spec), display = frames::displayWindow(part.spec);
        checkPadding(dataWindow, display, pixelSize);
        // The target is the last part's data window. With two parts, part 0 is placed on part 1's
        // window; the last part is placed on its own, where every value must stay put.
        checkPlacement(dataWindow, frames::dataWindow(image.parts.back().spec));
        checkChannels(part, format);
    }
    checkLayers(image, choice);
}

}  // namespace pixamo::fuzzing
