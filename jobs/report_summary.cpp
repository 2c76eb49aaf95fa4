/*
 * Joins the lines of several reports into one summary and words it for printing. Each non-empty
 * line is parsed and checked into a ReportLine, its seconds going straight into the total.
 * summariseReports then sorts the lines by finish time and lets later ones replace earlier ones
 * with the same frame and output, before it looks for missing frames. A line that fails a check
 * throws a ReportError, so no partial summary is returned.
 */
#include "jobs/report_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <set>

namespace pixamo::jobs {

namespace {

using Json = nlohmann::json;
using FrameKey = std::pair<std::optional<int32_t>, std::string>;

// One line of a report, as far as the summary needs it.
struct ReportLine {
    // Frame number and output together: one frame reported under two outputs gives two entries.
    FrameKey key;
    std::string finished;  // UTC, as written; ISO texts sort as times do
    bool done = false;
    std::string message;
};

ReportedFrame reportedFrame(const FrameKey &key, const std::string &message) {
    return {key.first, key.second, message};
}

// Each throws a ReportError naming where and the field.
const Json &field(const Json &line, const char *name, const std::string &where) {
    // The reference returned points into line, so it holds only while line lives.
    const auto found = line.find(name);
    if (found == line.end()) throw ReportError(where + ": no \"" + name + "\" field");
    return *found;
}

// A number is shown as written; anything else by its kind, which stays short.
std::string shownValue(const Json &value) {
    if (value.is_number() || value.is_null()) return value.dump();
    const std::string kind = value.type_name();
    return (value.is_array() || value.is_object() ? "an " : "a ") + kind;
}

// Being noreturn, it lets callers use the value right after their check as one of the right kind.
[[noreturn]] void refuseField(const char *name, const Json &value, const std::string &where, const char *expected) {
    const std::string shown = shownValue(value);
    throw ReportError(where + ": \"" + name + "\" is " + shown + ", expected " + expected);
}

std::string textField(const Json &line, const char *name, const std::string &where) {
    const Json &value = field(line, name, where);
    if (!value.is_string()) refuseField(name, value, where, "a text");
    return value.get<std::string>();
}

// A field a line may leave out.
std::string optionalText(const Json &line, const char *name, const std::string &absent, const std::string &where) {
    // Only a field that is absent gets the default; one that is present but null or a number is
    // still refused.
    return line.contains(name) ? textField(line, name, where) : absent;
}

double numberField(const Json &line, const char *name, const std::string &where) {
    const Json &value = field(line, name, where);
    if (!value.is_number()) refuseField(name, value, where, "a number");
    return value.get<double>();
}

// null for a single image; a JSON real, or a number past 32 bits, is no
// frame, however near to one.
std::optional<int32_t> frameField(const Json &line, const std::string &where) {
    const Json &value = field(line, "frame", where);
    if (value.is_null()) return std::nullopt;
    constexpr const char *expected = "a frame number (a whole number of 32-bit range) or null";
    // The parser stores 12 as unsigned and -3 as signed, so each is compared in its own type:
    // 2147483647 passes, 2147483648 and 12.0 are refused.
    const bool inRange = value.is_number_unsigned()
                             ? value.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                             : value.is_number_integer() &&
                                   value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                   value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!inRange) refuseField("frame", value, where, expected);
    return static_cast<int32_t>(value.get<int64_t>());
}

ReportLine readLine(const std::string &text, const std::string &where, ReportSummary &summary) {
    Json line;
    try {
        line = Json::parse(text);
    } catch (const Json::parse_error &) {
        throw ReportError(where + ": not a JSON line");
    }
    // Checked before the fields, so that an array or a bare number is named as such, not reported
    // as lacking a field.
    if (!line.is_object()) throw ReportError(where + ": not a JSON object");
    ReportLine read;
    read.key = {frameField(line, where), textField(line, "output", where)};
    const std::string status = textField(line, "status", where);
    if (status != "done" && status != "failed")
        throw ReportError(where + ": status \"" + status + "\" is neither done nor failed");
    // Added for every line, before repeats are dropped: a failed try of 2 s and its retry of 3 s
    // add 5 s.
    summary.seconds += numberField(line, "seconds", where);
    read.finished = optionalText(line, "finished", std::string(), where);
    read.done = status == "done";
    if (!read.done) read.message = optionalText(line, "message", "(no message)", where);
    return read;
}

void readReport(const std::string &path, std::vector<ReportLine> &lines, ReportSummary &summary) {
    std::ifstream in(path);
    if (!in) throw ReportError(path + ": cannot read the report");
    std::string text;
    // Blank lines are skipped but still numbered, so the number in an error is the line's place in
    // the file.
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty()) continue;
        lines.push_back(readLine(text, path + ":" + std::to_string(number), summary));
        ++summary.lines;
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() tells the
    // second, which must not pass for a short report.
    if (in.bad()) throw ReportError(path + ": cannot read the report");
}

std::string plural(std::size_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string frameName(const ReportedFrame &frame) {
    return frame.frame ? "frame " + std::to_string(*frame.frame) : frame.output;
}

}  // namespace

ReportSummary summariseReports(const std::vector<std::string> &paths,
                               const std::optional<std::vector<int32_t>> &expected) {
    ReportSummary summary;
    std::vector<ReportLine> lines;
    for (const std::string &path : paths) readReport(path, lines, summary);
    // Stable, so lines with equal times keep their reading order. A line without a time holds an
    // empty text and sorts before every dated one.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ReportLine &a, const ReportLine &b) { return a.finished < b.finished; });
    // The pointers lead into lines, which must not grow or be reordered from here on. The map's
    // order puts entries without a frame number first, then sorts by number and output.
    std::map<FrameKey, const ReportLine *> latest;
    // A later line overwrites an earlier one: failed at 10:00 and done at 10:05 under one key
    // leaves the done line alone.
    for (const ReportLine &line : lines) latest[line.key] = &line;
    // Failed frames are named too: with 1, 2, 3 expected, 1 done and 3 failed, only 2 is missing.
    std::set<int32_t> named;
    for (const auto &[key, line] : latest) {
        if (key.first) named.insert(*key.first);
        (line->done ? summary.done : summary.failed).push_back(reportedFrame(key, line->message));
    }
    if (expected)
        for (int32_t frame : *expected)
            if (!named.count(frame)) summary.missing.push_back(frame);
    return summary;
}

std::vector<std::string> summaryLines(const ReportSummary &summary, bool missingKnown) {
    std::vector<std::string> lines;
    lines.push_back("done: " + plural(summary.done.size(), "frame"));
    lines.push_back("failed: " + plural(summary.failed.size(), "frame"));
    for (const ReportedFrame &frame : summary.failed) lines.push_back("  " + frameName(frame) + ": " + frame.message);
    std::string missing = "missing: ";
    if (!missingKnown) {
        missing += "not known without --frames";
    } else {
        missing += plural(summary.missing.size(), "frame");
        // Frames 4 and 7 give "missing: 2 frames (4, 7)"; with none missing there are no brackets.
        for (std::size_t i = 0; i < summary.missing.size(); ++i)
            missing += (i == 0 ? " (" : ", ") + std::to_string(summary.missing[i]);
        if (!summary.missing.empty()) missing += ")";
    }
    lines.push_back(missing);
    // The fixed words take 42 of the 63 characters there is room for; snprintf cuts a longer text
    // rather than write past the end.
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "seconds: %.3f (the frames' own times added up)", summary.seconds);
    lines.push_back(seconds);
    return lines;
}

}  // namespace pixamo::jobs
