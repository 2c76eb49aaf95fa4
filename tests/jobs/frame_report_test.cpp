// The per-frame report: its lines read back as JSON, whole lines from many
// workers and several writers at once, a lost line reported, and reports
// joined into a summary.
#include "jobs/frame_report.h"
#include "jobs/report_summary.h"
#include "tests/support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace pixamo::jobs::testing {
namespace {

using pixamo::testing::TempFolder;
using Json = nlohmann::json;

// Tests the frame report from both ends. FrameReport writes a JSON line for each finished frame
// and passes the event on to the next observer, here a NoObserver that only counts.
// summariseReports reads such lines back and sorts frames into done, failed and missing. The
// summary tests build their valid lines with frameReportLine, so the reader is checked against
// what the writer produces, and with chosen finishing times, because the latest line about a frame
// decides its state.
class NoObserver : public RunObserver {
public:
    void frameDone(const std::string &) override { ++done; }
    void frameFailed(const std::string &) override {}
    void frameFinished(const FrameOutcome &) override { ++finished; }
    // Atomic because eight threads reach the same observer through two reports in the test with
    // many workers.
    std::atomic<int> done{0}, finished{0};
};

std::vector<Json> readLines(const std::string &path) {
    std::ifstream in(path);
    std::vector<Json> lines;
    // Parsing throws on text that is not JSON, so a torn or mixed line fails the test that reads
    // it.
    for (std::string text; std::getline(in, text);) lines.push_back(Json::parse(text));
    return lines;
}

void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

using std::chrono::system_clock;

// Minutes after a fixed moment, for lines that finished in a known order.
system_clock::time_point minute(int minutes) {
    using namespace std::chrono;
    // Minute 0 is 23:00 UTC, so minute 59 is 23:59 and anything from 60 on falls on the next day.
    return sys_days{year{2026} / January / 31} + hours{23} + std::chrono::minutes{minutes};
}

TEST(FrameReportLine, HoldsEveryFieldOfADoneAndAFailedFrame) {
    using namespace std::chrono;
    const FrameJob job{12, "in/shot.0012.exr", "out/shot.0012.exr", {}};
    const system_clock::time_point finished = minute(59) + seconds{59} + milliseconds{125};
    const Json done = Json::parse(frameReportLine({job, {300, 280}, 0.25, std::nullopt}, finished));
    // Compared as parsed values, so field order and spacing do not matter, but a missing or
    // additional field does. A done frame has no message field.
    EXPECT_EQ(done, Json::parse(R"({"frame":12,"input":"in/shot.0012.exr","output":"out/shot.0012.exr",
        "marked_pixels":300,"changed_pixels":280,"seconds":0.25,"status":"done",
        "finished":"2026-01-31T23:59:59.125Z"})"));

    // The pixel counts of a failed frame are written as null, not as zero, and the message field
    // appears.
    const Json failed = Json::parse(frameReportLine({job, {}, 0.5, "in/shot.0012.exr: no such file"}, minute(0)));
    EXPECT_EQ(failed, Json::parse(R"({"frame":12,"input":"in/shot.0012.exr","output":"out/shot.0012.exr",
        "marked_pixels":null,"changed_pixels":null,"seconds":0.5,"status":"failed",
        "message":"in/shot.0012.exr: no such file","finished":"2026-01-31T23:00:00.000Z"})"));
}

TEST(FrameReportLine, SingleImageHasNoFrameAndOddFileNamesStayOneLine) {
    // Holds quotes, a line break and the byte 0xFF, which cannot occur in UTF-8. A raw line break
    // would split the record in two.
    const FrameJob job{std::nullopt, "a \"quoted\"\nname\xff.exr", "out\\put.exr", {}};
    const std::string line = frameReportLine({job, {1, 1}, 0.0, std::nullopt}, system_clock::now());
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const Json read = Json::parse(line);
    EXPECT_TRUE(read["frame"].is_null());
    // The invalid byte comes back as the Unicode replacement character, three bytes in UTF-8,
    // while the quotes and the line break survive unchanged.
    EXPECT_EQ(read["input"], "a \"quoted\"\nname\xEF\xBF\xBD.exr");
    EXPECT_EQ(read["output"], "out\\put.exr");
}

TEST(FrameReport, ManyWorkersAndTwoWritersLeaveWholeLines) {
    TempFolder folder;
    const std::string path = folder / "report.jsonl";
    writeText(path, "");  // appended to, never truncated
    NoObserver next;
    // Two separate objects on the same file, as two processes would have; a lock held inside one
    // of them could not keep out the other.
    FrameReport first(path, next), second(path, next);
    constexpr int workers = 8, frames = 200;
    std::vector<std::thread> pool;
    for (int worker = 0; worker < workers; ++worker)
        pool.emplace_back([&, worker] {
            // Odd workers share the first report and even ones the second, so lines compete within
            // a report as well as between reports.
            FrameReport &report = worker % 2 ? first : second;
            for (int i = 0; i < frames; ++i) {
                // Numbers do not overlap between workers: worker 3 at i = 5 writes frame 605. The
                // input name of 300 characters makes the lines long enough for mixing to show.
                const FrameJob job{worker * frames + i, std::string(300, 'i'), "out", {}};
                report.frameFinished({job, {1, 2}, 0.5, std::nullopt});
            }
        });
    // The workers use local variables by reference and must have ended before the file is read.
    for (std::thread &thread : pool) thread.join();

    // Looks at frame numbers as a set because the order of lines between threads is not fixed; a
    // lost line leaves it short of 1600.
    std::set<int> seen;
    for (const Json &line : readLines(path)) seen.insert(line["frame"].get<int>());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(workers * frames));
    EXPECT_EQ(next.finished, workers * frames);
    EXPECT_FALSE(first.writeError());
}

TEST(FrameReport, AppendsToAnEarlierReport) {
    TempFolder folder;
    const std::string path = folder / "report.jsonl";
    NoObserver next;
    for (int run = 0; run < 2; ++run) {
        // Closed at the end of each turn, so the second turn opens a file that already holds a
        // line and must keep it.
        FrameReport report(path, next);
        report.frameFinished({{run, "in", "out", {}}, {}, 0.0, std::nullopt});
    }
    const std::vector<Json> lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["frame"], 0);
    EXPECT_EQ(lines[1]["frame"], 1);
}

TEST(FrameReport, ALostLineIsKeptAsAnErrorAndTheRunGoesOn) {
    NoObserver next;
    // On Linux this device can be opened for writing but answers writes with a full-disk error, so
    // the constructor succeeds and the failure comes with the first line.
    FrameReport report("/dev/full", next);
    report.frameFinished({{1, "in", "out", {}}, {}, 0.0, std::nullopt});
    report.frameFinished({{2, "in", "out", {}}, {}, 0.0, std::nullopt});
    ASSERT_TRUE(report.writeError());
    EXPECT_EQ(*report.writeError(), "/dev/full: cannot write: No space left on device");
    // Both frames were still passed on, although their lines could not be written.
    EXPECT_EQ(next.finished, 2);
}

TEST(FrameReport, AReportThatCannotBeOpenedNamesItself) {
    TempFolder folder;
    NoObserver next;
    const std::string path = folder / "no-folder/report.jsonl";
    try {
        // The file is opened in the constructor, so a wrong path is reported before any frame has
        // been worked on.
        FrameReport report(path, next);
        FAIL() << "opened";
    } catch (const FrameReportError &error) {
        EXPECT_EQ(std::string(error.what()), path + ": cannot open the report: No such file or directory");
    }
}

// A line that finished at a given minute; a failed one when a message is given.
std::string line(int frame, double seconds, int at, const char *message = nullptr) {
    const FrameJob job{frame, "in." + std::to_string(frame), "out." + std::to_string(frame), {}};
    // A null message becomes an empty optional, which makes the line a done one.
    return frameReportLine({job, {}, seconds, message ? std::optional<std::string>(message) : std::nullopt},
                           minute(at));
}

std::vector<int32_t> framesOf(const std::vector<ReportedFrame> &reported) {
    std::vector<int32_t> frames;
    // Dereferences the optional frame number, so this is for reports whose lines all name a frame.
    for (const ReportedFrame &frame : reported) frames.push_back(*frame.frame);
    return frames;
}

TEST(ReportSummary, TheLatestLineAboutAFrameTellsWhatItIs) {
    TempFolder folder;
    // Task 1 ran twice: frame 3 failed, then was written; frame 4 failed both
    // times. Frame 2 was written, lost its output and failed in a later
    // submission whose chunks differed, so that its line is in another file.
    writeText(folder / "task0.jsonl", line(1, 1.0, 0) + "\n" + line(2, 1.5, 1) + "\n");
    writeText(folder / "task1.jsonl", line(3, 0.25, 2, "in.3: truncated") + "\n" + line(4, 0.25, 3, "in.4: first") +
                                          "\n\n" + line(3, 1.0, 10) + "\n" + line(4, 0.25, 11, "in.4: second") + "\n");
    writeText(folder / "later.jsonl", line(2, 0.5, 20, "in.2: gone") + "\n");
    const std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6};
    // The same files in opposite orders must give the same summary, so the finishing time has to
    // decide and not the reading order. Frame 2 was done at minute 1 and failed at minute 20, so
    // it counts as failed either way.
    for (const std::vector<std::string> &files :
         {std::vector<std::string>{folder / "task0.jsonl", folder / "task1.jsonl", folder / "later.jsonl"},
          std::vector<std::string>{folder / "later.jsonl", folder / "task1.jsonl", folder / "task0.jsonl"}}) {
        const ReportSummary summary = summariseReports(files, expected);
        EXPECT_EQ(framesOf(summary.done), (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(framesOf(summary.failed), (std::vector<int32_t>{2, 4}));
        // Frames 5 and 6 are expected but appear in none of the files.
        EXPECT_EQ(summary.missing, (std::vector<int32_t>{5, 6}));
        // Adds up all seven lines, including those a later line replaced: 1.0 + 1.5 + 0.25 + 0.25
        // + 1.0 + 0.25 + 0.5.
        EXPECT_DOUBLE_EQ(summary.seconds, 4.75);
        // The empty line in task1.jsonl is skipped and not counted: 2 + 4 + 1.
        EXPECT_EQ(summary.lines, 7);
        // Frame 4 failed twice and is listed once, with the message of its later line.
        EXPECT_EQ(summaryLines(summary, true),
                  (std::vector<std::string>{"done: 2 frames", "failed: 2 frames", "  frame 2: in.2: gone",
                                            "  frame 4: in.4: second", "missing: 2 frames (5, 6)",
                                            "seconds: 4.750 (the frames' own times added up)"}));
    }
    // Nothing failed in this file, so no frame lines come between and the missing entry is the
    // third. Without an expected list there is nothing to compare against.
    EXPECT_EQ(summaryLines(summariseReports({folder / "task0.jsonl"}, std::nullopt), false)[2],
              "missing: not known without --frames");
}

TEST(ReportSummary, RefusesLinesThatAreNotFrameReportsNamingFileAndLine) {
    TempFolder folder;
    // A field that is absent is refused, although a null frame is allowed because single images
    // have no number. 4294967297 is 2 to the power 32 plus 1 and would turn into frame 1 if it
    // were cut to 32 bits.
    const std::pair<const char *, const char *> cases[] = {
        {"{\"frame\":1", "r.jsonl:2: not a JSON line"},
        {"[1,2]", "r.jsonl:2: not a JSON object"},
        {R"({"output":"o","status":"done","seconds":1})", "r.jsonl:2: no \"frame\" field"},
        {R"({"frame":1,"output":"o","status":"done"})", "r.jsonl:2: no \"seconds\" field"},
        {R"({"frame":1,"output":"o","status":"skipped","seconds":1})",
         "r.jsonl:2: status \"skipped\" is neither done nor failed"},
        {R"({"frame":"one","output":"o","status":"done","seconds":1})",
         "r.jsonl:2: \"frame\" is a string, expected a frame number (a whole number of 32-bit range) or null"},
        {R"({"frame":4294967297,"output":"o","status":"done","seconds":1})",
         "r.jsonl:2: \"frame\" is 4294967297, expected a frame number (a whole number of 32-bit range) or null"},
        {R"({"frame":-2147483649,"output":"o","status":"done","seconds":1})",
         "r.jsonl:2: \"frame\" is -2147483649, expected a frame number (a whole number of 32-bit range) or null"},
        {R"({"frame":1.7,"output":"o","status":"done","seconds":1})",
         "r.jsonl:2: \"frame\" is 1.7, expected a frame number (a whole number of 32-bit range) or null"},
        {R"({"frame":1,"output":7,"status":"done","seconds":1})", "r.jsonl:2: \"output\" is 7, expected a text"},
        {R"({"frame":1,"output":"o","status":["done"],"seconds":1})",
         "r.jsonl:2: \"status\" is an array, expected a text"},
        {R"({"frame":1,"output":"o","status":"done","seconds":"1"})",
         "r.jsonl:2: \"seconds\" is a string, expected a number"},
        {R"({"frame":1,"output":"o","status":"failed","seconds":1,"message":null})",
         "r.jsonl:2: \"message\" is null, expected a text"},
    };
    for (const auto &[text, message] : cases) {
        writeText(folder / "r.jsonl", line(1, 1.0, 0) + "\n" + text + "\n");
        try {
            summariseReports({folder / "r.jsonl"}, std::nullopt);
            ADD_FAILURE() << text << " was accepted";
        } catch (const ReportError &error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(message), std::string::npos) << what;
            EXPECT_EQ(what.rfind(folder / "r.jsonl", 0), 0u) << what;
        }
    }
    // A report file that does not exist raises the same exception type as a malformed line and is
    // not taken as empty.
    EXPECT_THROW(summariseReports({folder / "none.jsonl"}, std::nullopt), ReportError);
}

}  // namespace
}  // namespace pixamo::jobs::testing
