/*
 * Runs the built command as a child process and writes and reads test images through OpenImageIO.
 * A RunningCommand spawns the child in its constructor with both output streams sent to files;
 * wait() reaps the child, then reads those files, and the destructor deletes their folder. Images
 * are packed in each channel's own type by writeWindowedTestImage, and readOne brings a channel
 * back either as float or as stored bytes. An image that readSpec or readOne cannot open is
 * recorded as a gtest failure and gives an empty result, so the calling test goes on.
 */
#include "tests/cli/cli_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this; the child is given the test's own environment
// through it.
extern char **environ;

namespace fs = std::filesystem;

namespace pixamo::cli::testing {

std::string commandPath() { return PIXAMO_COMMAND; }
std::string pluginPath() { return PIXAMO_PLUGIN; }

namespace {

// A file that cannot be opened gives empty text, so a command that never started has empty output.
std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> CommandResult::errorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    // A closing newline adds no empty line: "a\nb\n" gives two lines, while "a\n\n" gives "a" and
    // an empty one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

RunningCommand::RunningCommand(const std::vector<std::string> &args, const std::string &folder,
                               const std::vector<std::string> &wrapper) {
    // The process ID keeps test programs running side by side apart, and the counter keeps the
    // commands of one program apart. It is atomic so that threads may start commands at the same
    // time.
    static std::atomic<int> counter{0};
    capture_ = fs::temp_directory_path() /
               ("pixamo-cli-capture-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(capture_);
    const std::string outPath = (capture_ / "out").string(), errPath = (capture_ / "err").string();
    std::vector<std::string> words = wrapper;
    words.push_back(commandPath());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // must live until the spawn.
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added, before it runs the
    // command. The capture files are therefore opened before the working folder changes.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = -1;
    // posix_spawnp looks for argv[0] on PATH when it holds no slash, which is how a wrapper such
    // as prlimit is found. On failure pid_ stays -1, and wait() then reports status -1 with empty
    // output.
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
}

RunningCommand::~RunningCommand() {
    // A child nobody waited for is reaped here, so that it is not left as a zombie and no longer
    // writes when its capture folder goes.
    if (!waited_) wait();
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code error;
    fs::remove_all(capture_, error);
}

CommandResult RunningCommand::wait() {
    CommandResult result;
    // Keeps the destructor from waiting again for a child that is already reaped.
    waited_ = true;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137, as a shell would report
        // it.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = fileText(capture_ / "out");
    result.err = fileText(capture_ / "err");
    return result;
}

CommandResult runCommand(const std::vector<std::string> &args, const std::string &folder,
                         const std::vector<std::string> &wrapper) {
    // The temporary lives until the result has been made, so the capture folder is removed only
    // after its text was read.
    return RunningCommand(args, folder, wrapper).wait();
}

std::vector<std::string> underFileSizeLimit(std::size_t bytes) {
    // The closing "--" ends prlimit's own options; the words after it are the command to run.
    return {"prlimit", "--fsize=" + std::to_string(bytes), "--"};
}

std::vector<std::string> withThreadRefused(int start) {
    // Going through env sets the variables for the command alone and leaves the test program's
    // environment as it is.
    return {"env", "LD_PRELOAD=" + std::string(PIXAMO_FAILING_THREADS), "PIXAMO_FAIL_THREAD=" + std::to_string(start)};
}

std::string describe(const CommandResult &result) {
    return "exit " + std::to_string(result.status) + "\n--- stdout\n" + result.out +
           "--- stderr\n" + result.err;
}

void writeTestImage(const std::string &path, int width, int height,
                    const std::vector<TestChannel> &channels,
                    const std::vector<std::pair<std::string, std::string>> &attributes) {
    // The ends of an ROI are exclusive: width 20 covers x from 0 to 19.
    const OIIO::ROI whole(0, width, 0, height);
    writeWindowedTestImage(path, whole, whole, channels, attributes);
}

// The ASSERT macros return from this function only, so after a failure the caller still runs on,
// with the failure recorded. The list of channels must not be empty.
void writeWindowedTestImage(const std::string &path, OIIO::ROI data, OIIO::ROI display,
                            const std::vector<TestChannel> &channels,
                            const std::vector<std::pair<std::string, std::string>> &attributes) {
    const int width = data.width(), height = data.height();
    OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), OIIO::TypeFloat);
    spec.x = data.xbegin;
    spec.y = data.ybegin;
    spec.full_x = display.xbegin;
    spec.full_y = display.ybegin;
    spec.full_width = display.width();
    spec.full_height = display.height();
    spec.channelnames.clear();
    for (const TestChannel &channel : channels) {
        spec.channelnames.push_back(channel.name);
        spec.channelformats.push_back(channel.type);
        // The name was pushed just before, so for an "A" in fourth place the size is 4 and the
        // index 3.
        if (channel.name == "A") spec.alpha_channel = static_cast<int>(spec.channelnames.size()) - 1;
    }
    for (const auto &[name, value] : attributes) spec.attribute(name, value);
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(output) << path;
    // set_format also clears the per-channel types, so a format that has one type for all channels
    // takes the first channel's.
    if (!output->supports("channelformats")) spec.set_format(channels.front().type);

    // Built in each channel's own type, so that 32-bit words stay unscaled.
    std::vector<std::byte> pixels(spec.image_bytes(true));
    // Moves through interleaved pixels by each channel's own width: three half channels and a
    // float one take 2 + 2 + 2 + 4 = 10 bytes a pixel.
    std::byte *at = pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (std::size_t c = 0; c < channels.size(); ++c) {
                // Asked of the spec and not of the TestChannel, since set_format may have put one
                // common type in place of the channels' own.
                const OIIO::TypeDesc type = spec.channelformat(static_cast<int>(c));
                // real is preferred to word, and word to value, so value is not called when either
                // of the others is set.
                if (channels[c].real) {
                    const double value = channels[c].real(x + data.xbegin, y + data.ybegin);
                    OIIO::convert_pixel_values(OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE), &value, type, at, 1);
                } else if (channels[c].word) {
                    const uint32_t word = channels[c].word(x + data.xbegin, y + data.ybegin);
                    // Copies four bytes whatever the type, so a channel with word must be 32 bits
                    // wide. memcpy also allows for a position that is not aligned.
                    std::memcpy(at, &word, sizeof word);
                } else {
                    const float value = channels[c].value(x + data.xbegin, y + data.ybegin);
                    OIIO::convert_pixel_values(OIIO::TypeFloat, &value, type, at, 1);
                }
                at += type.size();
            }
    ASSERT_TRUE(output->open(path, spec)) << output->geterror();
    // TypeUnknown tells OpenImageIO that the buffer already has the file's native layout, channel
    // by channel.
    ASSERT_TRUE(output->write_image(OIIO::TypeUnknown, pixels.data())) << output->geterror();
    ASSERT_TRUE(output->close());
}

OIIO::ImageSpec readSpec(const std::string &path) {
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path);
    if (!input) {
        ADD_FAILURE() << "cannot open " << path << ": " << OIIO::geterror();
        return {};
    }
    return input->spec();
}

namespace {

// Values as the file stores them, unassociated alpha left as it is.
std::unique_ptr<OIIO::ImageInput> openAsStored(const std::string &path) {
    OIIO::ImageSpec config;
    // Without this hint OpenImageIO multiplies colour by alpha when it reads a format with
    // unassociated alpha, such as PNG.
    config.attribute("oiio:UnassociatedAlpha", 1);
    return OIIO::ImageInput::open(path, &config);
}

template <typename Value>
std::vector<Value> readOne(const std::string &path, const std::string &name, bool native) {
    std::unique_ptr<OIIO::ImageInput> input = openAsStored(path);
    if (!input) {
        ADD_FAILURE() << "cannot open " << path << ": " << OIIO::geterror();
        return {};
    }
    const OIIO::ImageSpec &spec = input->spec();
    const int channel = spec.channelindex(name);
    if (channel < 0) {
        ADD_FAILURE() << path << " has no channel " << name;
        return {};
    }
    const OIIO::TypeDesc type = native ? spec.channelformat(channel) : OIIO::TypeFloat;
    const std::size_t count = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
    // A 20x20 half channel gives 400 * 2 / 1 = 800 values as bytes, and 400 * 4 / 4 = 400 as
    // float.
    std::vector<Value> values(count * type.size() / sizeof(Value));
    EXPECT_TRUE(input->read_image(0, 0, channel, channel + 1, type, values.data())) << input->geterror();
    return values;
}

}  // namespace

std::vector<float> readChannel(const std::string &path, const std::string &name) {
    return readOne<float>(path, name, false);
}

std::vector<std::byte> readNativeChannel(const std::string &path, const std::string &name) {
    return readOne<std::byte>(path, name, true);
}

std::vector<float> partChannel(const std::string &path, int subimage, const std::string &name) {
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path);
    // After the seek, spec() describes the chosen part, so the channel index and the pixel count
    // below are that part's.
    EXPECT_TRUE(input && input->seek_subimage(subimage, 0));
    const int channel = input->spec().channelindex(name);
    EXPECT_GE(channel, 0) << name;
    std::vector<float> values(static_cast<std::size_t>(input->spec().image_pixels()));
    EXPECT_TRUE(input->read_image(subimage, 0, channel, channel + 1, OIIO::TypeFloat, values.data()));
    return values;
}

// The result depends on the arguments alone, so a test can work out the same pixel again at any
// time. The unsigned arithmetic wraps, which also makes negative coordinates valid.
float noise(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // A float holds every 24-bit integer exactly, so the quotient runs from 0 to 1 with both ends
    // possible; noise(0, 0, 0) is 0.
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

host::FramePlanes planesOf(const std::string &path, const std::string &maskChannel) {
    const OIIO::ImageSpec spec = readSpec(path);
    host::FramePlanes planes;
    planes.width = spec.width;
    planes.height = spec.height;
    planes.red = readChannel(path, "R");
    planes.green = readChannel(path, "G");
    planes.blue = readChannel(path, "B");
    // Only alpha may be absent. A missing colour or mask channel is a recorded failure and leaves
    // its plane empty.
    planes.alpha = spec.channelindex("A") >= 0 ? readChannel(path, "A")
                                               : std::vector<float>(planes.pixelCount(), 1.0f);
    planes.mask = readChannel(path, maskChannel);
    return planes;
}

std::vector<float> roundedThrough(const std::vector<float> &values, OIIO::TypeDesc type) {
    std::vector<std::byte> stored(values.size() * type.size());
    std::vector<float> back(values.size());
    const int count = static_cast<int>(values.size());
    // Through an 8-bit type 0.25 becomes 63.75, is stored as 64 and comes back as 64/255, about
    // 0.251.
    OIIO::convert_pixel_values(OIIO::TypeFloat, values.data(), type, stored.data(), count);
    OIIO::convert_pixel_values(type, stored.data(), OIIO::TypeFloat, back.data(), count);
    return back;
}

}  // namespace pixamo::cli::testing
