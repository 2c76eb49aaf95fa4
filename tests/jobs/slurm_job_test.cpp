// What the job script is built from: words quoted so that a shell hands
// them on unchanged, and job names made from output patterns.
#include "jobs/shell_quote.h"
#include "jobs/slurm_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace pixamo::jobs::testing {
namespace {

// The words as /bin/sh passes them to printf, one per NUL.
std::string throughShell(const std::vector<std::string> &words) {
    const std::string command = "printf '%s\\0' " + shellCommand(words);
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    return out;
}

TEST(ShellQuote, EveryWordReachesTheProgramUnchanged) {
    const std::vector<std::string> words = {"plain", "a b", "it's", "''", "$(touch PWNED)", "`id`", "$HOME",
                                            "*", "a\nb", "back\\slash", "\"dq\"", ";", "-n", "%d", "\t"};
    std::string expected;
    for (const std::string &word : words) expected += word + std::string(1, '\0');
    EXPECT_EQ(throughShell(words), expected);
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
}

TEST(SlurmJobName, IsTheOutputsFileNameUpToTheFrameNumberInPlainCharacters) {
    const std::pair<const char *, const char *> cases[] = {
        {"out/shot.####.exr", "shot"},
        {"out/shot_%04d.exr", "shot"},
        {"/a/b/beauty.main.####.exr", "beauty.main"},
        {"out/my shot;$(x).####.exr", "my_shot___x"},
        {"out/####.exr", "pixamo"},
        {"still.exr", "still.exr"},
    };
    for (const auto &[pattern, name] : cases) EXPECT_EQ(slurmJobName(pattern), name) << pattern;
}

}  // namespace
}  // namespace pixamo::jobs::testing
