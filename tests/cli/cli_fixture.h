// Runs the built pixamo command on files the tests make themselves, and
// reads its results back with OpenImageIO, apart from the command's own
// image code.
#pragma once

#include "host/frame_planes.h"
#include "tests/support/temp_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pixamo::cli::testing {

std::string commandPath();
std::string pluginPath();

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;

    // The lines of standard error.
    std::vector<std::string> errorLines() const;
};

// The command with these arguments, standard input from /dev/null, in the
// given working folder. A wrapper is a command line that runs the command
// (its words come first, found on PATH), such as underFileSizeLimit(n).
CommandResult runCommand(const std::vector<std::string> &args, const std::string &folder = ".",
                         const std::vector<std::string> &wrapper = {});

// Runs a command with files limited to this many bytes. SIGXFSZ keeps its
// default action, which ends a process that does not ignore it.
std::vector<std::string> underFileSizeLimit(std::size_t bytes);

// Runs a command whose thread start numbered start (1 for the first) after
// the plug-in is loaded is refused, as a limit on processes would refuse it.
std::vector<std::string> withThreadRefused(int start);

// The same, started without waiting for it.
class RunningCommand {
public:
    RunningCommand(const std::vector<std::string> &args, const std::string &folder = ".",
                   const std::vector<std::string> &wrapper = {});
    ~RunningCommand();
    RunningCommand(const RunningCommand &) = delete;
    RunningCommand &operator=(const RunningCommand &) = delete;

    int pid() const { return pid_; }
    CommandResult wait();

private:
    std::filesystem::path capture_;
    int pid_ = -1;
    bool waited_ = false;
};

// For gtest: prints the command's output when an expectation fails.
std::string describe(const CommandResult &result);

// A fresh folder under the system's temporary folder, removed afterwards.
using pixamo::testing::TempFolder;

// One channel of a test image: its name, type and value at (x, y).
struct TestChannel {
    std::string name;
    OIIO::TypeDesc type;
    std::function<float(int x, int y)> value;
    // For a 32-bit unsigned channel: its value stored as it is, unscaled.
    std::function<uint32_t(int x, int y)> word = nullptr;
    // For a double channel: its value in full precision.
    std::function<double(int x, int y)> real = nullptr;
};

// Writes an image with these channels (native types per channel where the
// format allows) and extra string attributes.
void writeTestImage(const std::string &path, int width, int height,
                    const std::vector<TestChannel> &channels,
                    const std::vector<std::pair<std::string, std::string>> &attributes = {});

// The same with a data window (where pixels are stored) inside or around a
// display window; value(x, y) is called with display coordinates.
void writeWindowedTestImage(const std::string &path, OIIO::ROI data, OIIO::ROI display,
                            const std::vector<TestChannel> &channels,
                            const std::vector<std::pair<std::string, std::string>> &attributes = {});

OIIO::ImageSpec readSpec(const std::string &path);
std::vector<float> readChannel(const std::string &path, const std::string &name);
// The channel's bytes in the file's own type for it.
std::vector<std::byte> readNativeChannel(const std::string &path, const std::string &name);
// One channel of one part, as float.
std::vector<float> partChannel(const std::string &path, int subimage, const std::string &name);

// Values that vary from pixel to pixel without pattern, 0 to 1.
float noise(int x, int y, int seed);

// The planes the host hands the plug-in for an image: R, G, B, A (1.0 when
// there is no "A") and the named mask channel, all as float.
host::FramePlanes planesOf(const std::string &path, const std::string &maskChannel);

// Values as they come back from a file of this type: rounded through it.
std::vector<float> roundedThrough(const std::vector<float> &values, OIIO::TypeDesc type);

}  // namespace pixamo::cli::testing
