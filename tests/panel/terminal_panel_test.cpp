// The terminal panel end to end: the driver opens a real panel in a tmux
// pane, the test types at it and reads the screen.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const std::string driver = PIXAMO_PANEL_DRIVER;

struct Finished {
    int status = -1;     // the exit status, or -1
    std::string output;  // standard output and error together
};

enum class Output { collect, discard };

// Runs argv without a shell, standard input from /dev/null. A command that
// leaves a server behind must discard its output: the server would hold the
// pipe open.
Finished runCommand(const std::vector<std::string> &argv, Output output = Output::collect) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::collect) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    Finished finished;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        finished.output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        finished.status = WEXITSTATUS(status);
    return finished;
}

bool tmuxInstalled() { return runCommand({"tmux", "-V"}).status == 0; }

// The processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent *entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid ...; the command may hold spaces.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    return children;
}

// One tmux server of its own (its own socket, no configuration file) with
// one 100 x 30 pane. The pane runs the driver, then reports the driver's
// exit status and the terminal's modes, and stays open to be read.
class DriverPane {
public:
    explicit DriverPane(const std::string &arguments) {
        // A socket per pane: a server told to stop may still hold the last one.
        static int panes = 0;
        socket_ = testing::TempDir() + "pixamo-panel-" + std::to_string(getpid()) + '-' +
                  std::to_string(++panes) + ".sock";
        // `trap :` keeps the shell alive through Ctrl-C without passing an
        // ignored SIGINT on to the driver.
        const std::string script =
            "trap : INT; TERM=xterm '" + driver + "' " + arguments +
            "; echo \"exit=$?\"; echo \"tty: $(stty -a | tr ' ;' '\\n\\n' | grep -x -e -icanon "
            "-e icanon -e -echo -e echo | tr '\\n' ' ')\"; sleep 600";
        started_ = tmux({"new-session", "-d", "-x", "100", "-y", "30", "-s", "panel", script},
                        Output::discard)
                       .status == 0;
    }
    ~DriverPane() {
        tmux({"kill-server"});
        unlink(socket_.c_str());
    }

    bool started() const { return started_; }

    void send(const std::vector<std::string> &keys) {
        std::vector<std::string> arguments = {"send-keys", "-t", "panel"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        tmux(arguments);
    }

    std::string screen() { return tmux({"capture-pane", "-p", "-t", "panel"}).output; }

    // Polls the screen until it shows text; false after the timeout, with
    // the last screen in shown.
    bool waitFor(const std::string &text, std::string &shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            shown = screen();
            if (shown.find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The driver's process, a child of the pane's shell.
    pid_t driverPid() {
        const pid_t shell = std::atoi(tmux({"display-message", "-p", "-t", "panel", "#{pane_pid}"})
                                          .output.c_str());
        const std::vector<pid_t> children = childrenOf(shell);
        return children.size() == 1 ? children[0] : 0;
    }

private:
    Finished tmux(std::vector<std::string> arguments, Output output = Output::collect) {
        arguments.insert(arguments.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
        return runCommand(arguments, output);
    }

    std::string socket_;
    bool started_ = false;
};

class TerminalPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the driver and waits for its panel, drawn down to the key help
    // on the last line.
    std::unique_ptr<DriverPane> open(const std::string &arguments, std::string &shown) {
        auto pane = std::make_unique<DriverPane>(arguments);
        EXPECT_TRUE(pane->started());
        EXPECT_TRUE(pane->waitFor("Esc cancel", shown)) << shown;
        return pane;
    }

    // Waits for the driver to finish; its report is on the screen then.
    static void expectClosed(DriverPane &pane, const std::string &report) {
        std::string shown;
        ASSERT_TRUE(pane.waitFor("tty: ", shown)) << shown;
        EXPECT_NE(shown.find(report), std::string::npos) << shown;
        EXPECT_EQ(shown.find("QV Pixamo1.05"), std::string::npos) << shown;
        EXPECT_NE(shown.find("tty: icanon echo"), std::string::npos) << shown;
    }
};

TEST_F(TerminalPanelTest, DrawsThePanelWithItsFourControlsAndKeyHelp) {
    std::string shown;
    auto pane = open("", shown);
    for (const char *expected :
         {"QV Pixamo1.05", "> PixelSize", "] 8", "Type", "< Average >", "Cliping", "[ ]", "Alpha",
          "] 0%", "Up/Down/Tab move", "Enter OK", "Esc cancel"})
        EXPECT_NE(shown.find(expected), std::string::npos) << expected << " in\n" << shown;
    pane->send({"Escape"});
    expectClosed(*pane, "closed: cancelled\npixelSize=8 type=0 clip=0 alphaThreshold=0\nexit=0");
}

TEST_F(TerminalPanelTest, KeysChangeTheSettingsAndEnterOrEscapeClose) {
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        const char *report;
    };
    const Case cases[] = {
        {"typed and ticked, then Enter",
         {"2", "0", "Down", "Right", "Right", "Down", "Space", "Down", "2", "5", "Enter"},
         "closed: confirmed\npixelSize=20 type=2 clip=1 alphaThreshold=0.25\nexit=0"},
        {"slider at 20, then Escape: the change stays",
         {"2", "0", "Escape"},
         "closed: cancelled\npixelSize=20 type=0 clip=0 alphaThreshold=0\nexit=0"},
        {"steps, Tab and Up, the popup wrapping back",
         {"Right", "Right", "Right", "-", "Tab", "Left", "Tab", "1", "Tab", "+", "+", "Up", "Up",
          "Up", "Left", "Enter"},
         "closed: confirmed\npixelSize=9 type=5 clip=1 alphaThreshold=0.02\nexit=0"},
        {"typed numbers stop at the top of the range",
         {"5", "0", "0", "Down", "Down", "Down", "1", "2", "3", "Enter"},
         "closed: confirmed\npixelSize=100 type=0 clip=0 alphaThreshold=1\nexit=0"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        std::string shown;
        auto pane = open("", shown);
        pane->send(row.keys);
        expectClosed(*pane, row.report);
    }
}

TEST_F(TerminalPanelTest, TypeOutsideThePopupIsShownAsItIs) {
    std::string shown;
    auto pane = open("8 9 2 0.5", shown);
    EXPECT_NE(shown.find("< 9 >"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[2]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 50%"), std::string::npos) << shown;
    pane->send({"Escape"});
    expectClosed(*pane, "closed: cancelled\npixelSize=8 type=9 clip=2 alphaThreshold=0.5\nexit=0");
}

TEST_F(TerminalPanelTest, TerminalIsRestoredWhenASignalEndsThePanel) {
    std::string shown;
    {
        SCOPED_TRACE("Ctrl-C");
        auto pane = open("", shown);
        pane->send({"Right", "C-c"});
        expectClosed(*pane, "exit=130");
    }
    {
        SCOPED_TRACE("SIGTERM");
        auto pane = open("", shown);
        const pid_t pid = pane->driverPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        expectClosed(*pane, "exit=143");
    }
}

TEST(TerminalPanelRefusal, WithoutATerminalTheDriverSaysWhy) {
    const Finished finished = runCommand({driver});
    EXPECT_EQ(finished.status, 2);
    EXPECT_NE(finished.output.find("standard input is not a terminal"), std::string::npos)
        << finished.output;
}

}  // namespace
