#include "jobs/frame_report.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace pixamo::jobs {

namespace {

// One write() per line on a file opened for appending: the line lands whole
// at the end, even beside another process appending to the same file.
// Returns what went wrong, or an empty text.
std::string writeWhole(int descriptor, const std::string &line) {
    const ssize_t written = ::write(descriptor, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) return {};
    return written < 0 ? std::strerror(errno) : "only part of a line written";
}

std::string utcText(std::chrono::system_clock::time_point time) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    const std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    return std::string(text) + "." + fraction + "Z";
}

}  // namespace

std::string frameReportLine(const FrameOutcome &outcome, std::chrono::system_clock::time_point finished) {
    nlohmann::ordered_json line;
    line["frame"] = outcome.job.frame ? nlohmann::ordered_json(*outcome.job.frame) : nullptr;
    line["input"] = outcome.job.input;
    line["output"] = outcome.job.output;
    // A failed frame has no figures to tell.
    line["marked_pixels"] = outcome.failure ? nullptr : nlohmann::ordered_json(outcome.figures.markedPixels);
    line["changed_pixels"] = outcome.failure ? nullptr : nlohmann::ordered_json(outcome.figures.changedPixels);
    line["seconds"] = outcome.seconds;
    line["status"] = outcome.failure ? "failed" : "done";
    if (outcome.failure) line["message"] = *outcome.failure;
    line["finished"] = utcText(finished);
    // File names need not be UTF-8; such bytes become U+FFFD rather than
    // costing the frame its line.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

FrameReport::FrameReport(const std::string &path, RunObserver &next) : path_(path), next_(next) {
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor_ < 0) throw FrameReportError(path + ": cannot open the report: " + std::strerror(errno));
}

FrameReport::~FrameReport() { ::close(descriptor_); }

void FrameReport::frameFinished(const FrameOutcome &outcome) {
    std::string problem;
    try {
        const std::string line = frameReportLine(outcome, std::chrono::system_clock::now()) + "\n";
        std::lock_guard lock(mutex_);
        problem = writeWhole(descriptor_, line);
    } catch (const std::exception &error) {
        problem = error.what();
    }
    if (!problem.empty()) {
        std::lock_guard lock(mutex_);
        if (!writeError_) writeError_ = path_ + ": cannot write: " + problem;
    }
    next_.frameFinished(outcome);
}

std::optional<std::string> FrameReport::writeError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

}  // namespace pixamo::jobs
