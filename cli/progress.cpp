/*
 * Counts finished frames and reports them on a stream as a bar or as lines. The public reporting
 * methods take the mutex and then call the private helpers, which take no lock themselves because
 * std::mutex is not recursive. barShown_ records that the cursor stands on an unfinished bar line,
 * which has to be cleared before other text is printed. After finish(), closed_ keeps a late
 * report from drawing the bar again.
 */
#include "cli/progress.h"

#include <unistd.h>

namespace pixamo::cli {

namespace {

constexpr int barWidth = 30;

std::string clockText(double seconds) {
    // Rounded before it is split, so 59.6 seconds gives 1:00 and not 0:60; 3725 gives 1:02:05.
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressMode parseProgressMode(const std::string &text) {
    if (text == "auto") return ProgressMode::automatic;
    if (text == "bar") return ProgressMode::bar;
    if (text == "lines") return ProgressMode::lines;
    if (text == "none") return ProgressMode::none;
    throw std::invalid_argument("--progress: \"" + text + "\" is not auto, bar, lines or none");
}

Progress::Progress(ProgressMode mode, int total, std::FILE *out)
    : mode_(mode), total_(total), out_(out) {
    if (mode_ == ProgressMode::automatic)
        mode_ = ::isatty(::fileno(out_)) ? ProgressMode::bar : ProgressMode::lines;
    if (mode_ == ProgressMode::bar) {
        std::lock_guard lock(mutex_);
        drawBar();
    }
}

std::string Progress::rateAndEta() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Without a finished frame the rate would be zero and the time left a division by it. With 10
    // of 40 frames done in 20 seconds, the text is 0.50 fps and 1:00 left.
    if (finished_ == 0 || seconds <= 0.0) return "";
    const double rate = finished_ / seconds;
    char text[96];
    std::snprintf(text, sizeof text, ", %.2f fps, %s left", rate,
                  clockText((total_ - finished_) / rate).c_str());
    return text;
}

void Progress::clearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", out_);
    barShown_ = false;
}

void Progress::drawBar() {
    if (closed_) return;
    // 7 of 20 frames fill 7 * 30 / 20 = 10 places; a total of zero shows a full bar.
    const int filled = total_ > 0 ? finished_ * barWidth / total_ : barWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(barWidth, '.');
    std::fprintf(out_, "\r\033[K[%s] %d/%d frames%s", bar.c_str(), finished_, total_,
                 rateAndEta().c_str());
    std::fflush(out_);
    barShown_ = true;
}

void Progress::frameDone(const std::string &what) {
    std::lock_guard lock(mutex_);
    ++finished_;
    if (mode_ == ProgressMode::bar) {
        drawBar();
    } else if (mode_ == ProgressMode::lines) {
        std::fprintf(out_, "pixamo: %d/%d %s%s\n", finished_, total_, what.c_str(),
                     rateAndEta().c_str());
        std::fflush(out_);
    }
}

void Progress::frameFailed(const std::string &message) {
    std::lock_guard lock(mutex_);
    // A failed frame counts as finished too, so the count can still reach the total.
    ++finished_;
    clearBar();
    std::fprintf(out_, "pixamo: %s\n", message.c_str());
    if (mode_ == ProgressMode::bar) drawBar();
    std::fflush(out_);
}

void Progress::note(const std::string &line) {
    std::lock_guard lock(mutex_);
    clearBar();
    std::fprintf(out_, "pixamo: %s\n", line.c_str());
    if (mode_ == ProgressMode::bar) drawBar();
    std::fflush(out_);
}

void Progress::finish() {
    std::lock_guard lock(mutex_);
    if (barShown_) std::fputc('\n', out_);
    barShown_ = false;
    closed_ = true;
    std::fflush(out_);
}

}  // namespace pixamo::cli
