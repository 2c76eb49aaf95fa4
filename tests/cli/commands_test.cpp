// The other subcommands end to end: help, info, demo, options on a
// terminal, and a frame the plug-in could not get memory for.
#include "host/scene_file.h"
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

// Help that was asked for is a success: the text goes to standard output and the status is 0.
TEST(Help, ExplainsTheCommandsAndTheirOptions) {
    CommandResult result = runCommand({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char *text : {"apply", "options", "info", "demo", "Exit status"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    result = runCommand({"apply", "--help"});
    EXPECT_EQ(result.status, 0);
    for (const char *text : {"--size", "--type", "--clip", "--alpha-threshold", "--scene", "--save-scene",
                             "--mask-channel", "--mask", "--mask-from", "--frames", "--skip-existing",
                             "--threads", "--progress", "--format", "--plugin", "####"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
}

TEST(Info, ListsTheServersAndWhetherEachActivates) {
    const CommandResult result = runCommand({"info", "--plugin", pluginPath()});
    // Stops here on failure and prints both streams, since the checks below only make sense on a
    // complete listing.
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.out.find("version 3"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ImageFilterHandler \"QV_Pixamo\": activates"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ImageFilterInterface \"QV_Pixamo\": activates"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("HED1 0, SIZE 8, TYPE 0, CLIP 0, ALPA 0.0"), std::string::npos) << result.out;
    // By default the plug-in beside the command.
    EXPECT_EQ(runCommand({"info"}).out, result.out);
}

TEST(Demo, WritesTheRenderEveryTypeAndAContactSheet) {
    TempFolder folder;
    // "show" is relative and the command runs in the temporary folder, so the demo's files go away
    // with it.
    const CommandResult result = runCommand({"demo", "show"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    const std::string show = folder / "show";
    for (const char *name : {"render.exr", "render-average.exr", "render-area.exr", "render-color.exr",
                             "render-average2.exr", "render-area2.exr", "render-color2.exr"})
        EXPECT_TRUE(fs::exists(show + "/" + name)) << name;
    // Compares the order of the channels as well as their names.
    EXPECT_EQ(readSpec(show + "/render.exr").channelnames,
              (std::vector<std::string>{"R", "G", "B", "A", "mask"}));
    // Only the marked face changes; the paired types agree.
    const std::vector<float> input = readChannel(show + "/render.exr", "R");
    const std::vector<float> mask = readChannel(show + "/render.exr", "mask");
    // Vectors compare as a whole, so a single changed pixel is enough for this to pass.
    EXPECT_NE(readChannel(show + "/render-average.exr", "R"), input);
    // Exact equality, with no tolerance: both types must give the same float in every pixel.
    EXPECT_EQ(readChannel(show + "/render-area.exr", "R"), readChannel(show + "/render-area2.exr", "R"));
    EXPECT_EQ(readChannel(show + "/render-color.exr", "G"), readChannel(show + "/render-color2.exr", "G"));
    const OIIO::ImageSpec sheet = readSpec(show + "/contact-sheet.png");
    EXPECT_EQ(sheet.nchannels, 3);
    EXPECT_GT(sheet.width, 4 * 320);
    EXPECT_GT(sheet.height, 2 * 200);
}

TEST(Examples, TheSceneAndTheFarmScriptWorkAsDocumented) {
    TempFolder folder;
    // The mask takes the same noise as the colours, so it holds values all through 0 to 1 and not
    // just the two ends.
    const auto value = [](int x, int y) { return noise(x, y, 3); };
    for (int frame = 1; frame <= 7; ++frame)
        writeTestImage(folder / ("in." + std::to_string(frame) + ".exr"), 20, 20,
                       {{"R", OIIO::TypeHalf, value}, {"G", OIIO::TypeHalf, value},
                        {"B", OIIO::TypeHalf, value}, {"mask", OIIO::TypeHalf, value}});
    const std::string examples = PIXAMO_EXAMPLES;

    CommandResult result = runCommand({"apply", "in.1.exr", "-o", "scene.exr", "--scene", examples + "/coarse-area.pxs"},
                                      folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    result = runCommand({"apply", "in.1.exr", "-o", "flags.exr", "--size", "16", "--type", "area", "--clip"},
                        folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    // Ties the example scene to the flags: a change to the settings in coarse-area.pxs must be
    // made in the second command too.
    EXPECT_EQ(readChannel(folder / "scene.exr", "R"), readChannel(folder / "flags.exr", "R"));

    // Chunks of three over frames 1-7, frame 5 missing at first: the rerun
    // finishes it and leaves the rest.
    fs::rename(folder / "in.5.exr", folder / "later.exr");
    // Chunks of three make 1-3, 4-6 and 7, so the missing frame lies in the middle of a chunk, and
    // 4 and 6 must come out all the same. The paths go into the shell line without quotes and so
    // must hold no spaces.
    const std::string farm = "cd " + folder.path().string() + " && PIXAMO=" + commandPath() + " " + examples +
                             "/farm-chunks.sh in.%d.exr out.%d.exr 1 7 3 2 -- --size 4 >/dev/null 2>&1";
    // system() returns a wait status, from which WEXITSTATUS takes the exit code. After a
    // successful cd that code is the script's.
    EXPECT_EQ(WEXITSTATUS(std::system(farm.c_str())), 1);
    for (int frame : {1, 2, 3, 4, 6, 7}) EXPECT_TRUE(fs::exists(folder / ("out." + std::to_string(frame) + ".exr")));
    EXPECT_FALSE(fs::exists(folder / "out.5.exr"));
    fs::rename(folder / "later.exr", folder / "in.5.exr");
    // Runs the very same line again, now with every input present, and so expects status 0.
    EXPECT_EQ(WEXITSTATUS(std::system(farm.c_str())), 0);
    EXPECT_TRUE(fs::exists(folder / "out.5.exr"));
}

// Runs a command in a tmux session on its own server, so that it has a
// terminal, and drives it with keys.
class TerminalSession {
public:
    // The process ID and the counter give each session a server name of its own, apart from a tmux
    // the user may be running. The size is fixed at 100 by 30 because a detached session has no
    // terminal to take it from.
    explicit TerminalSession(const std::string &command)
        : server_("pixamo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
        tmux("new-session -d -x 100 -y 30 " + quoted("env TERM=xterm " + command));
    }
    // Ends the server together with whatever still runs in its pane, such as the sleep that holds
    // the screen open. Only the server named by server_ is reached.
    ~TerminalSession() { tmux("kill-server"); }

    // Takes tmux key names with spaces between them, so "Right Right Enter" is three key presses.
    void keys(const std::string &keys) { tmux("send-keys " + keys); }
    // With -p tmux prints the visible text of the pane to standard output, where output() collects
    // it.
    std::string screen() { return output("capture-pane -p"); }
    // Waits for the screen to show the text; false after ten seconds.
    bool waitFor(const std::string &text) {
        // The sleeps alone come to 1000 * 10 ms; the tmux call in each round adds to that, so the
        // limit is a lower bound.
        for (int tries = 0; tries < 1000; ++tries) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Keeps the outer shell from acting on ";" and "$?", which are meant for the shell inside the
    // session. The text itself must hold no single quote.
    static std::string quoted(const std::string &text) { return "'" + text + "'"; }
    int tmux(const std::string &arguments) {
        return std::system(("tmux -L " + server_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string output(const std::string &arguments) {
        std::string text;
        FILE *pipe = ::popen(("tmux -L " + server_ + " " + arguments + " 2>/dev/null").c_str(), "r");
        // Empty text counts as "not shown yet" in waitFor, which simply tries again.
        if (pipe == nullptr) return text;
        char buffer[4096];
        // fread does not end the buffer with a null, so exactly the n bytes read are appended.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
        return text;
    }

    std::string server_;
    // A plain int, so sessions are to be created from one thread at a time.
    static inline int counter_ = 0;
};

// Gives the first value of the first block with this ID. A missing block returns 0, which a row
// may well expect, so the recorded failure is what makes the test fail. A block without values
// makes at() throw.
int32_t blockValue(const host::Scene &scene, const char *id) {
    for (const host::SceneBlock &block : scene.blocks)
        if (block.id == host::blockId(id)) return block.values.at(0).integer;
    ADD_FAILURE() << "no block " << id;
    return 0;
}

TEST(Options, EditsTheSceneOnATerminalAndSavesItHoweverThePanelCloses) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempFolder folder;
    const std::string scene = folder / "shot.pxs";
    // The echo puts the exit status on the screen, and the sleep keeps the pane alive after the
    // panel has closed; without it the session would end before the screen could be read.
    const std::string command = commandPath() + " options --scene " + scene + "; echo exit=$?; sleep 60";
    struct Edit {
        const char *keys;  // after the panel shows; the first control is the pixel size
        int32_t size, type, clip;
        const char *closed;
    };
    // Starts from the defaults (no file), then from what the previous row saved.
    const Edit edits[] = {
        {"Right Right Enter", 10, 0, 0, "panel confirmed"},
        {"Left Down Right Right Down Space Escape", 9, 2, 1, "panel cancelled"},
    };
    for (const Edit &edit : edits) {
        // Lives for one row, so its server is gone before the next row opens the same scene file.
        TerminalSession session(command);
        // Keys are sent only once the panel shows, so that they do not arrive before it is there
        // to read them.
        ASSERT_TRUE(session.waitFor("QV Pixamo1.05")) << session.screen();
        session.keys(edit.keys);
        // The status is printed after the command has ended, so from here on the scene file is
        // complete and can be read.
        ASSERT_TRUE(session.waitFor("exit=")) << session.screen();
        const std::string screen = session.screen();
        EXPECT_NE(screen.find("exit=0"), std::string::npos) << screen;
        EXPECT_NE(screen.find(edit.closed), std::string::npos) << screen;
        const host::Scene saved = host::readSceneFile(scene);
        EXPECT_EQ(blockValue(saved, "SIZE"), edit.size) << edit.keys;
        EXPECT_EQ(blockValue(saved, "TYPE"), edit.type) << edit.keys;
        EXPECT_EQ(blockValue(saved, "CLIP"), edit.clip) << edit.keys;
    }
}

TEST(Options, RefusesWhenStandardInputIsNoTerminal) {
    TempFolder folder;
    // runCommand gives the child /dev/null as standard input, which is no terminal.
    const CommandResult result = runCommand({"options", "--scene", folder / "s.pxs"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "pixamo: options: standard input is not a terminal; the options panel needs one\n");
    // The refusal must come before anything is written, so no scene file may appear.
    EXPECT_FALSE(fs::exists(folder / "s.pxs"));
}

// The frame pass asks for its row tables first, height pointers each; when
// the heap refuses them it writes nothing, and the frame has failed.
TEST(OutOfMemory, AFrameThePluginWroteNothingForFails) {
#if PIXAMO_SANITIZED
    GTEST_SKIP() << "a preloaded malloc cannot stand beside the sanitizer's";
#else
    TempFolder folder;
    // With 8-byte pointers a table for this height takes 1499 * 8 = 11992 bytes, the size passed
    // to the preloaded library below.
    constexpr int height = 1499;
    const auto value = [](int x, int y) { return noise(x, y, 1); };
    writeTestImage(folder / "tall.exr", 3, height,
                   {{"R", OIIO::TypeFloat, value}, {"G", OIIO::TypeFloat, value},
                    {"B", OIIO::TypeFloat, value}, {"mask", OIIO::TypeFloat, value}});
    // The variables stand before the command and so hold for it alone; the shell and its echo keep
    // the normal malloc.
    const std::string command = "LD_PRELOAD=" + std::string(PIXAMO_FAILING_MALLOC) +
                                " PIXAMO_FAIL_MALLOC_SIZE=" + std::to_string(height * sizeof(void *)) + " " +
                                commandPath() + " apply tall.exr -o out.exr 2>err.txt; echo $? >status.txt";
    // The echo runs last, so a 0 here speaks for the shell line only. The command's own status is
    // read from status.txt.
    ASSERT_EQ(std::system(("cd " + folder.path().string() + " && " + command).c_str()), 0);
    std::ifstream status(folder / "status.txt"), err(folder / "err.txt");
    std::string statusText, errText;
    std::getline(status, statusText);
    // Takes the first line without its newline; further lines would go unnoticed.
    std::getline(err, errText);
    EXPECT_EQ(statusText, "1");
    EXPECT_EQ(errText, "pixamo: tall.exr: the plug-in wrote nothing (it could not get memory)");
    EXPECT_FALSE(fs::exists(folder / "out.exr"));

    // The same frame with the heap intact goes through.
    EXPECT_EQ(runCommand({"apply", "tall.exr", "-o", "out.exr"}, folder.path().string()).status, 0);
#endif
}

}  // namespace
}  // namespace pixamo::cli::testing
