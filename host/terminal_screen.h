// A curses session on standard input and output, open for as long as the
// object lives. Every way out of it gives the terminal back as it was: the
// destructor restores the terminal modes and the signal dispositions, and a
// terminating signal that arrives while it is open only ends the session;
// the owner raises it again once the screen is gone.
#pragma once

#include <csignal>

struct screen;  // the curses SCREEN

namespace pixamo::host {

class TerminalScreen {
public:
    // Throws std::runtime_error when the terminal cannot be set up.
    TerminalScreen();
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // The next key, or ERR when none came within a short wait or a signal
    // interrupted the wait.
    int readKey();
    // SIGINT, SIGTERM, SIGHUP or SIGQUIT when one arrived, else 0.
    static int caughtSignal();

private:
    static constexpr int savedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};
    static constexpr int savedCount = sizeof savedSignals / sizeof savedSignals[0];

    void restoreSignals();

    struct screen *screen_ = nullptr;
    struct sigaction saved_[savedCount] = {};
};

}  // namespace pixamo::host
