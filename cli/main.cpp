// pixamo: the command-line host of the QV_Pixamo filter plug-in.
#include "cli/command_line.h"

// libx265 keeps an allocation of its own to the end of the process; the
// sanitizer build's leak check reads this to leave it out. Other builds
// never call it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char **argv) { return pixamo::cli::runCommandLine(argc, argv); }
