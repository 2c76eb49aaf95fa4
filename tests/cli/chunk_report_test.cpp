// apply --chunk and --report from the command line, and report merge: the
// chunks of a list together are the whole run, and each report line tells
// what happened to its frame.
#include "tests/cli/cli_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

using Json = nlohmann::json;
// The width stays above frameCount so that the mask edge of even the last frame falls inside the
// image and the marked count differs for each frame.
constexpr int width = 20, height = 14, frameCount = 10;

// Pads to four digits to match the #### pattern given to the commands: stem "shot" and frame 6
// give "shot.0006.exr".
std::string frameName(const char *stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.exr", stem, frame);
    return name;
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each line must be a complete JSON value by itself. Json::parse throws on a malformed or blank
// line, which fails the calling test.
std::vector<Json> reportLines(const std::string &path) {
    std::ifstream in(path);
    std::vector<Json> lines;
    for (std::string text; std::getline(in, text);) lines.push_back(Json::parse(text));
    return lines;
}

// Each frame marks a different number of pixels: those left of column frame.
void writeFrame(const std::string &path, int frame) {
    // The seeds frame * 10 + 1 to 3 are distinct across frames and channels (11 to 13 for frame 1,
    // 101 to 103 for frame 10), so output made from the wrong frame does not pass for the right
    // one. Frame 6 marks columns 0 to 5, which is 6 * 14 = 84 pixels.
    writeTestImage(path, width, height,
                   {{"R", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 1); }},
                    {"G", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 2); }},
                    {"B", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 3); }},
                    {"A", OIIO::TypeFloat, [](int, int) { return 1.0f; }},
                    {"mask", OIIO::TypeFloat, [frame](int x, int) { return x < frame ? 1.0f : 0.0f; }}});
}

// Recounts from the image itself, as a check on the report's marked_pixels. Any nonzero mask value
// counts as one pixel, whatever its strength.
uint64_t markedPixels(const std::string &input) {
    uint64_t marked = 0;
    for (float value : readChannel(input, "mask")) marked += value != 0.0f;
    return marked;
}

// Counts a pixel once however many of its channels differ, hence the flag per pixel instead of a
// sum over channels.
uint64_t changedPixels(const std::string &input, const std::string &output) {
    std::vector<bool> changed(static_cast<std::size_t>(width * height), false);
    for (const char *channel : {"R", "G", "B", "A"}) {
        const std::vector<float> before = readChannel(input, channel), after = readChannel(output, channel);
        // Comparing bit patterns makes the check exact: 0.0 and -0.0 count as a change, while a
        // NaN with unchanged bits does not.
        for (std::size_t i = 0; i < before.size(); ++i)
            if (std::bit_cast<uint32_t>(before[i]) != std::bit_cast<uint32_t>(after[i])) changed[i] = true;
    }
    return static_cast<uint64_t>(std::count(changed.begin(), changed.end(), true));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, ten
// intact frames and no output from another test.
class ChunkedRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder / "whole");
        fs::create_directory(folder / "chunks");
        for (int frame = 1; frame <= frameCount; ++frame) writeFrame(folder / frameName("shot", frame), frame);
    }
    // Runs inside the test folder, so patterns, outputs and report names are relative to it, and
    // the reports are expected to hold those relative names. The extra arguments go after the
    // fixed ones.
    CommandResult apply(const std::string &output, std::vector<std::string> extra) {
        std::vector<std::string> args = {"apply", "shot.####.exr", "-o", output, "--frames", "1-10",
                                         "--size", "4", "--type", "area", "--progress", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runCommand(args, folder.path().string());
    }
    TempFolder folder;
};

TEST_F(ChunkedRun, ChunksTogetherAreTheWholeRunAndEachReportTellsItsFrames) {
    // The run without --chunk is the reference for the byte comparison at the end, so the test
    // stops here if it fails.
    ASSERT_EQ(apply("whole/out.####.exr", {}).status, 0);
    // Chunks are consecutive runs of frames, and the remainder goes to the first ones: 10 frames
    // in 3 chunks give 4, 3 and 3.
    const std::vector<std::vector<int>> chunkFrames = {{1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10}};
    for (int chunk = 0; chunk < 3; ++chunk) {
        const std::string report = "chunks/report." + std::to_string(chunk) + ".jsonl";
        const CommandResult result = apply("chunks/out.####.exr", {"--chunk", std::to_string(chunk) + "/3",
                                                                   "--report", report, "--threads", "2"});
        ASSERT_EQ(result.status, 0) << describe(result);
        std::vector<int> reported;
        for (const Json &line : reportLines(folder / report)) {
            const int frame = line["frame"].get<int>();
            reported.push_back(frame);
            const std::string input = folder / frameName("shot", frame);
            const std::string output = folder / ("chunks/" + frameName("out", frame));
            EXPECT_EQ(line["input"], frameName("shot", frame));
            EXPECT_EQ(line["output"], "chunks/" + frameName("out", frame));
            EXPECT_EQ(line["status"], "done");
            EXPECT_EQ(line["marked_pixels"].get<uint64_t>(), markedPixels(input)) << frame;
            EXPECT_EQ(line["changed_pixels"].get<uint64_t>(), changedPixels(input, output)) << frame;
            // Without this, the equality above could also hold with both counts at zero, for a run
            // that altered nothing.
            EXPECT_GT(line["changed_pixels"].get<uint64_t>(), 0u) << frame;
            EXPECT_GE(line["seconds"].get<double>(), 0.0);
            EXPECT_FALSE(line.contains("message"));
        }
        // The order of lines in the report is not part of what is tested, so the frames are sorted
        // first. Comparing the full list then catches a frame that is absent, repeated or from
        // another chunk.
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, chunkFrames[static_cast<std::size_t>(chunk)]) << "chunk " << chunk;
    }
    // Whole files are compared, header included, so neither the split into chunks nor --threads 2
    // may leave a trace in the output.
    for (int frame = 1; frame <= frameCount; ++frame)
        EXPECT_EQ(fileBytes(folder / ("chunks/" + frameName("out", frame))),
                  fileBytes(folder / ("whole/" + frameName("out", frame))))
            << "frame " << frame;
}

// The chunk number comes from the environment and counts from 0, so task 2 of 3 is the last chunk,
// frames 8 to 10. The check covers both sides: those outputs exist and those of frames 1 to 7 do
// not.
TEST_F(ChunkedRun, ChunkFromSlurmArrayTaskId) {
    const CommandResult result = runCommand({"apply", "shot.####.exr", "-o", "chunks/out.####.exr", "--frames",
                                             "1-10", "--chunk", "slurm/3", "--progress", "none"},
                                            folder.path().string(), {"env", "SLURM_ARRAY_TASK_ID=2"});
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame = 1; frame <= frameCount; ++frame)
        EXPECT_EQ(fs::exists(folder / ("chunks/" + frameName("out", frame))), frame >= 8) << frame;
}

TEST_F(ChunkedRun, FailedFrameIsReportedAndARetryCompletesTheMergedSummary) {
    const std::string broken = folder / frameName("shot", 6);
    const std::string good = fileBytes(broken);
    // Keeps only the first 300 bytes, so the file exists but cannot be read as an image. The
    // temporary stream closes at the end of the statement, so the data is on disk before the
    // command runs.
    std::ofstream(broken, std::ios::binary) << good.substr(0, 300);

    // Chunk 1 holds frames 5, 6 and 7. The broken frame makes the exit status 1 but must not stop
    // the others, so three lines are expected.
    const CommandResult failed = apply("chunks/out.####.exr", {"--chunk", "1/3", "--report", "r1.jsonl"});
    EXPECT_EQ(failed.status, 1) << describe(failed);
    const std::vector<Json> lines = reportLines(folder / "r1.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    // The loop skips every other frame, so without this flag a report that lacks frame 6 would
    // pass.
    bool sawFailure = false;
    for (const Json &line : lines) {
        if (line["frame"] != 6) continue;
        sawFailure = true;
        EXPECT_EQ(line["status"], "failed");
        // Null keeps "not counted" apart from a true count of zero.
        EXPECT_TRUE(line["marked_pixels"].is_null());
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(line["message"].get<std::string>().rfind(frameName("shot", 6) + ": not a readable image", 0), 0u)
            << line;
    }
    EXPECT_TRUE(sawFailure);

    ASSERT_EQ(apply("chunks/out.####.exr", {"--chunk", "0/3", "--report", "r0.jsonl"}).status, 0);
    // Chunk 2 has not run yet. The --frames list tells the merge what to expect, so it can name 8,
    // 9 and 10 as missing. The totals add up to 10: 4 done from chunk 0, 2 done and 1 failed from
    // chunk 1, 3 missing.
    CommandResult merged = runCommand({"report", "merge", "r0.jsonl", "r1.jsonl", "--frames", "1-10"},
                                      folder.path().string());
    EXPECT_EQ(merged.status, 1) << describe(merged);
    EXPECT_NE(merged.out.find("done: 6 frames\nfailed: 1 frame\n  frame 6: " + frameName("shot", 6) +
                              ": not a readable image"),
              std::string::npos)
        << merged.out;
    EXPECT_NE(merged.out.find("\nmissing: 3 frames (8, 9, 10)\n"), std::string::npos) << merged.out;

    std::ofstream(broken, std::ios::binary) << good;
    // Outputs 5 and 7 exist and are skipped. Frame 6 is redone only if its failed attempt left no
    // output file behind.
    const CommandResult retry =
        apply("chunks/out.####.exr", {"--chunk", "1/3", "--report", "r1.jsonl", "--skip-existing"});
    ASSERT_EQ(retry.status, 0) << describe(retry);
    EXPECT_EQ(reportLines(folder / "r1.jsonl").size(), 4u);  // only frame 6 redone, appended
    ASSERT_EQ(apply("chunks/out.####.exr", {"--chunk", "2/3", "--report", "r2.jsonl"}).status, 0);
    // r1.jsonl now holds both a failed and a done line for frame 6. The merge must count that
    // frame once, as done, to reach 10 done and 0 failed.
    merged = runCommand({"report", "merge", "r0.jsonl", "r1.jsonl", "r2.jsonl", "--frames", "1-10"},
                        folder.path().string());
    EXPECT_EQ(merged.status, 0) << describe(merged);
    // The text from "seconds:" on depends on timing, so only the part before it is compared.
    EXPECT_EQ(merged.out.substr(0, merged.out.find("seconds:")),
              "done: 10 frames\nfailed: 0 frames\nmissing: 0 frames\n");
}

// Two frames in three chunks leave nothing for chunk 2. That is a success with a notice, not an
// error, and the folder must still list just what SetUp made.
TEST_F(ChunkedRun, EmptyChunkSucceedsWithNothingWritten) {
    const CommandResult result = runCommand({"apply", "shot.####.exr", "-o", "chunks/out.####.exr", "--frames",
                                             "1-2", "--chunk", "2/3", "--progress", "lines"},
                                            folder.path().string());
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.errorLines(), std::vector<std::string>{"pixamo: chunk 2/3 holds no frame"});
    EXPECT_TRUE(folder.names() == (std::vector<std::string>{"chunks", "shot.0001.exr", "shot.0002.exr",
                                                            "shot.0003.exr", "shot.0004.exr", "shot.0005.exr",
                                                            "shot.0006.exr", "shot.0007.exr", "shot.0008.exr",
                                                            "shot.0009.exr", "shot.0010.exr", "whole"}));
}

// Status 2 stands for arguments that are refused, status 1 for a valid command that fails while
// running, such as a report that cannot be opened.
TEST_F(ChunkedRun, RefusesBadChunksAndReports) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--chunk", "3/3"}, "pixamo: --chunk 3/3: chunk 3 is not below 3 (chunks count from 0)"},
        {{"--chunk", "a/3"}, "pixamo: --chunk: \"a/3\": the chunk must be a whole number or \"slurm\""},
        {{"--chunk", "slurm/3"}, "pixamo: --chunk slurm/3: SLURM_ARRAY_TASK_ID is not set (not a Slurm array task)"},
    };
    for (const auto &[extra, message] : cases) {
        const CommandResult result = apply("chunks/out.####.exr", extra);
        EXPECT_EQ(result.status, 2) << describe(result);
        EXPECT_EQ(result.errorLines(), std::vector<std::string>{message});
    }
    const CommandResult single =
        runCommand({"apply", "shot.0001.exr", "-o", "one.exr", "--chunk", "0/2"}, folder.path().string());
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ(single.errorLines(),
              std::vector<std::string>{"pixamo: --chunk needs a frame pattern (#### or %04d) in the input"});

    const CommandResult noFolder = apply("chunks/out.####.exr", {"--report", "none/report.jsonl"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.errorLines(),
              std::vector<std::string>{"pixamo: none/report.jsonl: cannot open the report: No such file or directory"});
    // Holds after all the refusals above, including the failed report: the report must be opened
    // before the first frame is written.
    EXPECT_TRUE(fs::is_empty(folder / "chunks"));
}

TEST_F(ChunkedRun, MergeRefusesUnreadableReportsAndBadFrameLists) {
    std::ofstream(folder / "bad.jsonl") << "not json\n";
    CommandResult result = runCommand({"report", "merge", "bad.jsonl"}, folder.path().string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errorLines(), std::vector<std::string>{"pixamo: bad.jsonl:1: not a JSON line"});
    // The report is still the unreadable one, yet the status is 2 and not 1, so the reversed range
    // must be refused before the report's contents are judged.
    result = runCommand({"report", "merge", "bad.jsonl", "--frames", "5-1"}, folder.path().string());
    EXPECT_EQ(result.status, 2);
    result = runCommand({"report", "merge"}, folder.path().string());
    EXPECT_EQ(result.status, 2);
}

}  // namespace
}  // namespace pixamo::cli::testing
