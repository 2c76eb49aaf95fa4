// Where outputs go: any name the file system takes, an existing file's
// permissions kept, and no temporary file left by a run that was killed.
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

// Runs the real command in a temporary folder and then looks at the folder itself: which names are
// there, and what mode, owner and size the output has. The inputs are small noise images whose
// mask marks the left five columns, so the filter has work to do. For the clean-up test, hostTag
// and goneProcess rebuild the command's hidden names from outside, and the files are planted
// before the run that should remove or spare them. The last test kills the command at several
// moments and looks for leftovers.
void writeRender(const std::string &path, int size = 16) {
    writeTestImage(path, size, size,
                   {{"R", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 3); }},
                    {"mask", OIIO::TypeFloat, [](int x, int) { return x < 5 ? 1.0f : 0.0f; }}});
}

bool isTempName(const std::string &name) { return name.find(".tmp") != std::string::npos; }

TEST(OutputFiles, NamesUpToTheFileSystemsLimitAreWritten) {
    TempFolder folder;
    writeRender(folder / "in.exr");
    // 255 bytes, the longest a name can be here.
    for (const std::string &name : {std::string(235, 'a') + ".exr", std::string(251, 'b') + ".exr"}) {
        // The names are 239 and 255 bytes long. A temporary name made by adding even one character
        // to the second would be refused by the file system.
        const CommandResult result = runCommand({"apply", "in.exr", "-o", name}, folder.path().string());
        EXPECT_EQ(result.status, 0) << name.size() << "\n" << describe(result);
        EXPECT_TRUE(fs::exists(folder / name));
    }
    for (const std::string &name : folder.names()) EXPECT_FALSE(isTempName(name)) << name;
}

TEST(OutputFiles, AnExistingOutputKeepsItsPermissionsAndOwner) {
    TempFolder folder;
    writeRender(folder / "in.exr");
    const std::string out = folder / "out.exr";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // its mode is changed.
    std::ofstream(out) << "an earlier output";
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    // Giving a file to another user generally takes root, so ownership is checked only then; the
    // mode is checked for everyone.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(out.c_str(), 1234, 5678), 0);
    }

    const CommandResult result = runCommand({"apply", "in.exr", "-o", "out.exr"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The earlier text is 17 bytes, so a size above 100 shows that it was replaced.
    EXPECT_GT(status.st_size, 100);  // the image, not the earlier text
    if (root) {
        EXPECT_EQ(status.st_uid, 1234u);
        EXPECT_EQ(status.st_gid, 5678u);
    }
}

// The tag the command puts in its hidden names for this host.
std::string hostTag() {
    // Zeroed, and one byte is held back from gethostname, so the name ends in a null even if it is
    // cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    // 32-bit FNV-1a: xor the byte in, then multiply, wrapping at 32 bits. It must match the
    // command's own tag, or the planted files would count as another host's.
    uint32_t hash = 2166136261u;
    // Without the cast, a byte above 127 could be sign-extended and change the upper bits of the
    // hash.
    for (const char *c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", hash);
    return tag;
}

// A process that has ended and been waited for: its number names no process.
pid_t goneProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing the child inherited from the test process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Until it is waited for, an ended child stays a zombie and its number still names a process.
    return child;
}

TEST(OutputFiles, TemporaryFilesOfProcessesThatAreGoneAreRemoved) {
    TempFolder folder;
    writeRender(folder / "in.exr");
    const std::string gone = ".pixamo-" + hostTag() + "-" + std::to_string(goneProcess()) + "-3.tmp";
    // The test's own process, which is sure to be alive throughout the run.
    const std::string living = ".pixamo-" + hostTag() + "-" + std::to_string(::getpid()) + "-3.tmp";
    // The process number is gone here too, so only the host tag can save this file.
    const std::string otherHost = ".pixamo-00000000-" + std::to_string(goneProcess()) + "-3.tmp";
    for (const std::string &name : {gone, living, otherHost}) std::ofstream(folder / name) << "part of a frame";

    const CommandResult result = runCommand({"apply", "in.exr", "-o", "out.exr"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_FALSE(fs::exists(folder / gone));
    EXPECT_TRUE(fs::exists(folder / living));
    EXPECT_TRUE(fs::exists(folder / otherHost)) << "another machine's process cannot be looked for";
}

// Killed outright while it writes, the command has no chance to clean up:
// what it writes has no name until it is complete.
TEST(OutputFiles, ARunKilledWhileWritingLeavesNoTemporaryFile) {
    TempFolder folder;
    writeRender(folder / "big.0001.exr", 512);
    for (int frame = 2; frame <= 40; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "big.%04d.exr", frame);
        // Links give forty frames for the cost of writing one.
        fs::create_hard_link(folder / "big.0001.exr", folder / name);
    }
    // Different delays after the first output let the kill land at different points of the work.
    for (const int delay : {0, 30, 70, 150}) {
        RunningCommand running({"apply", "big.####.exr", "-o", "out.####.exr", "--threads", "2", "--progress",
                                "none"},
                               folder.path().string());
        // Keeps a command that never writes its first frame from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(folder / "out.0001.exr") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(running.pid(), SIGKILL);
        // A process ended by a signal is reported the way a shell does it: SIGKILL is 9, so 137.
        EXPECT_EQ(running.wait().status, 128 + SIGKILL);
        for (const std::string &name : folder.names()) EXPECT_FALSE(isTempName(name)) << delay << ": " << name;
        // The next round waits for out.0001.exr to appear; one left from this round would end that
        // wait at once.
        for (const std::string &name : folder.names())
            if (name.rfind("out.", 0) == 0) fs::remove(folder / name);
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
