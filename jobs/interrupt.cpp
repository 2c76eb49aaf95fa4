#include "jobs/interrupt.h"

#include "frames/temp_files.h"

#include <atomic>
#include <csignal>

namespace pixamo::jobs {

namespace {

std::atomic<int> caught{0};
struct sigaction previousInt, previousTerm;

extern "C" void onSignal(int number) {
    int none = 0;
    if (caught.compare_exchange_strong(none, number)) return;
    frames::removeTempFilesNow();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// A signal the process was started with ignored stays ignored, as a shell
// leaves SIGINT for a job it runs in the background.
void watch(int number, struct sigaction &previous) {
    sigaction(number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    caught.store(0);
    watch(SIGINT, previousInt);
    watch(SIGTERM, previousTerm);
}

InterruptWatch::~InterruptWatch() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptWatch::requested() { return caught.load() != 0; }

int InterruptWatch::signalNumber() { return caught.load(); }

}  // namespace pixamo::jobs
