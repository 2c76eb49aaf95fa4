#include "jobs/report_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace pixamo::jobs {

namespace {

using Json = nlohmann::json;
using FrameKey = std::pair<std::optional<int32_t>, std::string>;

// One line of a report, as far as the summary needs it.
struct ReportLine {
    FrameKey key;
    std::string finished;  // UTC, as written; ISO texts sort as times do
    bool done = false;
    std::string message;
};

ReportedFrame reportedFrame(const FrameKey &key, const std::string &message) {
    return {key.first, key.second, message};
}

// Throws a ReportError naming where.
const Json &field(const Json &line, const char *name, const std::string &where) {
    const auto found = line.find(name);
    if (found == line.end()) throw ReportError(where + ": no \"" + name + "\" field");
    return *found;
}

ReportLine readLine(const std::string &text, const std::string &where, ReportSummary &summary) {
    Json line;
    try {
        line = Json::parse(text);
    } catch (const Json::parse_error &) {
        throw ReportError(where + ": not a JSON line");
    }
    if (!line.is_object()) throw ReportError(where + ": not a JSON object");
    try {
        const Json &frame = field(line, "frame", where);
        ReportLine read;
        read.key = {frame.is_null() ? std::nullopt : std::optional(frame.get<int32_t>()),
                    field(line, "output", where).get<std::string>()};
        const std::string status = field(line, "status", where).get<std::string>();
        if (status != "done" && status != "failed")
            throw ReportError(where + ": status \"" + status + "\" is neither done nor failed");
        summary.seconds += field(line, "seconds", where).get<double>();
        read.finished = line.value("finished", std::string());
        read.done = status == "done";
        if (!read.done) read.message = line.value("message", std::string("(no message)"));
        return read;
    } catch (const Json::exception &error) {
        throw ReportError(where + ": " + error.what());
    }
}

void readReport(const std::string &path, std::vector<ReportLine> &lines, ReportSummary &summary) {
    std::ifstream in(path);
    if (!in) throw ReportError(path + ": cannot read the report");
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty()) continue;
        lines.push_back(readLine(text, path + ":" + std::to_string(number), summary));
        ++summary.lines;
    }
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
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ReportLine &a, const ReportLine &b) { return a.finished < b.finished; });
    std::map<FrameKey, const ReportLine *> latest;
    for (const ReportLine &line : lines) latest[line.key] = &line;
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
        for (std::size_t i = 0; i < summary.missing.size(); ++i)
            missing += (i == 0 ? " (" : ", ") + std::to_string(summary.missing[i]);
        if (!summary.missing.empty()) missing += ")";
    }
    lines.push_back(missing);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "seconds: %.3f (the frames' own times added up)", summary.seconds);
    lines.push_back(seconds);
    return lines;
}

}  // namespace pixamo::jobs
