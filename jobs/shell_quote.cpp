/*
 * Wraps each word in single quotes on its own, then joins the words with one space.
 */
#include "jobs/shell_quote.h"

namespace pixamo::jobs {

std::string shellQuoted(const std::string &word) {
    std::string quoted = "'";
    // The text it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string shellCommand(const std::vector<std::string> &words) {
    std::string command;
    for (const std::string &word : words) command += (command.empty() ? "" : " ") + shellQuoted(word);
    return command;
}

}  // namespace pixamo::jobs
