#include "host/terminal_screen.h"

#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <stdexcept>

namespace pixamo::host {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal) { caught = signal; }

// The signals that end the session; the rest of savedSignals are curses'
// own while it runs and are only put back afterwards.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A wait short enough that a signal noted between two reads is seen soon.
constexpr int keyWaitMilliseconds = 200;
// Escape alone closes the panel; wait this long for the rest of a sequence.
constexpr int escapeDelayMilliseconds = 25;

}  // namespace

TerminalScreen::TerminalScreen() {
    caught = 0;
    for (int i = 0; i < savedCount; ++i) sigaction(savedSignals[i], nullptr, &saved_[i]);
    std::fflush(nullptr);

    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        restoreSignals();
        const char *term = std::getenv("TERM");
        throw std::runtime_error("cannot start the terminal (TERM=" +
                                 std::string(term != nullptr ? term : "") + ")");
    }
    set_term(screen_);
    cbreak();  // keeps Ctrl-C and Ctrl-Z as signals
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    set_escdelay(escapeDelayMilliseconds);
    timeout(keyWaitMilliseconds);

    // No SA_RESTART: a signal cuts the wait for a key short.
    struct sigaction noting = {};
    noting.sa_handler = noteSignal;
    sigemptyset(&noting.sa_mask);
    for (int signal : endingSignals) sigaction(signal, &noting, nullptr);
}

TerminalScreen::~TerminalScreen() {
    endwin();
    delscreen(screen_);
    restoreSignals();
}

void TerminalScreen::restoreSignals() {
    for (int i = 0; i < savedCount; ++i) sigaction(savedSignals[i], &saved_[i], nullptr);
}

int TerminalScreen::readKey() { return getch(); }

int TerminalScreen::caughtSignal() { return caught; }

}  // namespace pixamo::host
