// The command line of pixamo: subcommands, their options and the help text,
// parsed, dispatched and every failure turned into one line and an exit
// status.
#pragma once

namespace pixamo::cli {

// The whole command: returns the process's exit status.
int runCommandLine(int argc, char **argv);

}  // namespace pixamo::cli
