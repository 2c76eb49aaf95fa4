/*
 * Turns a codec name, an optional quality and the source's pixel format into an encoder name, its
 * options and the pixel format to encode in. The two texts are checked first, without touching
 * libav, and the profile helpers rely on that check when they look a quality up. ProRes and DNxHR
 * get their pixel format from the profile, while ffv1, h264 and h265 take the nearest one the
 * encoder offers. Source formats are judged by libav's own descriptors.
 */
#include "frames/movie_codec.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::frames {

namespace {

struct Profile {
    const char *name;
    const char *value;
};

// The values are single digits in rising order, which lets chooseEncoder compare them as strings.
constexpr std::array<Profile, 6> proresProfiles = {
    {{"proxy", "0"}, {"lt", "1"}, {"standard", "2"}, {"hq", "3"}, {"4444", "4"}, {"4444xq", "5"}}};
constexpr std::array<Profile, 5> dnxhrProfiles = {
    {{"lb", "dnxhr_lb"}, {"sq", "dnxhr_sq"}, {"hq", "dnxhr_hq"}, {"hqx", "dnxhr_hqx"}, {"444", "dnxhr_444"}}};

// The whole text must be a number: "18.5" passes, "18x" stops at the x and fails, and "nan" fails
// both comparisons.
bool isCrf(const std::string &text) {
    if (text.empty()) return false;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return *end == '\0' && value >= 0.0 && value <= 51.0;
}

// A profile by name, or for ProRes by its number.
template <std::size_t N>
std::optional<std::string> profileValue(const std::array<Profile, N> &profiles, const std::string &text) {
    // The length test lets ProRes take "3" as well as "hq", while a DNxHR value such as "dnxhr_hq"
    // is refused as input because it is longer than one character.
    for (const Profile &profile : profiles)
        if (text == profile.name || (text == profile.value && text.size() == 1)) return profile.value;
    return std::nullopt;
}

// Joined for the error text, as in "lb|sq|hq|hqx|444".
template <std::size_t N>
std::string profileNames(const std::array<Profile, N> &profiles) {
    std::string names;
    for (const Profile &profile : profiles) names += (names.empty() ? "" : "|") + std::string(profile.name);
    return names;
}

std::invalid_argument qualityError(const std::string &quality, const std::string &what, const std::string &codec) {
    return std::invalid_argument("--quality: \"" + quality + "\" is not " + what + " for " + codec);
}

// A format libav does not know, AV_PIX_FMT_NONE included, is treated as 8-bit 4:2:0 without alpha,
// so the helpers below need no null check.
const AVPixFmtDescriptor &descriptorOf(int format) {
    static const AVPixFmtDescriptor *fallback = av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return descriptor ? *descriptor : *fallback;
}

bool hasAlpha(int format) { return (descriptorOf(format).flags & AV_PIX_FMT_FLAG_ALPHA) != 0; }

bool isRgb(int format) { return (descriptorOf(format).flags & AV_PIX_FMT_FLAG_RGB) != 0; }

// Grey formats have no chroma shift either, so the component count is what keeps them out; 4:2:2
// fails on its horizontal shift of 1.
bool fullChroma(int format) {
    const AVPixFmtDescriptor &descriptor = descriptorOf(format);
    return isRgb(format) || (descriptor.log2_chroma_w == 0 && descriptor.log2_chroma_h == 0 &&
                             descriptor.nb_components >= 3);
}

int depthOf(int format) { return descriptorOf(format).comp[0].depth; }

// The codec belongs to libav and is not freed. A missing encoder is a runtime_error, unlike the
// invalid_argument for bad input, because it depends on how libav was built.
const AVCodec &encoderNamed(const std::string &name) {
    const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) throw std::runtime_error("--codec: this libav has no " + name + " encoder");
    return *codec;
}

// Of the encoder's pixel formats, the one that loses least of the source.
int nearestFormat(const AVCodec &codec, int source) {
    // An encoder that lists no formats gives nothing to choose from, so the source's own is kept.
    const AVPixelFormat *formats = codec.pix_fmts;
    if (!formats) return source;
    for (const AVPixelFormat *format = formats; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == source) return source;
    // Passing hasAlpha makes the loss of an alpha channel count against a candidate.
    const AVPixelFormat best =
        avcodec_find_best_pix_fmt_of_list(formats, static_cast<AVPixelFormat>(source), hasAlpha(source), nullptr);
    return best == AV_PIX_FMT_NONE ? formats[0] : best;
}

// The lookup is dereferenced unchecked, so checkCodec must have accepted the quality first.
// Without one, full chroma or alpha leads to 4444, anything else to hq.
std::string proresProfile(const std::optional<std::string> &quality, int source) {
    if (quality) return *profileValue(proresProfiles, *quality);
    return fullChroma(source) || hasAlpha(source) ? "4" : "3";
}

// Needs a checked quality too. By default full chroma wins over depth: 8-bit 4:4:4 gives
// dnxhr_444, 10-bit 4:2:2 gives dnxhr_hqx and 8-bit 4:2:0 gives dnxhr_hq.
std::string dnxhrProfile(const std::optional<std::string> &quality, int source) {
    if (quality) return *profileValue(dnxhrProfiles, *quality);
    if (fullChroma(source)) return "dnxhr_444";
    return depthOf(source) > 8 ? "dnxhr_hqx" : "dnxhr_hq";
}

// An RGB source stays RGB in the 444 profile, which avoids a conversion to YUV. The lb, sq and hq
// profiles all get 8-bit 4:2:2.
int dnxhrFormat(const std::string &profile, int source) {
    if (profile == "dnxhr_444") return isRgb(source) ? AV_PIX_FMT_GBRP10 : AV_PIX_FMT_YUV444P10;
    return profile == "dnxhr_hqx" ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV422P;
}

}  // namespace

// Needs no source format, so it can run before any input is opened. It does not look for the
// encoder itself; chooseEncoder throws later if that is absent.
void checkCodec(const std::string &codec, const std::optional<std::string> &quality) {
    if (codec == "ffv1") {
        if (quality) throw std::invalid_argument("--quality: ffv1 is lossless and takes no quality");
        return;
    }
    if (codec == "h264" || codec == "h265") {
        if (quality && !isCrf(*quality)) throw qualityError(*quality, "a CRF from 0 to 51", codec);
        return;
    }
    if (codec == "prores") {
        if (quality && !profileValue(proresProfiles, *quality))
            throw qualityError(*quality, profileNames(proresProfiles) + " or 0-5", codec);
        return;
    }
    if (codec == "dnxhd") {
        if (quality && !profileValue(dnxhrProfiles, *quality))
            throw qualityError(*quality, profileNames(dnxhrProfiles), codec);
        return;
    }
    throw std::invalid_argument("--codec: \"" + codec + "\" is not ffv1, prores, h264, h265 or dnxhd");
}

EncoderChoice chooseEncoder(const std::string &codec, const std::optional<std::string> &quality,
                            int sourceFormat) {
    checkCodec(codec, quality);
    EncoderChoice choice;
    if (codec == "ffv1") {
        choice.encoder = "ffv1";
        // Version 3 of the format stores a checksum with each slice, so damage can be noticed when
        // decoding.
        choice.options = {{"level", "3"}, {"slicecrc", "1"}};
    } else if (codec == "h264" || codec == "h265") {
        choice.encoder = codec == "h264" ? "libx264" : "libx265";
        choice.options = {{"crf", quality.value_or(codec == "h264" ? "18" : "22")}, {"preset", "medium"}};
        // libx265 logs through its own channel, not libav's; its errors
        // reach the user as the command's own line.
        if (codec == "h265") choice.options["x265-params"] = "log-level=none";
    } else if (codec == "prores") {
        choice.encoder = "prores_ks";
        const std::string profile = proresProfile(quality, sourceFormat);
        choice.options = {{"profile", profile}};
        // The profile decides, not the source: "hq" asked for on a source with alpha gives 4:2:2
        // without it, while "4444" keeps it.
        choice.pixelFormat = profile >= "4" ? (hasAlpha(sourceFormat) ? AV_PIX_FMT_YUVA444P10 : AV_PIX_FMT_YUV444P10)
                                            : AV_PIX_FMT_YUV422P10;
    } else {
        // Only dnxhd can get here, since checkCodec has thrown on any other name.
        choice.encoder = "dnxhd";
        const std::string profile = dnxhrProfile(quality, sourceFormat);
        choice.options = {{"profile", profile}};
        choice.pixelFormat = dnxhrFormat(profile, sourceFormat);
    }
    const AVCodec &encoder = encoderNamed(choice.encoder);
    // A format still negative was not fixed by a profile above. This needs the encoder found
    // first, for its list of formats.
    if (choice.pixelFormat < 0) choice.pixelFormat = nearestFormat(encoder, sourceFormat);
    return choice;
}

}  // namespace pixamo::frames
