// pixamo: the command-line host of the QV_Pixamo filter plug-in.
#include "cli/command_line.h"

int main(int argc, char **argv) { return pixamo::cli::runCommandLine(argc, argv); }
