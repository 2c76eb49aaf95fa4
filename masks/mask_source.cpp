/*
 * Fetches one channel, or a luminance made of three, from the input or from a separate mask image,
 * and lays it onto the window the caller wants. Values travel as a MaskPlane together with the
 * spec they came from: the maskPlaneFrom functions fill it, and maskOn compares display windows
 * before it places the values by their data windows. Finished FrameMarks take a similar path but
 * keep their own window, so they can be united with others or handed on for placing over a part.
 */
#include "masks/mask_source.h"

#include "frames/display_window.h"
#include "frames/frame_channels.h"

namespace pixamo::masks {

namespace {

constexpr char channelPrefix[] = "channel:";

std::string sizeText(const frames::Window &window) {
    return std::to_string(window.width) + "x" + std::to_string(window.height);
}

// Tries R, G and B together, then Y, then the sole channel of a one-channel image whatever its
// name. An image with just R and G has none of these and throws. Only the first part is looked at.
std::vector<float> luminanceOf(const frames::ImageFile &mask) {
    const frames::ImagePart &part = mask.parts.front();
    const OIIO::ImageSpec &spec = part.spec;
    const int red = spec.channelindex("R"), green = spec.channelindex("G"),
              blue = spec.channelindex("B");
    if (red >= 0 && green >= 0 && blue >= 0) {
        return luminance(part.channel(red), part.channel(green), part.channel(blue));
    }
    const int grey = spec.channelindex("Y") >= 0 ? spec.channelindex("Y")
                     : spec.nchannels == 1        ? 0
                                                  : -1;
    if (grey < 0)
        throw frames::ImageError(mask.path + ": no R, G, B or Y channels for a luminance mask; channels: " +
                         frames::channelList(spec));
    return part.channel(grey);
}

std::vector<float> alphaOf(const frames::ImageFile &mask) {
    const frames::ImagePart &part = mask.parts.front();
    int alpha = part.spec.channelindex("A");
    // A channel named A wins; the index the spec itself marks as alpha is the fallback, and it too
    // is negative when there is none.
    if (alpha < 0) alpha = part.spec.alpha_channel;
    if (alpha < 0)
        throw frames::ImageError(mask.path + ": no alpha channel for the mask; channels: " +
                         frames::channelList(part.spec));
    return part.channel(alpha);
}

std::vector<float> channelOf(const frames::ImageFile &mask, const std::string &name) {
    const frames::ImagePart &part = mask.parts.front();
    const int channel = frames::findChannel(part.spec, name);
    if (channel < 0)
        throw frames::ImageError(mask.path + ": no channel \"" + name + "\"; channels: " +
                         frames::channelList(part.spec));
    return part.channel(channel);
}

// "R, G, B, A", or for several parts each part's list after its name or
// number: "part 0 (beauty): R, G, B; part 1 (aov): R, mask".
std::string channelsOfEveryPart(const frames::ImageFile &input) {
    if (input.parts.size() == 1) return frames::channelList(input.parts.front().spec);
    std::string lists;
    for (std::size_t index = 0; index < input.parts.size(); ++index) {
        const OIIO::ImageSpec &spec = input.parts[index].spec;
        const std::string name = spec.get_string_attribute("name");
        lists += (index == 0 ? "" : "; ") + std::string("part ") + std::to_string(index) +
                 (name.empty() ? "" : " (" + name + ")") + ": " + frames::channelList(spec);
    }
    return lists;
}

}  // namespace

// The weights add up to 1, so a grey pixel keeps its value: 0.5 in all three channels gives 0.5.
// Green and blue are indexed by red's length and must be at least as long.
std::vector<float> luminance(const std::vector<float> &red, const std::vector<float> &green,
                             const std::vector<float> &blue) {
    std::vector<float> values(red.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.2126f * red[i] + 0.7152f * green[i] + 0.0722f * blue[i];
    return values;
}

void checkDisplayWindows(const std::string &maskPath, const OIIO::ImageSpec &mask, const OIIO::ImageSpec &target) {
    checkDisplayWindows(maskPath, frames::displayWindow(mask), target);
}

void checkDisplayWindows(const std::string &maskPath, const frames::Window &display, const OIIO::ImageSpec &target) {
    const frames::Window targetDisplay = frames::displayWindow(target);
    // Display windows must agree, while data windows may differ: a cropped mask of the same frame
    // passes here and is placed later by maskOn.
    if (display != targetDisplay)
        throw frames::ImageError(maskPath + ": mask is " + sizeText(display) + ", the input is " +
                                 sizeText(targetDisplay) + " (display windows " + frames::windowText(display) +
                                 " and " + frames::windowText(targetDisplay) + ")");
}

MaskFrom MaskFrom::parse(const std::string &text) {
    if (text == "alpha") return {alpha, {}};
    if (text == "luminance") return {luminance, {}};
    if (text == "red") return {red, {}};
    // sizeof counts the terminating null, so the prefix length is 9 - 1 = 8: "channel:matte"
    // yields "matte", and a bare "channel:" fails the size test and falls through to the error.
    // The words are matched exactly, so "Alpha" is refused too.
    if (text.rfind(channelPrefix, 0) == 0 && text.size() > sizeof channelPrefix - 1)
        return {channel, text.substr(sizeof channelPrefix - 1)};
    throw std::invalid_argument("--mask-from: \"" + text +
                                "\" is not alpha, luminance, red or channel:NAME");
}

// The inverse of parse: its result can be parsed back to the same choice.
std::string MaskFrom::text() const {
    switch (kind) {
    case alpha: return "alpha";
    case luminance: return "luminance";
    case red: return "red";
    case channel: return channelPrefix + channelName;
    }
    return {};
}

// Looks through all parts of the input, unlike the mask image readers, which use the first. The
// plane takes the spec of the part where the channel was found, because that part's data window
// says where the values lie.
MaskPlane maskPlaneFromInput(const frames::ImageFile &input, const std::string &channelName) {
    if (const frames::PartChannel found = frames::findChannel(input, channelName); found.part >= 0) {
        const frames::ImagePart &part = input.parts[static_cast<std::size_t>(found.part)];
        return {input.path, part.channel(found.channel), part.spec, found.part, found.channel};
    }
    throw frames::ImageError(input.path + ": no mask channel \"" + channelName + "\"; channels: " +
                             channelsOfEveryPart(input));
}

MaskPlane maskPlaneFromImage(const frames::ImageFile &mask, const MaskFrom &from) {
    const OIIO::ImageSpec &spec = mask.parts.front().spec;
    switch (from.kind) {
    case MaskFrom::alpha: return {mask.path, alphaOf(mask), spec};
    case MaskFrom::luminance: return {mask.path, luminanceOf(mask), spec};
    case MaskFrom::red: return {mask.path, channelOf(mask, "R"), spec};
    case MaskFrom::channel: return {mask.path, channelOf(mask, from.channelName), spec};
    }
    return {};
}

// The plane is taken by value so that its pixels can be given away. The explicit move is needed:
// returning a member of a parameter would otherwise copy it. The target spec serves only the
// display window check; where the values go is decided by the window passed in.
std::vector<float> maskOn(MaskPlane mask, const OIIO::ImageSpec &target, const frames::Window &on) {
    checkDisplayWindows(mask.path, mask.spec, target);
    const frames::Window from = frames::dataWindow(mask.spec);
    if (from == on) return std::move(mask.values);  // a frame's worth, not copied to be dropped
    return frames::placedOn(mask.values, from, on);
}

// This frame's window stays as it is. Marks with another window are first laid onto it, since
// MaskMarks::unite pairs pixels by index and would otherwise shift them; those outside this window
// are not taken over.
void FrameMarks::unite(const FrameMarks &other) {
    if (other.window == window) return marks.unite(other.marks);
    MaskMarks placed;
    placed.width = window.width, placed.height = window.height;
    placed.marks = frames::placedOn(other.marks.marks, other.window, window);
    marks.unite(placed);
}

frames::PlacedMarks maskOn(const FrameMarks &mask, const frames::ImagePart &target) {
    checkDisplayWindows(mask.path, mask.display, target.spec);
    // The marks are read row by row according to the window, so a plane of another size would be
    // misread. Such a mismatch is a programming error rather than a bad image, hence logic_error.
    if (mask.marks.width != mask.window.width || mask.marks.height != mask.window.height)
        throw std::logic_error(mask.path + ": marks of " + std::to_string(mask.marks.width) + "x" +
                               std::to_string(mask.marks.height) + " pixels for the window " +
                               frames::windowText(mask.window));
    // Passes the address of the marks, not a copy, so the mask must outlive the result.
    return {&mask.marks.marks, mask.window, frames::dataWindow(target.spec)};
}

std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName,
                                 const frames::Window &on) {
    // The first part's spec is the target even when the channel sits in another part, so that part
    // must share the first one's display window.
    return maskOn(maskPlaneFromInput(input, channelName), input.parts.front().spec, on);
}

std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName) {
    return maskFromInput(input, channelName, frames::dataWindow(input.parts.front().spec));
}

std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from, const OIIO::ImageSpec &input,
                                 const frames::Window &on) {
    // maskOn repeats this check; doing it here as well means a mask of the wrong size is reported
    // as such even when it also lacks the wanted channel.
    checkDisplayWindows(mask.path, mask.parts.front().spec, input);  // before any channel is read
    return maskOn(maskPlaneFromImage(mask, from), input, on);
}

std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from,
                                 const frames::ImagePart &input) {
    return maskFromImage(mask, from, input.spec, frames::dataWindow(input.spec));
}

}  // namespace pixamo::masks
