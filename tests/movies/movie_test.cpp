// Movies in and out of pixamo apply: every frame filtered and written in
// order with its own timestamp, the audio and subtitles copied byte for
// byte, the tags kept; FFV1 RGB frames equal to the module's own pass over
// the decoded input; refusals before anything is written; an interrupt
// that leaves a finished, playable movie.
#include "masks/grow_mask.h"
#include "masks/mask_marks.h"
#include "tests/cli/cli_fixture.h"
#include "tests/movies/movie_probe.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace pixamo::movies::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::CommandResult;
using cli::testing::describe;
using cli::testing::RunningCommand;
using cli::testing::TempFolder;

constexpr int clipFrames = 50;  // 2 s at 25 frames a second
// A lavfi graph: a square of 16 x 16 moving right two pixels a frame over
// the background.
std::string movingSquare(const std::string &background, const std::string &colour) {
    return background + "[bg];color=" + colour + ":s=16x16[sq];[bg][sq]overlay=x=2*n:y=8:shortest=1";
}

class MovieTest : public ::testing::Test {
protected:
    std::string at(const std::string &name) const { return folder / name; }

    CommandResult pixamo(const std::vector<std::string> &args) const {
        return cli::testing::runCommand(args, folder.path().string());
    }

    void ffmpeg(const std::string &arguments) const {
        ASSERT_TRUE(runFfmpeg(arguments)) << arguments;
    }

    // 64 x 48 in FFV1 RGB (bgr0) with FLAC audio, a title and SRT subtitles
    // unless told otherwise.
    void makeRgbClip(const std::string &name, bool subtitles = true) const {
        std::ofstream(at("subs.srt")) << "1\n00:00:00,200 --> 00:00:01,000\nhello\n\n"
                                         "2\n00:00:01,200 --> 00:00:01,800\nagain\n";
        ffmpeg("-f lavfi -i \"" + movingSquare("testsrc2=s=64x48:r=25:d=2", "red") +
               ",format=bgr0\" -f lavfi -i \"sine=f=440:d=2:r=8000\" " +
               (subtitles ? "-i " + at("subs.srt") + " -map 0 -map 1 -map 2 -c:s srt " : "") +
               "-c:v ffv1 -c:a aac -metadata title=Clip " + at(name));
    }

    // White square on black, plus a green one that only luminance sees.
    void makeMatte(const std::string &name, const std::string &size = "64x48", const std::string &duration = "2") const {
        ffmpeg("-f lavfi -i \"" + movingSquare("color=black:s=" + size + ":r=25:d=" + duration, "white") +
               ",drawbox=x=40:y=30:w=8:h=8:t=fill:color=lime,format=bgr0\" -c:v ffv1 " + at(name));
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const std::string &name : folder.names())
            if (name.find("out") != std::string::npos || name.find(".tmp") != std::string::npos)
                names.push_back(name);
        return names;
    }

    TempFolder folder;
};

// The planes the host hands the plug-in for a decoded 8-bit RGB frame.
host::FramePlanes planesOf(const VideoFrame &frame, int width, int height, const std::vector<float> &mask) {
    host::FramePlanes planes(width, height);
    for (std::size_t i = 0; i < planes.pixelCount(); ++i) {
        planes.red[i] = static_cast<float>(frame.red[i]) / 255.0f;
        planes.green[i] = static_cast<float>(frame.green[i]) / 255.0f;
        planes.blue[i] = static_cast<float>(frame.blue[i]) / 255.0f;
        planes.alpha[i] = 1.0f;
    }
    planes.mask = mask;
    return planes;
}

std::vector<uint16_t> codesOf(const std::vector<float> &values) {
    std::vector<uint16_t> codes;
    for (float value : values)
        codes.push_back(static_cast<uint16_t>(std::clamp<long>(std::lround(static_cast<double>(value) * 255.0), 0, 255)));
    return codes;
}

std::vector<float> markedWhere(const VideoFrame &matte, bool redOnly) {
    std::vector<float> mask(matte.red.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = (matte.red[i] != 0 || (!redOnly && (matte.green[i] != 0 || matte.blue[i] != 0))) ? 1.0f : 0.0f;
    return mask;
}

void expectSameTimestamps(const Video &output, const Video &input, const std::vector<int> &frames) {
    ASSERT_EQ(output.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(sameInstant(output.frames[i].pts, output.timeBaseNum, output.timeBaseDen,
                                input.frames[frames[i]].pts, input.timeBaseNum, input.timeBaseDen))
            << "frame " << frames[i] << ": " << output.frames[i].pts << " against " << input.frames[frames[i]].pts;
}

std::vector<int> firstFrames(int count) {
    std::vector<int> frames(count);
    for (int i = 0; i < count; ++i) frames[i] = i;
    return frames;
}

// The H.264 clip in MP4 with AAC audio, as a camera or an editor writes it.
TEST_F(MovieTest, KeepsFramesTimestampsAudioRotationAndTags) {
    ffmpeg("-f lavfi -i \"" + movingSquare("testsrc2=s=64x48:r=25:d=2", "red") + "\" -f lavfi -i \"sine=f=440:d=2\" -c:v libx264 -pix_fmt yuv420p -color_primaries bt709 "
           "-color_trc bt709 -colorspace bt709 -c:a aac -metadata title=Interview -metadata artist=Crew " +
           at("plain.mp4"));
    ASSERT_TRUE(remuxRotated(at("plain.mp4"), at("interview.mp4"), 90.0));
    makeMatte("matte.mkv");
    ffmpeg("-i " + at("matte.mkv") + " -c:v libx264 " + at("face-matte.mp4"));

    // As the README has it.
    const CommandResult result = pixamo({"apply", "interview.mp4", "-o", "censored.mp4", "--mask", "face-matte.mp4",
                                         "--type", "average", "--size", "24", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"censored.mp4", "face-matte.mp4", "interview.mp4",
                                                        "matte.mkv", "plain.mp4"}));

    const MovieFacts in = probe(at("interview.mp4")), out = probe(at("censored.mp4"));
    ASSERT_NE(out.first("video"), nullptr);
    ASSERT_NE(out.first("audio"), nullptr);
    const StreamFacts &video = *out.first("video");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    EXPECT_EQ(video.rotation, in.first("video")->rotation);
    EXPECT_EQ(std::abs(video.rotation), 90.0);
    EXPECT_EQ(video.primaries, in.first("video")->primaries);
    EXPECT_EQ(video.transfer, in.first("video")->transfer);
    EXPECT_EQ(video.matrix, in.first("video")->matrix);
    EXPECT_EQ(video.range, in.first("video")->range);
    EXPECT_EQ(out.tags.at("title"), "Interview");
    EXPECT_EQ(out.tags.at("artist"), "Crew");
    EXPECT_EQ(packetBytes(at("censored.mp4"), "audio"), packetBytes(at("interview.mp4"), "audio"));

    const Video input = decodeVideo(at("interview.mp4")), output = decodeVideo(at("censored.mp4"));
    EXPECT_TRUE(output.decodedCleanly);
    ASSERT_EQ(input.frames.size(), static_cast<std::size_t>(clipFrames));
    expectSameTimestamps(output, input, firstFrames(clipFrames));
}

// Untouched pixels come back exactly, and every frame is what the module's
// own pass makes of the decoded input frame with that frame's mask, from
// each kind of mask source.
TEST_F(MovieTest, FfvOneRgbFramesEqualThePassBitForBit) {
    makeRgbClip("in.mkv");
    makeMatte("matte.mkv");
    ffmpeg("-i " + at("matte.mkv") + " -start_number 5 " + at("m.%04d.png"));
    ffmpeg("-i " + at("matte.mkv") + " -frames:v 1 " + at("still.png"));
    const Video input = decodeVideo(at("in.mkv")), matte = decodeVideo(at("matte.mkv"));
    ASSERT_EQ(input.frames.size(), static_cast<std::size_t>(clipFrames));
    ASSERT_EQ(matte.frames.size(), static_cast<std::size_t>(clipFrames));

    struct MaskCase {
        std::vector<std::string> args;
        std::function<std::vector<float>(int frame)> mask;
    };
    const std::vector<MaskCase> cases = {
        {{"--mask", "matte.mkv"}, [&](int frame) { return markedWhere(matte.frames[frame], false); }},
        {{"--mask", "matte.mkv", "--mask-from", "red"}, [&](int frame) { return markedWhere(matte.frames[frame], true); }},
        {{"--mask", "m.####.png", "--mask-first", "5"}, [&](int frame) { return markedWhere(matte.frames[frame], false); }},
        {{"--mask", "still.png"}, [&](int) { return markedWhere(matte.frames[0], false); }},
        // The mask steps of images: above the threshold (the white square,
        // not the green one), inverted, grown by a disk.
        {{"--mask", "matte.mkv", "--mask-threshold", "0.8", "--invert-mask", "--grow", "2"},
         [&](int frame) {
             const VideoFrame &codes = matte.frames[frame];
             masks::MaskMarks marks(64, 48);
             for (std::size_t i = 0; i < marks.marks.size(); ++i)
                 marks.marks[i] = !(codes.red[i] == 255 && codes.green[i] == 255 && codes.blue[i] == 255);
             masks::growMask(marks, 2);
             return marks.values();
         }},
    };
    for (const MaskCase &row : cases) {
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " " + row.args[2] + " " + row.args[3] : ""));
        std::vector<std::string> args = {"apply", "in.mkv", "-o", "out.mkv", "--type", "area", "--size", "6",
                                         "--progress", "none"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CommandResult result = pixamo(args);
        ASSERT_EQ(result.status, 0) << describe(result);

        const MovieFacts facts = probe(at("out.mkv"));
        const StreamFacts *video = facts.first("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codec, "ffv1");
        EXPECT_EQ(video->pixelFormat, "bgr0");
        EXPECT_EQ(packetBytes(at("out.mkv"), "audio"), packetBytes(at("in.mkv"), "audio"));
        EXPECT_EQ(packetBytes(at("out.mkv"), "subtitle"), packetBytes(at("in.mkv"), "subtitle"));
        EXPECT_EQ(facts.tags.at("title"), "Clip");

        const Video output = decodeVideo(at("out.mkv"));
        expectSameTimestamps(output, input, firstFrames(clipFrames));
        int changedFrames = 0;
        for (int frame = 0; frame < static_cast<int>(output.frames.size()); ++frame) {
            const host::FramePlanes expected =
                pixamo::testing::runPass(pixamo::testing::Settings{6, 1, 0, 0.0},
                                         planesOf(input.frames[frame], 64, 48, row.mask(frame)))
                    .output;
            ASSERT_EQ(output.frames[frame].red, codesOf(expected.red)) << "frame " << frame;
            ASSERT_EQ(output.frames[frame].green, codesOf(expected.green)) << "frame " << frame;
            ASSERT_EQ(output.frames[frame].blue, codesOf(expected.blue)) << "frame " << frame;
            changedFrames += output.frames[frame].red != input.frames[frame].red ||
                             output.frames[frame].green != input.frames[frame].green ||
                             output.frames[frame].blue != input.frames[frame].blue;
        }
        // The square leaves the frame half-way through.
        EXPECT_GE(changedFrames, clipFrames / 2);
        fs::remove(at("out.mkv"));
    }
}

std::string framePath(const std::string &prefix, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", frame);
    return prefix + "." + number + ".png";
}

// The codes of a frame's still, as the movie's decoded frames hold them.
void expectStillIs(const std::string &path, const VideoFrame &frame) {
    EXPECT_EQ(codesOf(cli::testing::readChannel(path, "R")), frame.red) << path;
    EXPECT_EQ(codesOf(cli::testing::readChannel(path, "G")), frame.green) << path;
    EXPECT_EQ(codesOf(cli::testing::readChannel(path, "B")), frame.blue) << path;
}

// Several masks, subtracted ones, threshold, inversion, growth and the hold
// mean for a movie what they mean for its frames as a still sequence: each
// movie frame equals the frame the command makes of the decoded stills
// with the mask movies decoded to stills too.
TEST_F(MovieTest, MaskExpressionsMeanWhatTheyMeanForTheDecodedStills) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    ffmpeg("-f lavfi -i \"color=black:s=64x48:r=25:d=2[bg];color=white:s=12x12[sq];[bg][sq]overlay=x=30:y=n:"
           "shortest=1,format=bgr0\" -c:v ffv1 " + at("second.mkv"));
    ffmpeg("-f lavfi -i \"color=black:s=64x48,drawbox=x=10:y=10:w=24:h=20:t=fill:color=white\" -frames:v 1 " +
           at("hole.png"));
    for (const char *movie : {"in", "matte", "second"})
        ffmpeg("-i " + at(std::string(movie) + ".mkv") + " -fps_mode passthrough -start_number 0 " +
               at(std::string(movie) + ".%04d.png"));
    const Video input = decodeVideo(at("in.mkv"));
    ASSERT_EQ(input.frames.size(), static_cast<std::size_t>(clipFrames));

    struct ExpressionCase {
        std::vector<std::string> movie, stills;  // the same masks as movies and as their stills
    };
    const std::vector<ExpressionCase> cases = {
        {{"--mask", "matte.mkv", "--mask", "second.####.png", "--subtract-mask", "hole.png"},
         {"--mask", "matte.####.png", "--mask", "second.####.png", "--subtract-mask", "hole.png"}},
        {{"--mask", "second.mkv", "--subtract-mask", "matte.mkv", "--mask-threshold", "0.8", "--invert-mask", "--grow", "2"},
         {"--mask", "second.####.png", "--subtract-mask", "matte.####.png", "--mask-threshold", "0.8", "--invert-mask",
          "--grow", "2"}},
        {{"--mask", "matte.mkv", "--mask-from", "red", "--subtract-mask", "second.mkv", "--hold", "3"},
         {"--mask", "matte.####.png", "--mask-from", "red", "--subtract-mask", "second.####.png", "--hold", "3"}},
        {{"--mask", "hole.png", "--mask", "second.mkv", "--hold", "60", "--require-mask"},
         {"--mask", "hole.png", "--mask", "second.####.png", "--hold", "60", "--require-mask"}},
    };
    for (const ExpressionCase &row : cases) {
        std::string shown;
        for (const std::string &arg : row.movie) shown += arg + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> movieArgs = {"apply", "in.mkv", "-o", "out.mkv", "--type", "area", "--size", "5",
                                              "--progress", "none"};
        movieArgs.insert(movieArgs.end(), row.movie.begin(), row.movie.end());
        std::vector<std::string> stillArgs = {"apply", "in.####.png", "-o", "seq.####.png", "--type", "area",
                                              "--size", "5", "--progress", "none"};
        stillArgs.insert(stillArgs.end(), row.stills.begin(), row.stills.end());
        const CommandResult movie = pixamo(movieArgs), stills = pixamo(stillArgs);
        ASSERT_EQ(movie.status, 0) << describe(movie);
        ASSERT_EQ(stills.status, 0) << describe(stills);

        const Video output = decodeVideo(at("out.mkv"));
        ASSERT_EQ(output.frames.size(), static_cast<std::size_t>(clipFrames));
        int changedFrames = 0;
        for (int frame = 0; frame < clipFrames; ++frame) {
            expectStillIs(at(framePath("seq", frame)), output.frames[frame]);
            changedFrames += output.frames[frame].red != input.frames[frame].red;
        }
        EXPECT_GE(changedFrames, clipFrames / 2);
        fs::remove(at("out.mkv"));
    }
}

// A frame is marked where any frame of the movie within the hold is; the
// frames outside the movie do not exist, and frames left out by --frames
// still lend their masks.
TEST_F(MovieTest, HoldUnitesTheNeighbouringFramesMasks) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    const Video input = decodeVideo(at("in.mkv")), matte = decodeVideo(at("matte.mkv"));
    const std::vector<int> frames = {0, 1, 20, 31, 48, 49};
    const CommandResult result = pixamo({"apply", "in.mkv", "-o", "out.mkv", "--mask", "matte.mkv", "--mask-from",
                                         "red", "--hold", "2", "--frames", "0,1,20,31,48,49", "--size", "4",
                                         "--threads", "3", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    const Video output = decodeVideo(at("out.mkv"));
    ASSERT_EQ(output.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int frame = frames[i];
        std::vector<float> held(64 * 48, 0.0f);
        for (int near = std::max(frame - 2, 0); near <= std::min(frame + 2, clipFrames - 1); ++near) {
            const std::vector<float> own = markedWhere(matte.frames[near], true);
            for (std::size_t p = 0; p < held.size(); ++p) held[p] = std::max(held[p], own[p]);
        }
        const host::FramePlanes expected =
            pixamo::testing::runPass(pixamo::testing::Settings{4, 0, 0, 0.0},
                                     planesOf(input.frames[frame], 64, 48, held))
                .output;
        EXPECT_EQ(output.frames[i].red, codesOf(expected.red)) << "frame " << frame;
        EXPECT_EQ(output.frames[i].blue, codesOf(expected.blue)) << "frame " << frame;
    }
}

// The red square leaves the frame half-way: from then on its mask marks
// nothing. A movie cannot leave the frame out, so it is not written; a
// still sequence is written but for the failed frames, as an image
// sequence is.
TEST_F(MovieTest, RequireMaskFailsTheFramesThatMarkNothing) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    const Video matte = decodeVideo(at("matte.mkv"));
    int empty = 0;  // the first frame whose mask marks nothing
    while (empty < clipFrames && markedWhere(matte.frames[empty], true) != std::vector<float>(64 * 48, 0.0f)) ++empty;
    ASSERT_GT(empty, 4);
    ASSERT_LT(empty, clipFrames - 4);
    const std::vector<std::string> required = {"--mask", "matte.mkv", "--mask-from", "red", "--require-mask",
                                               "--progress", "none"};
    std::vector<std::string> toMovie = {"apply", "in.mkv", "-o", "out.mkv"};
    toMovie.insert(toMovie.end(), required.begin(), required.end());
    const CommandResult movie = pixamo(toMovie);
    EXPECT_EQ(movie.status, 1) << describe(movie);
    EXPECT_EQ(movie.errorLines(), std::vector<std::string>{"pixamo: in.mkv: frame " + std::to_string(empty) +
                                                           ": the mask marks no pixel (--require-mask)"});
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    std::vector<std::string> toStills = {"apply", "in.mkv", "-o", "out.####.png", "--frames",
                                         std::to_string(empty - 4) + "-" + std::to_string(empty + 3)};
    toStills.insert(toStills.end(), required.begin(), required.end());
    const CommandResult stills = pixamo(toStills);
    EXPECT_EQ(stills.status, 1) << describe(stills);
    std::vector<std::string> lines, written;
    std::string failed;
    for (int frame = empty; frame < empty + 4; ++frame) {
        lines.push_back("pixamo: in.mkv: frame " + std::to_string(frame) +
                        ": the mask marks no pixel (--require-mask)");
        failed += (failed.empty() ? "" : ", ") + std::to_string(frame);
        written.push_back(framePath("out", frame - 4));
    }
    lines.push_back("pixamo: 4 of 8 frames failed: " + failed);
    EXPECT_EQ(stills.errorLines(), lines);
    EXPECT_EQ(leftovers(), written);
}

// One run writes the movie and its stills: the same filtered frames, with
// the frames' numbers; with FFV1 RGB the stills equal the movie's decoded
// frames bit for bit.
TEST_F(MovieTest, OneRunWritesTheMovieAndItsStills) {
    makeRgbClip("in.mkv");
    makeMatte("matte.mkv");
    const CommandResult result = pixamo({"apply", "in.mkv", "-o", "out.####.png", "-o", "out.mkv", "--mask",
                                         "matte.mkv", "--frames", "5-9,40", "--size", "3", "--progress", "lines"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.err.find("6 frames written to out.mkv and out.####.png in "), std::string::npos) << result.err;
    const std::vector<int> frames = {5, 6, 7, 8, 9, 40};
    std::vector<std::string> expected;
    for (int frame : frames) expected.push_back(framePath("out", frame));
    expected.push_back("out.mkv");
    EXPECT_EQ(leftovers(), expected);

    const Video input = decodeVideo(at("in.mkv")), output = decodeVideo(at("out.mkv"));
    expectSameTimestamps(output, input, frames);
    EXPECT_EQ(packetBytes(at("out.mkv"), "audio"), packetBytes(at("in.mkv"), "audio"));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        expectStillIs(at(framePath("out", frames[i])), output.frames[i]);
        EXPECT_NE(output.frames[i].red, input.frames[frames[i]].red) << "frame " << frames[i];
    }
}

// Through float RGB and back in the format's own matrix and range: with
// nothing marked, every code of a lossless movie comes back as it was, in
// Y'CbCr (subsampled or not), RGB, grey, with alpha, from 8 to 16 bits.
TEST_F(MovieTest, UnmarkedFramesComeBackCodeForCode) {
    ffmpeg("-f lavfi -i \"color=black:s=64x48\" -frames:v 1 " + at("black.png"));
    for (const char *format : {"yuv420p", "yuv422p10le", "yuv420p12le", "yuv444p", "yuva420p", "gbrp10le",
                               "gbrp16le", "bgra", "bgr0", "gray", "gray16le"}) {
        SCOPED_TRACE(format);
        ffmpeg("-f lavfi -i \"testsrc2=s=64x48:r=25:d=0.4,format=" + std::string(format) + "\" -c:v ffv1 -level 3 " +
               at("in.mkv"));
        const CommandResult result = pixamo({"apply", "in.mkv", "-o", "out.mkv", "--mask", "black.png", "--progress", "none"});
        ASSERT_EQ(result.status, 0) << describe(result);
        const Video input = decodeVideo(at("in.mkv")), output = decodeVideo(at("out.mkv"));
        EXPECT_TRUE(output.decodedCleanly);
        ASSERT_EQ(output.frames.size(), input.frames.size());
        for (std::size_t i = 0; i < input.frames.size(); ++i) {
            EXPECT_EQ(output.frames[i].pixelFormat, format);
            EXPECT_TRUE(output.frames[i].bytes == input.frames[i].bytes) << "frame " << i;
        }
    }
}

// A still sequence numbered by frame from 0: each still is the pass over
// its decoded frame, and --skip-existing runs only the missing ones.
TEST_F(MovieTest, StillSequenceFromAMovie) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    const Video input = decodeVideo(at("in.mkv")), matte = decodeVideo(at("matte.mkv"));
    const CommandResult result = pixamo({"apply", "in.mkv", "-o", "out.####.png", "--mask", "matte.mkv",
                                         "--frames", "3-7", "--size", "4", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame = 3; frame <= 7; ++frame) {
        const std::string path = at("out.000" + std::to_string(frame) + ".png");
        const host::FramePlanes expected =
            pixamo::testing::runPass(pixamo::testing::Settings{4, 0, 0, 0.0},
                                     planesOf(input.frames[frame], 64, 48, markedWhere(matte.frames[frame], false)))
                .output;
        EXPECT_EQ(codesOf(cli::testing::readChannel(path, "R")), codesOf(expected.red)) << path;
        EXPECT_EQ(codesOf(cli::testing::readChannel(path, "B")), codesOf(expected.blue)) << path;
    }
    EXPECT_EQ(leftovers().size(), 5u);
    fs::remove(at("out.0005.png"));
    const CommandResult rerun = pixamo({"apply", "in.mkv", "-o", "out.####.png", "--mask", "matte.mkv",
                                        "--frames", "3-7", "--size", "4", "--skip-existing", "--progress", "lines"});
    ASSERT_EQ(rerun.status, 0) << describe(rerun);
    EXPECT_TRUE(fs::exists(at("out.0005.png")));
    EXPECT_NE(rerun.err.find("1 frame written to out.####.png in "), std::string::npos) << rerun.err;
    EXPECT_NE(rerun.err.find(", 4 skipped"), std::string::npos) << rerun.err;
}

// --frames picks frames by their number from 0; the others are left out
// and the ones kept keep their timestamps.
TEST_F(MovieTest, FramesSelectsByNumberFromZero) {
    makeRgbClip("in.mkv");
    makeMatte("matte.mkv");
    const CommandResult result =
        pixamo({"apply", "in.mkv", "-o", "out.mkv", "--mask", "matte.mkv", "--frames", "10-19,30", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    std::vector<int> frames = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30};
    expectSameTimestamps(decodeVideo(at("out.mkv")), decodeVideo(at("in.mkv")), frames);
}

// A stream copy cut from an MP4 starts at the key frame before the cut,
// and its edit list leaves the frames before the cut out: fewer frames are
// decoded than there are packets. The frames are the decoded ones, for
// --frames and for the masks, which have as many.
TEST_F(MovieTest, FramesAreTheDecodedOnesNotThePackets) {
    ffmpeg("-f lavfi -i \"testsrc2=s=64x48:r=25:d=2\" -c:v libx264 -g 25 -bf 2 " + at("whole.mp4"));
    ffmpeg("-ss 0.6 -i " + at("whole.mp4") + " -t 1 -c copy " + at("cut.mp4"));
    const std::size_t frames = decodeVideo(at("cut.mp4")).frames.size();
    ASSERT_LT(frames, packetsOf(at("cut.mp4"), "video").size());
    makeMatte("matte.mkv");
    ffmpeg("-i " + at("matte.mkv") + " -frames:v " + std::to_string(frames) + " -c:v ffv1 " + at("cut-matte.mkv"));
    ffmpeg("-i " + at("cut-matte.mkv") + " -start_number 0 " + at("m.%04d.png"));
    const std::string last = std::to_string(frames - 1);
    std::ofstream(at("out.mkv")) << "an earlier output";

    struct CountCase {
        std::vector<std::string> args;
        int status;
        std::string line;  // the one line of a refusal
    };
    const std::vector<CountCase> cases = {
        {{"--mask", "cut-matte.mkv"}, 0, ""},
        {{"--mask", "m.####.png"}, 0, ""},
        {{"--mask", "matte.mkv"}, 1,
         "pixamo: matte.mkv: the mask movie has 50 frames, the input has " + std::to_string(frames)},
        {{"--mask", "m.0000.png", "--frames", std::to_string(frames) + "-40"}, 1,
         "pixamo: cut.mp4: no frame of --frames " + std::to_string(frames) + "-40 is in the movie (frames 0-" + last +
             ")"},
    };
    for (const CountCase &row : cases) {
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " " + row.args[3] : ""));
        std::vector<std::string> args = {"apply", "cut.mp4", "-o", "out.mkv", "--progress", "none"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CommandResult result = pixamo(args);
        EXPECT_EQ(result.status, row.status) << describe(result);
        if (row.status != 0) {
            EXPECT_EQ(result.errorLines(), std::vector<std::string>{row.line});
            std::ifstream earlier(at("out.mkv"));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier output");
            continue;
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(decodeVideo(at("out.mkv")).frames.size(), frames);
        std::ofstream(at("out.mkv")) << "an earlier output";
    }
}

TEST_F(MovieTest, EachPresetWritesItsCodecAndCopiesTheAudio) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    ffmpeg("-f lavfi -i \"testsrc2=s=256x128:r=25:d=0.2\" -f lavfi -i \"sine=d=0.2:r=48000\" -c:v ffv1 -c:a pcm_s16le " +
           at("wide.mkv"));
    ffmpeg("-f lavfi -i \"color=white:s=256x128\" -frames:v 1 " + at("wide-matte.png"));
    struct PresetCase {
        std::string input, mask, output, codec, quality, expectedCodec;
        int frames;
    };
    const std::vector<PresetCase> cases = {
        {"in.mkv", "matte.mkv", "out.mkv", "", "", "ffv1", clipFrames},
        {"in.mkv", "matte.mkv", "out.mov", "", "", "prores", clipFrames},
        {"in.mkv", "matte.mkv", "out.mov", "prores", "lt", "prores", clipFrames},
        {"in.mkv", "matte.mkv", "out.mp4", "", "", "h264", clipFrames},
        {"in.mkv", "matte.mkv", "out.mp4", "h264", "30", "h264", clipFrames},
        {"in.mkv", "matte.mkv", "out.mkv", "h265", "", "hevc", clipFrames},
        {"wide.mkv", "wide-matte.png", "out.mov", "dnxhd", "", "dnxhd", 5},
        {"wide.mkv", "wide-matte.png", "out.mkv", "dnxhd", "sq", "dnxhd", 5},
    };
    for (const PresetCase &row : cases) {
        SCOPED_TRACE(row.output + " " + row.codec + " " + row.quality);
        std::vector<std::string> args = {"apply", row.input, "-o", row.output, "--mask", row.mask, "--progress", "none"};
        if (!row.codec.empty()) args.insert(args.end(), {"--codec", row.codec});
        if (!row.quality.empty()) args.insert(args.end(), {"--quality", row.quality});
        const CommandResult result = pixamo(args);
        ASSERT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.err, "");
        const MovieFacts facts = probe(at(row.output));
        ASSERT_NE(facts.first("video"), nullptr);
        EXPECT_EQ(facts.first("video")->codec, row.expectedCodec);
        const Video output = decodeVideo(at(row.output));
        EXPECT_TRUE(output.decodedCleanly);
        EXPECT_EQ(output.frames.size(), static_cast<std::size_t>(row.frames));
        EXPECT_EQ(packetBytes(at(row.output), "audio"), packetBytes(at(row.input), "audio"));
        fs::remove(at(row.output));
    }
}

// Every preset's stream carries the tags, whether its encoder takes them
// from the stream or from each frame; an RGB input coded as Y'CbCr says
// which matrix and range it was coded with.
TEST_F(MovieTest, EveryPresetTagsItsColour) {
    ffmpeg("-f lavfi -i \"testsrc2=s=256x128:r=25:d=0.2\" -c:v libx264 -pix_fmt yuv420p -color_primaries bt2020 "
           "-color_trc smpte2084 -colorspace bt2020nc -color_range pc " + at("tagged.mp4"));
    ffmpeg("-f lavfi -i \"testsrc2=s=256x128:r=25:d=0.2,format=bgr0\" -c:v ffv1 " + at("rgb.mkv"));
    ffmpeg("-f lavfi -i \"color=black:s=256x128\" -frames:v 1 " + at("black.png"));
    constexpr int bt2020 = 9, pq = 16, bt2020nc = 9, bt709 = 1, unspecified = 2, limited = 1, full = 2;
    struct TagCase {
        std::string input, output, codec;
        int primaries, transfer, matrix, range;
    };
    const std::vector<TagCase> cases = {
        {"tagged.mp4", "out.mkv", "", bt2020, pq, bt2020nc, full},
        {"tagged.mp4", "out.mov", "", bt2020, pq, bt2020nc, limited},  // ProRes has no full range
        {"tagged.mp4", "out.mp4", "", bt2020, pq, bt2020nc, full},
        {"tagged.mp4", "out.mkv", "h265", bt2020, pq, bt2020nc, full},
        {"tagged.mp4", "out.mov", "dnxhd", bt2020, pq, bt2020nc, full},
        {"rgb.mkv", "out.mov", "", unspecified, unspecified, bt709, limited},
        {"rgb.mkv", "out.mp4", "", unspecified, unspecified, bt709, limited},
    };
    for (const TagCase &row : cases) {
        SCOPED_TRACE(row.input + " to " + row.output + " " + row.codec);
        std::vector<std::string> args = {"apply", row.input, "-o", row.output, "--mask", "black.png",
                                         "--progress", "none"};
        if (!row.codec.empty()) args.insert(args.end(), {"--codec", row.codec});
        const CommandResult result = pixamo(args);
        ASSERT_EQ(result.status, 0) << describe(result);
        const MovieFacts facts = probe(at(row.output));
        ASSERT_NE(facts.first("video"), nullptr);
        const StreamFacts &video = *facts.first("video");
        EXPECT_EQ(video.primaries, row.primaries);
        EXPECT_EQ(video.transfer, row.transfer);
        EXPECT_EQ(video.matrix, row.matrix);
        EXPECT_EQ(video.range, row.range);
        fs::remove(at(row.output));
    }
}

// MXF counts frames, not time: a constant-rate input of another time base
// goes in with every frame in its place; a frame rate MXF has no place for,
// or frames that do not follow one another, are refused with why.
TEST_F(MovieTest, MxfTakesConstantRateVideoAndSaysWhyNot) {
    const std::string frames = "testsrc2=s=256x128:d=1:r=";
    ffmpeg("-f lavfi -i \"" + frames + "25\" -f lavfi -i \"sine=d=1:r=48000\" -c:v ffv1 -c:a pcm_s16le " +
           at("steady.mkv"));
    ffmpeg("-f lavfi -i \"" + frames + "12\" -c:v ffv1 " + at("twelve.mkv"));
    ffmpeg("-f lavfi -i \"" + frames + "25,settb=1/1000,setpts='N*40+gt(N,10)*20'\" -fps_mode passthrough -c:v ffv1 " +
           at("uneven.mkv"));
    ffmpeg("-f lavfi -i \"color=black:s=256x128\" -frames:v 1 " + at("black.png"));
    struct MxfCase {
        std::string input, codec;
        std::vector<std::string> more;
        int status;
        std::string start, end;  // of the one line of a refusal, whose middle is libav's
    };
    const std::vector<MxfCase> cases = {
        {"steady.mkv", "dnxhd", {}, 0, "", ""},
        {"steady.mkv", "dnxhd", {"--frames", "0-3,5"}, 1,
         "pixamo: out.mxf: a .mxf file holds one frame every 1/25 s without gaps, and the frame at 0.200 s does not "
         "follow the one before: the input's frame rate varies, or --frames leaves frames out between; write .mov or "
         ".mkv instead",
         ""},
        {"uneven.mkv", "dnxhd", {}, 1,
         "pixamo: out.mxf: a .mxf file holds one frame every 1/50 s without gaps, and the frame at 0.040 s does not "
         "follow the one before",
         ""},
        {"twelve.mkv", "dnxhd", {}, 1, "pixamo: out.mxf: cannot write the header (Invalid argument",
         "); a .mxf file takes a standard frame rate, and the input's video is 12 frames a second"},
    };
    for (const MxfCase &row : cases) {
        SCOPED_TRACE(row.input + " " + row.codec + (row.more.empty() ? "" : " " + row.more[1]));
        std::vector<std::string> args = {"apply", row.input, "-o", "out.mxf", "--mask", "black.png", "--codec",
                                         row.codec, "--progress", "none"};
        args.insert(args.end(), row.more.begin(), row.more.end());
        const CommandResult result = pixamo(args);
        EXPECT_EQ(result.status, row.status) << describe(result);
        if (row.status != 0) {
            ASSERT_EQ(result.errorLines().size(), 1u) << describe(result);
            const std::string line = result.errorLines().front();
            EXPECT_EQ(line.substr(0, row.start.size()), row.start);
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), row.end.size())), row.end);
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
            continue;
        }
        const Video input = decodeVideo(at(row.input)), output = decodeVideo(at("out.mxf"));
        EXPECT_TRUE(output.decodedCleanly);
        ASSERT_EQ(output.frames.size(), input.frames.size());
        expectSameTimestamps(output, input, firstFrames(static_cast<int>(input.frames.size())));
        fs::remove(at("out.mxf"));
    }
}

// Refused with one line before anything is written.
TEST_F(MovieTest, RefusalsSayWhatIsWrongAndWriteNothing) {
    makeRgbClip("in.mkv");
    makeMatte("matte.mkv");
    makeMatte("short.mkv", "64x48", "1");
    makeMatte("small.mkv", "32x24");
    ffmpeg("-i " + at("matte.mkv") + " -start_number 5 " + at("m.%04d.png"));
    ffmpeg("-f lavfi -i \"testsrc2=s=64x48:r=25:d=2\" -c:v libx264 " + at("whole.mp4"));
    {
        std::ofstream(at("bad.mp4")) << std::string(4096, 'x');
        std::ifstream whole(at("whole.mp4"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        std::ofstream(at("cut.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    ffmpeg("-f lavfi -i \"color=white:s=64x48\" -frames:v 1 " + at("still.png"));
    ffmpeg("-f lavfi -i \"testsrc=s=65x49:r=25:d=0.2\" -pix_fmt yuv420p -c:v ffv1 " + at("odd.mkv"));
    ffmpeg("-f lavfi -i \"color=white:s=65x49,format=rgb24\" -frames:v 1 " + at("odd.png"));
    ffmpeg("-f lavfi -i \"testsrc2=s=64x48:r=25:d=1,settb=1/1000,setpts='N*40-eq(N,5)*40'\" -fps_mode passthrough "
           "-c:v ffv1 " + at("repeated.mkv"));
    // Other names of the input and of a mask, where --keep-partial would
    // keep the partial movies of x.mkv and face.mkv.
    fs::create_hard_link(at("in.mkv"), at("x.partial.mkv"));
    fs::create_hard_link(at("matte.mkv"), at("face.partial.mkv"));
    struct RefusalCase {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    const auto with = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"apply", "in.mkv", "-o", "out.mkv", "--progress", "none"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<RefusalCase> cases = {
        {with({"--mask", "short.mkv"}), 1, "pixamo: short.mkv: the mask movie has 25 frames, the input has 50"},
        {with({"--mask", "small.mkv"}), 1, "pixamo: small.mkv: the mask movie is 32x24, the input is 64x48"},
        {with({"--mask", "bad.mp4"}), 1,
         "pixamo: bad.mp4: not a movie libav can read (Invalid data found when processing input)"},
        {{"apply", "bad.mp4", "-o", "out.mkv", "--mask", "matte.mkv"}, 1,
         "pixamo: bad.mp4: not a movie libav can read (Invalid data found when processing input)"},
        {{"apply", "cut.mp4", "-o", "out.mkv", "--mask", "matte.mkv"}, 1,
         "pixamo: cut.mp4: not a movie libav can read (Invalid data found when processing input)"},
        {{"apply", "gone.mp4", "-o", "out.mkv", "--mask", "matte.mkv"}, 1, "pixamo: gone.mp4: no such file"},
        {with({"--mask", "m.####.png"}), 1, "pixamo: m.0000.png: no such file (the mask of frame 0)"},
        // Every source of the expression is checked, the held neighbours' too.
        {with({"--mask", "matte.mkv", "--subtract-mask", "short.mkv"}), 1,
         "pixamo: short.mkv: the mask movie has 25 frames, the input has 50"},
        {with({"--mask", "still.png", "--mask", "small.mkv"}), 1,
         "pixamo: small.mkv: the mask movie is 32x24, the input is 64x48"},
        {with({"--mask", "matte.mkv", "--mask", "m.####.png", "--mask-first", "6", "--frames", "48", "--hold", "1"}),
         1, "pixamo: m.0055.png: no such file (the mask of frame 49)"},
        {with({"--mask", "matte.mkv", "-o", "out.####.png", "--mask", "out.####.png"}), 2,
         "pixamo: out.####.png: the output would overwrite its mask"},
        // A still is compared with each mask image by the file it names:
        // m.0010.png is the mask of frame 5 here.
        {{"apply", "in.mkv", "-o", "m.%04d.png", "--mask", "m.####.png", "--mask-first", "5", "--frames", "10"}, 2,
         "pixamo: m.0010.png: the still of frame 10 would overwrite the mask m.0010.png"},
        {{"apply", "in.mkv", "-o", "m.####.png", "--mask", "m.0020.png", "--frames", "18-22"}, 2,
         "pixamo: m.0020.png: the still of frame 20 would overwrite the mask m.0020.png"},
        {{"apply", "in.mkv", "-o", "x.mkv", "--mask", "matte.mkv", "--keep-partial"}, 2,
         "pixamo: x.partial.mkv: the partial movie --keep-partial keeps would overwrite the input in.mkv"},
        {{"apply", "in.mkv", "-o", "face.mkv", "--mask", "still.png", "--subtract-mask", "matte.mkv", "--keep-partial"},
         2, "pixamo: face.partial.mkv: the partial movie --keep-partial keeps would overwrite the mask matte.mkv"},
        {with({"--mask", "matte.mkv", "--mask-from", "alpha"}), 1,
         "pixamo: matte.mkv: no alpha channel for the mask; its pixel format is bgr0"},
        {with({"--mask", "matte.mkv", "--mask-from", "channel:Z"}), 2,
         "pixamo: --mask-from: a mask movie has no channel \"Z\"; use luminance, alpha or red"},
        {with({"--mask", "still.png", "--mask-first", "3"}), 2,
         "pixamo: --mask-first needs a frame pattern (#### or %04d) in --mask"},
        {with({}), 2,
         "pixamo: in.mkv: a movie has no mask channel; give --mask FILE (a matte movie, an image sequence or a "
         "still)"},
        {with({"--mask", "matte.mkv", "--codec", "vp9"}), 2,
         "pixamo: --codec: \"vp9\" is not ffv1, prores, h264, h265 or dnxhd"},
        {with({"--mask", "matte.mkv", "--codec", "h264", "--quality", "60"}), 2,
         "pixamo: --quality: \"60\" is not a CRF from 0 to 51 for h264"},
        {with({"--mask", "matte.mkv", "--quality", "3"}), 2, "pixamo: --quality: ffv1 is lossless and takes no quality"},
        {with({"--mask", "matte.mkv", "--codec", "prores", "--quality", "ultra"}), 2,
         "pixamo: --quality: \"ultra\" is not proxy|lt|standard|hq|4444|4444xq or 0-5 for prores"},
        {with({"--mask", "matte.mkv", "--frames", "100-200"}), 1,
         "pixamo: in.mkv: no frame of --frames 100-200 is in the movie (frames 0-49)"},
        {with({"--mask", "matte.mkv", "--mask-channel", "A"}), 2,
         "pixamo: --mask-channel: a movie has no channels; give --mask FILE"},
        {{"apply", "in.mkv", "-o", "out.webm", "--mask", "matte.mkv"}, 2,
         "pixamo: out.webm: no codec is the default for this kind of file; choose --codec ffv1, prores, h264, h265 "
         "or dnxhd"},
        {{"apply", "in.mkv", "-o", "out.png", "--mask", "matte.mkv"}, 2,
         "pixamo: out.png: a movie's frames go to a movie file (.mp4, .mov, .mkv, ...) or a frame pattern "
         "(out.####.png)"},
        {{"apply", "in.mkv", "-o", "out.####.png", "--mask", "matte.mkv", "--codec", "h264"}, 2,
         "pixamo: --codec needs a movie output"},
        // Each task of a farm job would run with --chunk and be refused.
        {{"submit", "slurm", "in.mkv", "-o", "out.mkv", "--mask", "matte.mkv", "--frames", "0-11", "--chunk-size",
          "4", "--dry-run"},
         2, "pixamo: --chunk: a movie is one output and is not cut into chunks; --frames chooses its frames"},
        {{"submit", "slurm", "in.mkv", "-o", "out.####.png", "--mask", "matte.mkv", "--frames", "0-11",
          "--chunk-size", "4", "--dry-run"},
         2, "pixamo: --chunk: a movie is one output and is not cut into chunks; --frames chooses its frames"},
        {{"apply", "still.png", "-o", "out.mkv"}, 2, "pixamo: out.mkv: a movie output needs a movie input"},
        {{"apply", "still.png", "-o", "out.png", "--codec", "h264"}, 2, "pixamo: --codec needs a movie output"},
        {{"apply", "in.mkv", "-o", "out.mov", "--mask", "matte.mkv", "--codec", "dnxhd"}, 1,
         "pixamo: out.mov: dnxhd needs frames of at least 256x120; the input's are 64x48"},
        // The encoder's and the muxer's reasons are only in their logs.
        {{"apply", "odd.mkv", "-o", "out.mp4", "--mask", "odd.png", "--codec", "h265", "--progress", "none"}, 1,
         "pixamo: out.mp4: the h265 encoder refuses 65x49 yuv420p (Invalid data found when processing input); "
         "yuv420p needs a width and height divisible by 2"},
        {{"apply", "repeated.mkv", "-o", "out.mp4", "--mask", "still.png", "--progress", "none"}, 1,
         "pixamo: out.mp4: the frame at 0.160 s comes no later than the one before, and a .mp4 file needs every "
         "frame later than the last; write .mkv instead"},
        {{"apply", "in.mkv", "-o", "out.mp4", "--mask", "matte.mkv"}, 1,
         "pixamo: out.mp4: a .mp4 file cannot hold the input's subrip subtitles (stream 2); choose another "
         "container"},
    };
    for (const RefusalCase &row : cases) {
        std::string shown;
        for (const std::string &arg : row.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const CommandResult result = pixamo(row.args);
        EXPECT_EQ(result.status, row.status) << describe(result);
        EXPECT_EQ(result.errorLines(), std::vector<std::string>{row.line}) << describe(result);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// A write past the file-size limit fails the run, as a full disk would,
// and leaves no temporary file; the temporary movie of a run killed while
// writing is removed by the next run that writes beside it.
TEST_F(MovieTest, AFailedOrKilledWriteLeavesNoTemporaryMovie) {
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    const std::vector<std::string> args = {"apply", "in.mkv", "-o", "out.mkv", "--mask", "matte.mkv",
                                           "--progress", "none"};
    const CommandResult limited =
        cli::testing::runCommand(args, folder.path().string(), cli::testing::underFileSizeLimit(16 * 1024));
    EXPECT_EQ(limited.status, 1) << describe(limited);
    EXPECT_EQ(limited.errorLines(), std::vector<std::string>{"pixamo: out.mkv: cannot write: File too large"});
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    ffmpeg("-f lavfi -i \"testsrc2=s=320x240:r=50:d=30\" -c:v ffv1 " + at("long.mkv"));
    ffmpeg("-f lavfi -i \"color=white:s=320x240\" -frames:v 1 " + at("all.png"));
    {
        RunningCommand killed({"apply", "long.mkv", "-o", "out.mkv", "--mask", "all.png", "--progress", "none"},
                              folder.path().string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (leftovers().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
    }
    ASSERT_EQ(leftovers().size(), 1u);
    const CommandResult next = pixamo(args);
    ASSERT_EQ(next.status, 0) << describe(next);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"out.mkv"});
}

bool ended(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::vector<std::string> tempFiles(const TempFolder &folder) {
    std::vector<std::string> names;
    for (const std::string &name : folder.names())
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    return names;
}

// A movie run whose threads cannot all be started (a limit on processes,
// say) ends with an error before any frame is read, and leaves no output,
// whichever of its reader and two workers is refused.
TEST_F(MovieTest, ARefusedThreadEndsTheRunAndWritesNothing) {
#if PIXAMO_SANITIZED
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#else
    makeRgbClip("in.mkv", false);
    makeMatte("matte.mkv");
    const std::vector<std::string> args = {"apply", "in.mkv", "-o", "out.mkv", "--mask", "matte.mkv",
                                           "--threads", "2", "--progress", "none"};
    for (int refused = 1; refused <= 3; ++refused) {
        const CommandResult result =
            cli::testing::runCommand(args, folder.path().string(), cli::testing::withThreadRefused(refused));
        EXPECT_EQ(result.status, 1) << describe(result);
        EXPECT_EQ(result.errorLines(),
                  std::vector<std::string>{"pixamo: could not start the run's threads: " + std::to_string(refused - 1) +
                                           " of 3 started (Resource temporarily unavailable); try fewer threads"});
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "thread " << refused << " refused";
    }
    const CommandResult whole = pixamo(args);
    EXPECT_EQ(whole.status, 0) << describe(whole);
#endif
}

// SIGINT finishes the frames read, then the movie: with --keep-partial it
// stays beside the output, playable; the output path is never given a
// partial movie, so an earlier complete one stays as it was. Stills
// written beside the movie are whole, one for each frame of the partial
// movie and none more.
TEST_F(MovieTest, InterruptFinishesAPlayableMovieBesideTheOutput) {
    constexpr int longFrames = 1500;
    ffmpeg("-f lavfi -i \"testsrc2=s=320x240:r=50:d=30\" -f lavfi -i \"sine=d=30\" -c:v ffv1 -c:a flac " +
           at("long.mkv"));
    ffmpeg("-f lavfi -i \"color=white:s=320x240\" -frames:v 1 " + at("all.png"));
    std::ofstream(at("out.mkv")) << "an earlier output";
    struct InterruptCase {
        bool keep, stills, earlierPartial;
    };
    for (const auto &[keep, stills, earlierPartial] :
         {InterruptCase{true, false, false}, InterruptCase{false, false, false}, InterruptCase{true, true, false},
          InterruptCase{true, false, true}}) {
        SCOPED_TRACE(std::string(keep ? "--keep-partial" : "without --keep-partial") + (stills ? " and stills" : "") +
                     (earlierPartial ? " beside an earlier partial movie" : ""));
        if (earlierPartial) std::ofstream(at("out.partial.mkv")) << "an earlier partial movie";
        std::vector<std::string> args = {"apply", "long.mkv", "-o", "out.mkv", "--mask", "all.png", "--type", "area",
                                         "--size", "2", "--threads", "1", "--progress", "none"};
        if (keep) args.push_back("--keep-partial");
        if (stills) args.insert(args.end(), {"-o", "out.####.png"});
        RunningCommand running(args, folder.path().string());
        // Interrupted once frames are being written into the temporary movie.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto writing = [&] {
            for (const std::string &name : tempFiles(folder))
                if (fs::file_size(at(name)) > 200'000) return true;
            return false;
        };
        while (!writing() && !ended(running.pid()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(running.pid(), SIGINT);
        const CommandResult result = running.wait();
        ASSERT_EQ(result.status, 130) << describe(result);
        EXPECT_EQ(tempFiles(folder), std::vector<std::string>{});
        {
            std::ifstream earlier(at("out.mkv"));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier output");
        }
        ASSERT_EQ(result.errorLines().size(), 1u) << describe(result);
        const std::string line = result.errorLines().front();
        if (!keep) {
            EXPECT_FALSE(fs::exists(at("out.partial.mkv")));
            EXPECT_NE(line.find(" of 1500 frames written; out.mkv is left as it was (--keep-partial keeps the "
                                "partial movie)"),
                      std::string::npos)
                << line;
            continue;
        }
        const std::string kept = earlierPartial ? "out.partial-2.mkv" : "out.partial.mkv";
        const Video partial = decodeVideo(at(kept));
        EXPECT_TRUE(partial.decodedCleanly);
        EXPECT_GT(partial.frames.size(), 0u);
        EXPECT_LT(partial.frames.size(), static_cast<std::size_t>(longFrames));
        EXPECT_EQ(line, "pixamo: interrupted: " + std::to_string(partial.frames.size()) +
                            " of 1500 frames written; the partial movie is " + kept +
                            (earlierPartial ? " (out.partial.mkv exists already)" : ""));
        expectSameTimestamps(partial, decodeVideo(at("long.mkv")), firstFrames(static_cast<int>(partial.frames.size())));
        // Its trailer is there: the container knows its length.
        EXPECT_FALSE(packetBytes(at(kept), "audio").empty());
        fs::remove(at(kept));
        if (earlierPartial) {
            std::ifstream earlier(at("out.partial.mkv"));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier partial movie");
            fs::remove(at("out.partial.mkv"));
        }
        if (!stills) continue;
        std::vector<std::string> expected = {"out.mkv"};
        for (int frame = 0; frame < static_cast<int>(partial.frames.size()); ++frame)
            expected.push_back(framePath("out", frame));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(leftovers(), expected);
        for (int frame = 0; frame < static_cast<int>(partial.frames.size()); frame += 7)
            EXPECT_EQ(cli::testing::readChannel(at(framePath("out", frame)), "B").size(), 320u * 240u) << frame;
    }
}

}  // namespace
}  // namespace pixamo::movies::testing
