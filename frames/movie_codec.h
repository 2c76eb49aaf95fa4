// The codec presets a movie output is encoded with: which libav encoder,
// which of its pixel formats and what --quality means for it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pixamo::frames {

// ffv1 (lossless), prores (prores_ks, --quality a profile), h264 (libx264,
// --quality its CRF), h265 (libx265, CRF), dnxhd (DNxHR, --quality a profile).
struct EncoderChoice {
    std::string encoder;                        // libav's name for it
    int pixelFormat = -1;                       // an AVPixelFormat
    std::map<std::string, std::string> options;  // the encoder's private options
};

// Throws std::invalid_argument naming --codec or --quality, e.g.
// "--quality: \"hq\" is not a CRF from 0 to 51 for h264".
void checkCodec(const std::string &codec, const std::optional<std::string> &quality);

// The encoder, the pixel format nearest the source's that it takes and its
// options. Throws std::invalid_argument as checkCodec does, or
// std::runtime_error when this libav has no such encoder.
EncoderChoice chooseEncoder(const std::string &codec, const std::optional<std::string> &quality,
                            int sourceFormat);

}  // namespace pixamo::frames
