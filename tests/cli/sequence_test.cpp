// apply over frame sequences: patterns, ranges, --skip-existing, workers,
// failed frames among good ones, the order frames are told in, and
// interrupts.
#include "tests/cli/cli_fixture.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

constexpr int width = 24, height = 18;

// Each frame's content differs, so that a frame written under the wrong
// number shows.
void writeFrame(const std::string &path, int frame, int w = width, int h = height) {
    writeTestImage(path, w, h,
                   {{"R", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 1); }},
                    {"G", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 2); }},
                    {"B", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 3); }},
                    {"A", OIIO::TypeFloat, [](int, int) { return 1.0f; }},
                    {"mask", OIIO::TypeFloat, [frame](int x, int) { return x > frame ? 1.0f : 0.0f; }}});
}

std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string frameName(const char *stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.exr", stem, frame);
    return name;
}

// Checks an output frame against the module's pass over its input frame.
void expectFiltered(const std::string &input, const std::string &output, int32_t pixelSize) {
    const host::FramePlanes expected =
        pixamo::testing::runPass(pixamo::testing::Settings{pixelSize, 1, 0, 0.0}, planesOf(input, "mask")).output;
    EXPECT_EQ(readChannel(output, "R"), expected.red) << output;
    EXPECT_EQ(readChannel(output, "B"), expected.blue) << output;
}

class Sequence : public ::testing::Test {
protected:
    void SetUp() override {
        for (int frame = 1; frame <= 5; ++frame) writeFrame(folder / frameName("shot", frame), frame);
    }
    std::string in(int frame) const { return folder / frameName("shot", frame); }
    std::string out(int frame) const { return folder / frameName("out", frame); }

    CommandResult apply(std::vector<std::string> extra, const char *input = "shot.####.exr",
                        const char *output = "out.####.exr") {
        std::vector<std::string> args = {"apply", input, "-o", output, "--size", "3", "--type", "area"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runCommand(args, folder.path().string());
    }

    TempFolder folder;
};

TEST_F(Sequence, RangeThenSkipExistingCompletesTheRest) {
    CommandResult result = apply({"--frames", "2-4", "--progress", "lines", "--threads", "1"});
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame : {2, 3, 4}) expectFiltered(in(frame), out(frame), 3);
    EXPECT_FALSE(fs::exists(out(1)));
    EXPECT_FALSE(fs::exists(out(5)));
    // One line per frame, then the summary.
    ASSERT_EQ(result.errorLines().size(), 4u) << result.err;
    EXPECT_NE(result.errorLines()[0].find("1/3 out.0002.exr"), std::string::npos) << result.err;
    EXPECT_NE(result.errorLines()[3].find("3 frames written"), std::string::npos) << result.err;

    // A re-queued chunk leaves frames that are done alone.
    std::ofstream(out(3)) << "done before";
    result = apply({"--skip-existing", "--progress", "lines"});
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame : {1, 5}) expectFiltered(in(frame), out(frame), 3);
    EXPECT_EQ(fileText(out(3)), "done before");
    EXPECT_NE(result.err.find("2 frames written"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("3 skipped"), std::string::npos) << result.err;

    result = apply({"--skip-existing", "--progress", "lines"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.err.find("every output exists already (5 frames skipped)"), std::string::npos) << result.err;
}

TEST_F(Sequence, PrintfPatternsStepsAndWorkersGiveTheSameFrames) {
    CommandResult result = apply({"--threads", "1", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    result = apply({"--frames", "1-5x2", "--threads", "3", "--progress", "none"}, "shot.%04d.exr", "par.%04d.exr");
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame : {1, 3, 5})
        EXPECT_EQ(fileText(folder / frameName("par", frame)), fileText(out(frame))) << frame;
    for (int frame : {2, 4}) EXPECT_FALSE(fs::exists(folder / frameName("par", frame)));
}

TEST_F(Sequence, MaskPatternsGiveEachFrameItsOwnMask) {
    for (int frame = 1; frame <= 5; ++frame)
        writeTestImage(folder / ("matte." + std::to_string(frame) + ".png"), width, height,
                       {{"Y", OIIO::TypeUInt8, [frame](int, int y) { return y < frame * 3 ? 1.0f : 0.0f; }}});
    const CommandResult result =
        apply({"--mask", "matte.%d.png", "--frames", "2,4", "--progress", "none"});
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame : {2, 4}) {
        host::FramePlanes input = planesOf(in(frame), "mask");
        input.mask = readChannel(folder / ("matte." + std::to_string(frame) + ".png"), "Y");
        const host::FramePlanes expected =
            pixamo::testing::runPass(pixamo::testing::Settings{3, 1, 0, 0.0}, input).output;
        EXPECT_EQ(readChannel(out(frame), "R"), expected.red) << frame;
    }
}

TEST_F(Sequence, BarRedrawsInPlaceWhenAsked) {
    const CommandResult result = apply({"--progress", "bar", "--threads", "2"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.err.find("\r\033[K[......................."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[##############################] 5/5 frames, "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" fps, 0:00 left\npixamo: 5 frames written in "), std::string::npos) << result.err;
}

TEST_F(Sequence, NegativeFramesKeepTheirNumbers) {
    for (int frame : {-2, -1, 0}) writeFrame(folder / frameName("neg", frame), frame + 3);
    ASSERT_TRUE(fs::exists(folder / "neg.-002.exr"));
    const CommandResult result =
        apply({"--frames", "-2-0", "--progress", "none"}, "neg.####.exr", "res.####.exr");
    ASSERT_EQ(result.status, 0) << describe(result);
    for (const char *number : {"-002", "-001", "0000"})
        expectFiltered(folder / ("neg." + std::string(number) + ".exr"),
                       folder / ("res." + std::string(number) + ".exr"), 3);
}

TEST_F(Sequence, FailedFramesAreListedAndTheOthersWritten) {
    fs::remove(in(3));
    std::ofstream(in(4)) << "not an image";
    const CommandResult result = apply({"--frames", "1-5", "--progress", "none", "--threads", "2"});
    EXPECT_EQ(result.status, 1) << describe(result);
    for (int frame : {1, 2, 5}) expectFiltered(in(frame), out(frame), 3);
    EXPECT_FALSE(fs::exists(out(3)));
    EXPECT_FALSE(fs::exists(out(4)));
    const std::vector<std::string> lines = result.errorLines();
    ASSERT_EQ(lines.size(), 3u) << result.err;
    // Lines about frames come as they fail; the summary is last.
    const std::string failures = lines[0] + "\n" + lines[1];
    EXPECT_NE(failures.find("pixamo: frame 3: shot.0003.exr: no such file"), std::string::npos) << result.err;
    EXPECT_NE(failures.find("pixamo: frame 4: shot.0004.exr: not a readable image"), std::string::npos) << result.err;
    EXPECT_EQ(lines[2], "pixamo: 2 of 5 frames failed: 3, 4");
    // No temporary file is left behind.
    for (const std::string &name : folder.names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A run whose threads cannot all be started (a limit on processes, say)
// ends with an error before any frame is read, whichever of its threads is
// refused: two readers, four workers and one writer beside the main thread.
TEST_F(Sequence, ARefusedThreadEndsTheRunBeforeAnyFrame) {
#if PIXAMO_SANITIZED
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#else
    for (const auto &[refused, started] : {std::pair{1, 0}, {2, 1}, {3, 2}, {7, 6}}) {
        std::vector<std::string> args = {"apply", "shot.####.exr", "-o", "out.####.exr", "--threads", "4"};
        const CommandResult result = runCommand(args, folder.path().string(), withThreadRefused(refused));
        EXPECT_EQ(result.status, 1) << describe(result);
        EXPECT_EQ(result.errorLines(),
                  std::vector<std::string>{"pixamo: could not start the run's threads: " + std::to_string(started) +
                                           " of 7 started (Resource temporarily unavailable); try fewer threads"})
            << "thread " << refused << " refused";
        for (int frame = 1; frame <= 5; ++frame) EXPECT_FALSE(fs::exists(out(frame))) << out(frame);
        EXPECT_EQ(folder.names().size(), 5u) << "only the inputs";
    }
    // With every thread started the same run goes through.
    ASSERT_EQ(apply({"--threads", "4"}).status, 0);
    for (int frame = 1; frame <= 5; ++frame) expectFiltered(in(frame), out(frame), 3);
#endif
}

TEST_F(Sequence, PatternsThatMatchNothingAreErrors) {
    CommandResult result = apply({"--frames", "100-110"});
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.err, "pixamo: shot.####.exr: no input frame exists in --frames 100-110\n");
    result = apply({}, "none.####.exr");
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.err, "pixamo: none.####.exr: no frame of this pattern exists\n");
}

// The frame and status of each line of a --report file, in file order.
std::vector<std::pair<int, std::string>> reportedFrames(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::pair<int, std::string>> frames;
    for (std::string text; std::getline(in, text);) {
        const nlohmann::json line = nlohmann::json::parse(text);
        frames.emplace_back(line["frame"].get<int>(), line["status"].get<std::string>());
    }
    return frames;
}

// Frames are read, filtered and written on threads of their own, and finish
// in any order; the report, the progress lines and the summary still take
// them in the run's order. Frame 3 is large, so that it is slow and its
// output the only one past a file-size limit; frame 5 is no image.
TEST(SequenceOrder, FramesAreToldInTheirOrderWhateverOrderTheyFinishIn) {
    struct OrderCase {
        const char *name;
        int threads;
        bool limitFileSize;  // frame 3's output cannot be written
    };
    for (const OrderCase &row : {OrderCase{"a slow frame, 4 workers", 4, false},
                                 OrderCase{"a write that fails, 1 worker", 1, true},
                                 OrderCase{"a write that fails, 4 workers", 4, true}}) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        for (int frame = 1; frame <= 8; ++frame)
            if (frame == 3) {
                writeFrame(folder / frameName("shot", frame), frame, 900, 700);
            } else if (frame == 5) {
                std::ofstream(folder / frameName("shot", frame)) << "not an image";
            } else {
                writeFrame(folder / frameName("shot", frame), frame);
            }
        const CommandResult result = runCommand(
            {"apply", "shot.####.exr", "-o", "out.####.exr", "--size", "3", "--type", "area", "--threads",
             std::to_string(row.threads), "--progress", "lines", "--report", "report.jsonl"},
            folder.path().string(), row.limitFileSize ? underFileSizeLimit(256 * 1024) : std::vector<std::string>{});
        EXPECT_EQ(result.status, 1) << describe(result);

        const std::vector<int> failed = row.limitFileSize ? std::vector<int>{3, 5} : std::vector<int>{5};
        const auto fails = [&failed](int frame) { return std::count(failed.begin(), failed.end(), frame) > 0; };
        std::vector<std::pair<int, std::string>> expected;
        for (int frame = 1; frame <= 8; ++frame) expected.emplace_back(frame, fails(frame) ? "failed" : "done");
        EXPECT_EQ(reportedFrames(folder / "report.jsonl"), expected);

        const std::vector<std::string> lines = result.errorLines();
        ASSERT_EQ(lines.size(), 9u) << result.err;
        for (int frame = 1; frame <= 8; ++frame) {
            const std::string &line = lines[static_cast<std::size_t>(frame - 1)];
            const std::string told = fails(frame) ? "pixamo: frame " + std::to_string(frame) + ": "
                                                  : "pixamo: " + std::to_string(frame) + "/8 " + frameName("out", frame);
            EXPECT_EQ(line.rfind(told, 0), 0u) << line;
            if (fails(frame)) {
                EXPECT_FALSE(fs::exists(folder / frameName("out", frame))) << frame;
            } else {
                expectFiltered(folder / frameName("shot", frame), folder / frameName("out", frame), 3);
            }
        }
        if (row.limitFileSize) {
            EXPECT_NE(lines[2].find(": out.0003.exr: cannot write: "), std::string::npos) << lines[2];
        }
        EXPECT_NE(lines[4].find(": shot.0005.exr: not a readable image"), std::string::npos) << lines[4];
        EXPECT_EQ(lines[8], row.limitFileSize ? "pixamo: 2 of 8 frames failed: 3, 5" : "pixamo: 1 of 8 frames failed: 5");
        for (const std::string &name : folder.names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

bool holdsTempFile(const TempFolder &folder) {
    for (const std::string &name : folder.names())
        if (name.find(".tmp") != std::string::npos) return true;
    return false;
}

// Whether the process has ended, leaving it to be waited for.
bool ended(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Frames 1 to frames of a 256 x 256 sequence, one file hard-linked under
// every number, and what the default pass makes of it.
host::FramePlanes writeBigSequence(const TempFolder &folder, int frames) {
    writeFrame(folder / frameName("big", 1), 1, 256, 256);
    for (int frame = 2; frame <= frames; ++frame)
        fs::create_hard_link(folder / frameName("big", 1), folder / frameName("big", frame));
    return pixamo::testing::runPass(pixamo::testing::Settings{8, 0, 0, 0.0}, planesOf(folder / frameName("big", 1), "mask"))
        .output;
}

// Until the run has written its first output, or the deadline.
void waitForFirstOutput(const TempFolder &folder, std::chrono::steady_clock::time_point deadline) {
    while (!fs::exists(folder / frameName("out", 1)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The first signal lets the frame in flight finish and starts no other; a
// second removes the temporary files and ends the process at once. Either
// way no output is left half-written, and a rerun with --skip-existing then
// completes the sequence.
TEST(SequenceInterrupt, StopsCleanlyAndARerunCompletes) {
    struct SignalCase {
        int signal;
        int status;
        bool twice;
    };
    for (const SignalCase &row : {SignalCase{SIGINT, 130, false}, SignalCase{SIGTERM, 143, false},
                                  SignalCase{SIGINT, 130, true}, SignalCase{SIGTERM, 143, true}}) {
        SCOPED_TRACE("signal " + std::to_string(row.signal) + (row.twice ? " twice" : " once"));
        TempFolder folder;
        constexpr int frames = 60;
        const host::FramePlanes expected = writeBigSequence(folder, frames);
        const auto expectWhole = [&](int frame) {
            EXPECT_EQ(readChannel(folder / frameName("out", frame), "R"), expected.red) << frame;
        };
        const std::vector<std::string> args = {"apply", "big.####.exr", "-o", "out.####.exr", "--threads",
                                               "1", "--progress", "none"};
        RunningCommand running(args, folder.path().string());
        // Wait until the run is under way, then interrupt it; a second
        // signal goes while a frame is being written, when it can be seen.
        // (Sent at once, the two would merge into one.)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        waitForFirstOutput(folder, deadline);
        ::kill(running.pid(), row.signal);
        if (row.twice) {
            while (!holdsTempFile(folder) && !ended(running.pid()) && std::chrono::steady_clock::now() < deadline) {
            }
            ::kill(running.pid(), row.signal);
        }
        const CommandResult result = running.wait();
        EXPECT_EQ(result.status, row.status) << describe(result);
        int written = 0;
        for (const std::string &name : folder.names()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
            written += name.rfind("out.", 0) == 0;
        }
        EXPECT_LT(written, frames);
        // Written frames are whole: the frame in flight was finished or
        // discarded, never left in part.
        for (int frame = 1; frame <= written; ++frame) expectWhole(frame);
        // A second signal may end the process before it says anything.
        if (!row.twice) {
            EXPECT_NE(result.err.find("interrupted: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("run again with --skip-existing to finish"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(std::to_string(written) + " of 60 frames written"), std::string::npos)
                << result.err;
        }

        const CommandResult rerun = runCommand(
            {"apply", "big.####.exr", "-o", "out.####.exr", "--skip-existing", "--progress", "none"},
            folder.path().string());
        EXPECT_EQ(rerun.status, 0) << describe(rerun);
        for (int frame = 1; frame <= frames; ++frame) expectWhole(frame);
    }
}

// A command started with SIGINT ignored, as a shell starts a job in the
// background, leaves it ignored: the run goes on to its end.
TEST(SequenceInterrupt, ASignalIgnoredAtTheStartStaysIgnored) {
    TempFolder folder;
    constexpr int frames = 20;
    const host::FramePlanes expected = writeBigSequence(folder, frames);
    const std::vector<std::string> args = {"apply", "big.####.exr", "-o", "out.####.exr", "--threads", "1"};
    RunningCommand running(args, folder.path().string(), {"/bin/sh", "-c", "trap '' INT && exec \"$@\"", "sh"});
    waitForFirstOutput(folder, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ::kill(running.pid(), SIGINT);
    const CommandResult result = running.wait();
    EXPECT_EQ(result.status, 0) << describe(result);
    for (int frame = 1; frame <= frames; ++frame)
        EXPECT_EQ(readChannel(folder / frameName("out", frame), "R"), expected.red) << frame;
}

// With several workers, frames read ahead wait in the queues between the
// stages when the signal comes: they are dropped, never written in part,
// and what the run says it wrote is what is on disk and in the report.
TEST(SequenceInterrupt, FramesQueuedAreDroppedWhole) {
    TempFolder folder;
    constexpr int frames = 60;
    const host::FramePlanes expected = writeBigSequence(folder, frames);
    RunningCommand running({"apply", "big.####.exr", "-o", "out.####.exr", "--threads", "4", "--progress", "none",
                            "--report", "report.jsonl"},
                           folder.path().string());
    waitForFirstOutput(folder, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ::kill(running.pid(), SIGINT);
    const CommandResult result = running.wait();
    EXPECT_EQ(result.status, 130) << describe(result);

    std::vector<std::pair<int, std::string>> written;
    for (int frame = 1; frame <= frames; ++frame) {
        if (!fs::exists(folder / frameName("out", frame))) continue;
        EXPECT_EQ(readChannel(folder / frameName("out", frame), "R"), expected.red) << frame;
        written.emplace_back(frame, "done");
    }
    EXPECT_LT(written.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(reportedFrames(folder / "report.jsonl"), written);
    EXPECT_NE(result.err.find("interrupted: " + std::to_string(written.size()) + " of 60 frames written, 0 failed, " +
                              std::to_string(frames - static_cast<int>(written.size())) + " not started"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(holdsTempFile(folder));
}

}  // namespace
}  // namespace pixamo::cli::testing
