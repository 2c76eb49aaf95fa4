// Words made safe for a POSIX shell: a job script or a command line built
// from file names runs exactly the words it was given, whatever they hold.
#pragma once

#include <string>
#include <vector>

namespace pixamo::jobs {

// The word in single quotes, each ' written as '\'': nothing inside is
// expanded, not even a newline ends it.
std::string shellQuoted(const std::string &word);

// The words quoted and joined by spaces.
std::string shellCommand(const std::vector<std::string> &words);

}  // namespace pixamo::jobs
