// pixamo: the command-line host of the QV_Pixamo filter plug-in.
#include "cli/command_line.h"

#include <csignal>

// libx265 keeps an allocation of its own to the end of the process; the
// sanitizer build's leak check reads this to leave it out. Other builds
// never call it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

// Past a file-size limit (ulimit -f), a write then fails with EFBIG as on
// a full disk, and is reported and cleaned up as one, instead of ending the
// process with its temporary file left behind.
int main(int argc, char **argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    return pixamo::cli::runCommandLine(argc, argv);
}
