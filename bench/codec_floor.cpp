// The codec floor of the sequence benchmark: each frame read with
// OpenImageIO into the file's own pixel types and written back with the
// same spec (compression and every other attribute), nothing converted,
// nothing filtered. OpenEXR's thread pool is left as OpenImageIO sets it up,
// as the command has it. What a frame costs the command beyond this is the
// command's own.
//
//   pixamo_codec_floor OUTPUT_FOLDER INPUT...
//
// Writes OUTPUT_FOLDER/<name of each input>, frame after frame, and prints
// the frames, the wall-clock seconds, the frame rate and the time per frame
// spent reading and writing.
#include <OpenImageIO/imageio.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Part {
    OIIO::ImageSpec spec;
    std::vector<std::byte> pixels;  // interleaved, each channel in its own type
};

std::string firstLine(std::string text) {
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? "unknown error" : text;
}

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw std::runtime_error(path + ": " + what);
}

// Reading and writing stay out of line, so that a profile tells them apart
// (bench/frame_profile.sh).
[[gnu::noinline]] std::vector<Part> readFrame(const std::string &path) {
    auto input = OIIO::ImageInput::open(path);
    if (!input) fail(path, firstLine(OIIO::geterror()));
    std::vector<Part> parts;
    for (int subimage = 0; input->seek_subimage(subimage, 0); ++subimage) {
        Part part{input->spec(), {}};
        if (part.spec.deep) fail(path, "deep images are not supported");
        part.pixels.resize(part.spec.image_bytes(true));
        if (!input->read_image(subimage, 0, 0, part.spec.nchannels, OIIO::TypeUnknown, part.pixels.data()))
            fail(path, firstLine(input->geterror()));
        parts.push_back(std::move(part));
    }
    return parts;
}

[[gnu::noinline]] void writeFrame(const std::string &path, const std::vector<Part> &parts) {
    auto output = OIIO::ImageOutput::create(path);
    if (!output) fail(path, firstLine(OIIO::geterror()));
    std::vector<OIIO::ImageSpec> specs;
    for (const Part &part : parts) specs.push_back(part.spec);
    if (parts.size() > 1 && !output->supports("multiimage")) fail(path, "the format holds one image only");
    if (!output->open(path, static_cast<int>(specs.size()), specs.data())) fail(path, firstLine(output->geterror()));
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0 && !output->open(path, parts[index].spec, OIIO::ImageOutput::AppendSubimage))
            fail(path, firstLine(output->geterror()));
        if (!output->write_image(OIIO::TypeUnknown, parts[index].pixels.data()))
            fail(path, firstLine(output->geterror()));
    }
    if (!output->close()) fail(path, firstLine(output->geterror()));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pixamo_codec_floor OUTPUT_FOLDER INPUT...\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "%s: not a folder\n", argv[1]);
        return 2;
    }
    double reading = 0.0, writing = 0.0;
    const Clock::time_point start = Clock::now();
    try {
        for (int arg = 2; arg < argc; ++arg) {
            const std::string input = argv[arg];
            const Clock::time_point readStart = Clock::now();
            const std::vector<Part> parts = readFrame(input);
            reading += secondsSince(readStart);
            const Clock::time_point writeStart = Clock::now();
            writeFrame((folder / std::filesystem::path(input).filename()).string(), parts);
            writing += secondsSince(writeStart);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const double seconds = secondsSince(start);
    const int frames = argc - 2;
    std::printf("%d frames in %.3f s, %.2f fps; per frame %.1f ms reading, %.1f ms writing\n", frames, seconds,
                frames / seconds, 1e3 * reading / frames, 1e3 * writing / frames);
    return 0;
}
