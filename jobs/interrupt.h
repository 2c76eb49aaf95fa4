// SIGINT and SIGTERM during a run: the first asks the run to stop after the
// frames in flight; a second removes the temporary files and ends the
// process at once. A signal the process was started with ignored is left
// ignored.
#pragma once

namespace pixamo::jobs {

class InterruptWatch {
public:
    // Installs the handlers; the previous ones come back on destruction.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // Whether a signal arrived, and which: 0 for none.
    static bool requested();
    static int signalNumber();
};

}  // namespace pixamo::jobs
