// What the movie tests read back from movies, through libav directly and
// apart from the command's own movie code, and the clips they make with
// the ffmpeg tool.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pixamo::movies::testing {

// Runs "ffmpeg -v error -y ARGUMENTS"; false when it fails.
bool runFfmpeg(const std::string &arguments);

struct StreamFacts {
    std::string type;  // "video", "audio", "subtitle", ...
    std::string codec, pixelFormat;
    int width = 0, height = 0;
    int timeBaseNum = 0, timeBaseDen = 0;
    int primaries = 0, transfer = 0, matrix = 0, range = 0;
    double rotation = 0.0;  // from the display matrix; 0 without one
    std::map<std::string, std::string> tags;
};

struct MovieFacts {
    std::vector<StreamFacts> streams;
    std::map<std::string, std::string> tags;
    const StreamFacts *first(const std::string &type) const;
};

MovieFacts probe(const std::string &path);

// The bytes of every packet of the streams of this type ("audio"), in file
// order, one after the other.
std::string packetBytes(const std::string &path, const std::string &type);
// The same packets one by one.
std::vector<std::string> packetsOf(const std::string &path, const std::string &type);

struct VideoFrame {
    int64_t pts = 0;  // in the video stream's time base
    // For RGB pixel formats of 8 bits: the codes, row after row.
    std::vector<uint16_t> red, green, blue;
    std::string pixelFormat;
    std::string bytes;  // every plane, row after row, without padding
};

struct Video {
    int timeBaseNum = 0, timeBaseDen = 0;
    std::vector<VideoFrame> frames;
    bool decodedCleanly = true;  // no decoding error on the way
};

// Every frame of the first video stream in presentation order.
Video decodeVideo(const std::string &path);

// A copy of the movie, packet for packet, whose video stream carries a
// display matrix rotating it by this many degrees; false when it fails.
bool remuxRotated(const std::string &from, const std::string &to, double degrees);

// Whether a pts in one time base is the same instant as one in another.
bool sameInstant(int64_t a, int aNum, int aDen, int64_t b, int bNum, int bDen);

}  // namespace pixamo::movies::testing
