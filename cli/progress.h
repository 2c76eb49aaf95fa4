// Progress of a sequence on standard error: a bar redrawn in place on a
// terminal, one line per frame when piped, or nothing. Failure lines pass
// through here too, so that they never tear the bar.
#pragma once

#include "jobs/run_observer.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pixamo::cli {

enum class ProgressMode { automatic, bar, lines, none };

// "auto", "bar", "lines" or "none"; throws std::invalid_argument.
ProgressMode parseProgressMode(const std::string &text);

class Progress : public jobs::RunObserver {
public:
    // automatic becomes bar when out is a terminal, lines otherwise.
    Progress(ProgressMode mode, int total, std::FILE *out = stderr);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    ProgressMode mode() const { return mode_; }

    // Thread-safe. what names the frame, e.g. its output file.
    void frameDone(const std::string &what) override;
    void frameFailed(const std::string &message) override;
    // A line that is not about one frame (warnings, the summary).
    void note(const std::string &line);
    // Leaves the bar's line, so that what follows starts on its own.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void clearBar();
    void drawBar();
    std::string rateAndEta() const;

    ProgressMode mode_;
    int total_;
    int finished_ = 0;
    std::FILE *out_;
    Clock::time_point start_ = Clock::now();
    bool barShown_ = false;
    bool closed_ = false;
    std::mutex mutex_;
};

}  // namespace pixamo::cli
