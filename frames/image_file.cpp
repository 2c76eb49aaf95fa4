#include "frames/image_file.h"

#include "frames/checked_file.h"
#include "frames/frame_memory.h"
#include "frames/half_float.h"
#include "frames/mip_levels.h"
#include "frames/output_channels.h"
#include "frames/output_header.h"
#include "frames/temp_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace pixamo::frames {

namespace {

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw ImageError(path + ": " + what);
}

std::string firstLine(std::string text) {
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? "unknown error" : text;
}

std::size_t channelOffset(const OIIO::ImageSpec &spec, int index) {
    std::size_t offset = 0;
    for (int c = 0; c < index; ++c) offset += spec.channel_bytes(c, true);
    return offset;
}

// OpenImageIO turns CMYK, YCbCr, palette and Lab TIFFs into RGB: written
// back, every pixel would change. Only RGB and grey TIFFs are filtered.
void refuseConvertedTiff(const std::string &path, const OIIO::ImageSpec &spec) {
    const OIIO::ParamValue *photometric = spec.find_attribute("tiff:PhotometricInterpretation");
    if (photometric == nullptr) return;
    const int kind = photometric->get_int();
    if (kind == 1 || kind == 2) return;  // min-is-black, RGB
    const std::string name = kind == 5 ? "CMYK" : kind == 6 ? "YCbCr" : kind == 3 ? "palette" : kind == 0
                                                                        ? "min-is-white"
                                                                        : "photometric " + std::to_string(kind);
    fail(path, "a " + name + " TIFF: only RGB and grey TIFFs are filtered, never converted to RGB and back");
}

ImagePart readPart(OIIO::ImageInput &input, const std::string &path, int subimage) {
    ImagePart part{input.spec(subimage, 0), {}};
    const OIIO::ImageSpec &spec = part.spec;
    refuseConvertedTiff(path, spec);
    if (spec.deep) fail(path, "deep images are not supported");
    if (spec.depth > 1) fail(path, "volume images are not supported");
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        fail(path, "the image holds no pixels");
    if (const std::optional<std::string> refusal = frameMemoryRefusal(spec)) fail(path, *refusal);
    part.pixels.resize(spec.image_bytes(true));
    if (!input.read_image(subimage, 0, 0, spec.nchannels, OIIO::TypeUnknown, part.pixels.data()))
        fail(path, firstLine(input.geterror()));
    return part;
}

// All channels as float, for an output that cannot keep the native types.
std::vector<float> floatPixels(const ImagePart &part) {
    const OIIO::ImageSpec &spec = part.spec;
    const std::size_t count = part.pixelCount();
    const auto channels = static_cast<std::size_t>(spec.nchannels);
    std::vector<float> pixels(count * channels);
    for (int c = 0; c < spec.nchannels; ++c) {
        const std::vector<float> values = part.channel(c);
        for (std::size_t i = 0; i < count; ++i) pixels[i * channels + static_cast<std::size_t>(c)] = values[i];
    }
    return pixels;
}

// A writer may settle on other pixel types than those asked for (PNG has no
// half); then the native bytes no longer describe what it expects.
bool keepsNativeTypes(const ImagePart &part, const OIIO::ImageOutput &output) {
    const OIIO::ImageSpec &opened = output.spec();
    if (opened.nchannels != part.spec.nchannels) return false;
    for (int c = 0; c < part.spec.nchannels; ++c)
        if (opened.channelformat(c) != part.spec.channelformat(c)) return false;
    return true;
}

bool writePart(OIIO::ImageOutput &output, const ImagePart &part, bool native) {
    if (native) return output.write_image(OIIO::TypeUnknown, part.pixels.data());
    const std::vector<float> pixels = floatPixels(part);
    return output.write_image(OIIO::TypeFloat, pixels.data());
}

// A failed write says more than what the writer made of it.
[[noreturn]] void failWriting(const std::string &path, OIIO::ImageOutput &output,
                              const std::optional<CheckedFile> &file) {
    if (file && file->failure() != 0)
        fail(path, "cannot write: " + std::generic_category().message(file->failure()));
    fail(path, firstLine(output.geterror()));
}

// The parts to write: the image's own, or copies without the channels a
// format cannot hold. Frames are written from where they are, not copied
// first.
struct PartsToWrite {
    std::vector<ImagePart> reduced;
    std::vector<const ImagePart *> parts;
};

std::vector<OIIO::ImageSpec> specsFor(const std::vector<const ImagePart *> &parts,
                                      std::optional<OIIO::TypeDesc> format) {
    std::vector<OIIO::ImageSpec> specs;
    for (const ImagePart *part : parts) {
        specs.push_back(part->spec);
        specs.back().erase_attribute(mipLevelsAttribute);
        keepCompressionParameters(specs.back());
        if (format) specs.back().set_format(*format);
    }
    return specs;
}

// A format of fixed channels gets colour and a real alpha only.
PartsToWrite partsFormatHolds(const std::string &path, const ImageFile &image, const OIIO::ImageOutput &output) {
    const FormatChannels holds = formatChannelsOf(output);
    PartsToWrite write;
    write.reduced.reserve(image.parts.size());  // so that the pointers into it stay valid
    for (const ImagePart &part : image.parts) {
        const std::vector<int> kept = holds.anyChannels ? std::vector<int>{} : keptChannels(part.spec, holds);
        if (!holds.anyChannels && kept.empty())
            fail(path, "this file format holds none of the channels " + channelList(part.spec));
        if (holds.anyChannels || static_cast<int>(kept.size()) == part.spec.nchannels) {
            write.parts.push_back(&part);
            continue;
        }
        write.reduced.push_back(withChannels(part, kept));
        write.parts.push_back(&write.reduced.back());
    }
    return write;
}

void writeMipMappedFile(const std::string &path, const ImagePart &part, const std::vector<OIIO::ImageSpec> &specs,
                        const OIIO::ImageOutput &output) {
    TempFile temp(path, TempFile::Kind::path);
    if (const std::optional<std::string> error = writeMipMapped(temp.path(), output.format_name(), part, specs.front()))
        fail(path, "cannot make the mip-map levels: " + firstLine(*error));
    try {
        temp.commit();
    } catch (const std::system_error &error) {
        fail(path, error.code().message());
    }
}

// Writers that take their file from the caller write through one that
// checks every write, and that has no name until it is complete.
// OpenEXR's multi-part writer opens the file by its name whatever it is
// given, so files of several subimages are written under a name.
void openTempFile(const std::string &path, OIIO::ImageOutput &output, std::size_t subimages,
                  std::optional<TempFile> &temp, std::optional<CheckedFile> &file) {
    const bool proxy = output.supports("ioproxy") && subimages == 1;
    try {
        temp.emplace(path, proxy ? TempFile::Kind::descriptor : TempFile::Kind::path);
        if (!proxy) return;
        file.emplace(temp->path(), temp->descriptor());
        output.set_ioproxy(&*file);
    } catch (const std::system_error &error) {
        fail(path, "cannot write: " + error.code().message());
    }
}

// Every byte written checked, then the file put in place.
void commitFile(const std::string &path, const std::optional<CheckedFile> &file, TempFile &temp) {
    try {
        if (file) file->finish();
    } catch (const std::system_error &error) {
        fail(path, "cannot write: " + error.code().message());
    }
    try {
        temp.commit();
    } catch (const std::system_error &error) {
        fail(path, error.code().message());
    }
}

// Once per folder and run: a folder of many frames is listed only once.
void removeStaleTempFilesOnce(const std::string &path) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::lock_guard lock(mutex);
    if (swept.insert(folder).second) removeStaleTempFiles(path);
}

// Said plainly here, before a writer reports it about the temporary name.
void checkFolderWritable(const std::string &path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) fail(path, "the folder " + folder + " does not exist");
    if (!std::filesystem::is_directory(status)) fail(path, folder + " is not a folder");
    if (::access(folder.c_str(), W_OK) != 0)
        fail(path, "cannot write in " + folder + ": " + std::generic_category().message(errno));
}

// A pipe or a device is refused before a reader opens it: readers open a
// file more than once, which blocks on a pipe, and read /dev/zero forever.
void checkReadable(const std::string &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) fail(path, "no such file");
    if (error) fail(path, "cannot read: " + error.message());
    if (std::filesystem::is_directory(status)) fail(path, "is a folder, not an image");
    if (!std::filesystem::is_regular_file(status)) fail(path, "is not a regular file");
    if (::access(path.c_str(), R_OK) != 0)
        fail(path, "cannot read: " + std::generic_category().message(errno));
}

}  // namespace

std::size_t ImagePart::pixelCount() const {
    return static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
}

namespace {

// Values per conversion: the gathered run and its converted values stay in
// the cache, and no temporary as large as the channel is made.
constexpr std::size_t blockValues = 4096;

// Moves one channel's values between the interleaved pixels and a run, with
// the value size known to the compiler so that each move is one load.
template <std::size_t Size>
void gather(const std::byte *pixels, std::size_t stride, std::byte *run, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(run + i * Size, pixels + i * stride, Size);
}

template <std::size_t Size>
void scatter(const std::byte *run, std::byte *pixels, std::size_t stride, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * stride, run + i * Size, Size);
}

void gatherChannel(const std::byte *pixels, std::size_t stride, std::size_t size, std::byte *run,
                   std::size_t count) {
    switch (size) {
    case 1: return gather<1>(pixels, stride, run, count);
    case 2: return gather<2>(pixels, stride, run, count);
    case 4: return gather<4>(pixels, stride, run, count);
    case 8: return gather<8>(pixels, stride, run, count);
    default:
        for (std::size_t i = 0; i < count; ++i) std::memcpy(run + i * size, pixels + i * stride, size);
    }
}

void scatterChannel(const std::byte *run, std::size_t size, std::byte *pixels, std::size_t stride,
                    std::size_t count) {
    switch (size) {
    case 1: return scatter<1>(run, pixels, stride, count);
    case 2: return scatter<2>(run, pixels, stride, count);
    case 4: return scatter<4>(run, pixels, stride, count);
    case 8: return scatter<8>(run, pixels, stride, count);
    default:
        for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * stride, run + i * size, size);
    }
}

// The samples of a run whose values' bits changed from those given. The
// usual sizes are known to the compiler (Size), so that each sample is a
// move of its own size rather than a call; Size 0 takes size as it comes.
template <std::size_t Size>
void storeChanged(const std::byte *run, std::size_t size, std::byte *pixels, std::size_t stride,
                  const float *values, const float *given, std::size_t count) {
    const std::size_t bytes = Size != 0 ? Size : size;
    for (std::size_t i = 0; i < count; ++i)
        if (std::bit_cast<uint32_t>(values[i]) != std::bit_cast<uint32_t>(given[i]))
            std::memcpy(pixels + i * stride, run + i * bytes, bytes);
}

void storeChangedSamples(const std::byte *run, std::size_t size, std::byte *pixels, std::size_t stride,
                         const float *values, const float *given, std::size_t count) {
    switch (size) {
    case 1: return storeChanged<1>(run, size, pixels, stride, values, given, count);
    case 2: return storeChanged<2>(run, size, pixels, stride, values, given, count);
    case 4: return storeChanged<4>(run, size, pixels, stride, values, given, count);
    case 8: return storeChanged<8>(run, size, pixels, stride, values, given, count);
    default: return storeChanged<0>(run, size, pixels, stride, values, given, count);
    }
}

// A block of one channel's samples, on the stack unless a sample is wider
// than a double: the conversions run a row at a time, and a block on the
// heap cost an allocation and a clearing each.
class SampleBlock {
public:
    explicit SampleBlock(std::size_t size) : wide_(size > largest ? blockValues * size : 0) {}
    std::byte *data() { return wide_.empty() ? narrow_.data() : wide_.data(); }

private:
    static constexpr std::size_t largest = 8;
    alignas(largest) std::array<std::byte, blockValues * largest> narrow_;
    std::vector<std::byte> wide_;
};

// Half runs, the usual colour of renders, go through the exact one-pass
// conversion; every other type through OpenImageIO's.
void runToFloats(OIIO::TypeDesc format, const std::byte *run, float *values, std::size_t count) {
    if (format == OIIO::TypeHalf)
        return halvesToFloats(reinterpret_cast<const uint16_t *>(run), 1, values, count);
    OIIO::convert_pixel_values(format, run, OIIO::TypeFloat, values, static_cast<int>(count));
}

void floatsToRun(const float *values, OIIO::TypeDesc format, std::byte *run, std::size_t count) {
    if (format == OIIO::TypeHalf) return floatsToHalves(values, reinterpret_cast<uint16_t *>(run), 1, count);
    OIIO::convert_pixel_values(OIIO::TypeFloat, values, format, run, static_cast<int>(count));
}

}  // namespace

// Converted a block at a time onto the end of the values, so that the
// frame-sized vector is written once rather than zeroed first.
std::vector<float> ImagePart::channel(int index) const {
    std::vector<float> values;
    values.reserve(pixelCount());
    std::array<float, blockValues> block;
    for (std::size_t done = 0; done < pixelCount(); done += blockValues) {
        const std::size_t n = std::min(blockValues, pixelCount() - done);
        channelValues(index, done, n, block.data());
        values.insert(values.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return values;
}

// Float and half channels go straight into the values, the halves eight
// at a time wherever they lie; other types are gathered a block of
// contiguous values at a time, since runs convert many times faster than
// values one by one.
void ImagePart::channelValues(int index, std::size_t first, std::size_t count, float *values) const {
    const std::size_t stride = spec.pixel_bytes(true);
    const std::size_t size = spec.channel_bytes(index, true);
    const std::size_t offset = channelOffset(spec, index);
    const OIIO::TypeDesc format = spec.channelformat(index);
    const std::byte *from = pixels.data() + first * stride + offset;
    if (format == OIIO::TypeHalf && stride % sizeof(uint16_t) == 0 && offset % sizeof(uint16_t) == 0)
        return halvesToFloats(reinterpret_cast<const uint16_t *>(from), stride / sizeof(uint16_t), values, count);
    if (format == OIIO::TypeFloat)
        return gather<sizeof(float)>(from, stride, reinterpret_cast<std::byte *>(values), count);
    SampleBlock block(size);
    std::byte *run = block.data();
    for (std::size_t done = 0; done < count; done += blockValues) {
        const std::size_t n = std::min(blockValues, count - done);
        gatherChannel(from + done * stride, stride, size, run, n);
        runToFloats(format, run, values + done, n);
    }
}

const uint16_t *ImagePart::halfChannels(int first, std::size_t &stride) const {
    if (first < 0 || first + 4 > spec.nchannels) return nullptr;
    for (int c = first; c < first + 4; ++c)
        if (spec.channelformat(c) != OIIO::TypeHalf) return nullptr;
    stride = spec.pixel_bytes(true) / sizeof(uint16_t);
    return reinterpret_cast<const uint16_t *>(pixels.data() + channelOffset(spec, first));
}

uint16_t *ImagePart::halfChannels(int first, std::size_t &stride) {
    return const_cast<uint16_t *>(std::as_const(*this).halfChannels(first, stride));
}

bool ImagePart::convertsWhole() const {
    const OIIO::TypeDesc format = spec.channelformat(0);
    if (format != OIIO::TypeHalf && format != OIIO::TypeFloat) return false;
    for (int c = 1; c < spec.nchannels; ++c)
        if (spec.channelformat(c) != format) return false;
    return true;
}

void ImagePart::pixelValues(std::size_t first, std::size_t count, float *values) const {
    const std::size_t samples = count * static_cast<std::size_t>(spec.nchannels);
    const std::byte *from = pixels.data() + first * spec.pixel_bytes(true);
    if (spec.channelformat(0) == OIIO::TypeHalf)
        return halvesToFloats(reinterpret_cast<const uint16_t *>(from), 1, values, samples);
    std::memcpy(values, from, samples * sizeof(float));
}

void ImagePart::setChannel(int index, const std::vector<float> &values) {
    const std::size_t count = pixelCount();
    const std::size_t stride = spec.pixel_bytes(true);
    const std::size_t size = spec.channel_bytes(index, true);
    const OIIO::TypeDesc format = spec.channelformat(index);
    std::byte *to = pixels.data() + channelOffset(spec, index);
    SampleBlock block(size);
    std::byte *run = block.data();
    for (std::size_t done = 0; done < count; done += blockValues) {
        const std::size_t n = std::min(blockValues, count - done);
        floatsToRun(values.data() + done, format, run, n);
        scatterChannel(run, size, to + done * stride, stride, n);
    }
}

void ImagePart::setChangedValues(int index, const std::vector<float> &values, const std::vector<float> &given) {
    setChangedValues(index, 0, pixelCount(), values.data(), given.data());
}

void ImagePart::setChangedValues(int index, std::size_t first, std::size_t count, const float *values,
                                 const float *given) {
    const std::size_t stride = spec.pixel_bytes(true);
    const std::size_t size = spec.channel_bytes(index, true);
    const OIIO::TypeDesc format = spec.channelformat(index);
    std::byte *to = pixels.data() + first * stride + channelOffset(spec, index);
    SampleBlock block(size);
    std::byte *run = block.data();
    for (std::size_t done = 0; done < count; done += blockValues) {
        const std::size_t n = std::min(blockValues, count - done);
        if (std::memcmp(values + done, given + done, n * sizeof(float)) == 0) continue;
        floatsToRun(values + done, format, run, n);
        storeChangedSamples(run, size, to + done * stride, stride, values + done, given + done, n);
    }
}

ImageFile readImage(const std::string &path) {
    checkReadable(path);
    // Colour as stored: a PNG's unassociated alpha is not multiplied in, so
    // that pixels the filter leaves alone go back to the file unchanged.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
    if (!input) fail(path, "not a readable image (" + firstLine(OIIO::geterror()) + ")");
    ImageFile image{path, {}};
    for (int subimage = 0; input->seek_subimage(subimage, 0); ++subimage) {
        int levels = 1;
        while (input->seek_subimage(subimage, levels)) ++levels;
        image.parts.push_back(readPart(*input, path, subimage));
        if (levels > 1) image.parts.back().spec.attribute(mipLevelsAttribute, levels);
    }
    (void)OIIO::geterror();  // seeking past the last subimage leaves a message behind
    if (image.parts.size() > 1 && std::any_of(image.parts.begin(), image.parts.end(), [](const ImagePart &part) {
            return mipLevelsOf(part.spec) > 1;
        }))
        fail(path, "mip-mapped files of several subimages are not supported");
    return image;
}

void writeImage(const std::string &path, const ImageFile &image,
                std::optional<OIIO::TypeDesc> format) {
    checkFolderWritable(path);
    removeStaleTempFilesOnce(path);
    // Declared before the writer, which may still write into them as it goes.
    std::optional<TempFile> temp;
    std::optional<CheckedFile> file;
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) fail(path, "no image format for this file name (" + firstLine(OIIO::geterror()) + ")");
    if (image.parts.size() > 1 && !output->supports("multiimage"))
        fail(path, "the input has " + std::to_string(image.parts.size()) +
                       " subimages and this file format keeps only one");

    const PartsToWrite write = partsFormatHolds(path, image, *output);
    const std::vector<const ImagePart *> &parts = write.parts;
    std::vector<OIIO::ImageSpec> specs = specsFor(parts, format);
    if (parts.size() == 1 && mipLevelsOf(parts.front()->spec) > 1 && output->supports("mipmap"))
        return writeMipMappedFile(path, *parts.front(), specs, *output);
    openTempFile(path, *output, specs.size(), temp, file);
    if (!format && parts.size() == 1 && parts.front() == &image.parts.front() && file &&
        std::string_view(output->format_name()) == "openexr")
        if (const std::optional<std::vector<unsigned char>> bytes = fileReusingBlocks(path, image, specs.front())) {
            (void)file->write(bytes->data(), bytes->size());
            return commitFile(path, file, *temp);
        }
    const auto subimages = static_cast<int>(specs.size());
    if (!output->open(temp->path(), subimages, specs.data())) failWriting(path, *output, file);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (i > 0 && !output->open(temp->path(), specs[i], OIIO::ImageOutput::AppendSubimage))
            failWriting(path, *output, file);
        const bool native = !format && keepsNativeTypes(*parts[i], *output);
        if (!writePart(*output, *parts[i], native)) failWriting(path, *output, file);
    }
    if (!output->close()) failWriting(path, *output, file);
    commitFile(path, file, *temp);
}

ImageFile readImageKeepingBlocks(const std::string &path) {
    const std::optional<FileIdentity> before = identityOf(path);
    ImageFile image = readImage(path);
    if (before) image.source = sourceBlocksOf(image, *before);
    return image;
}

void stampDateTimeFromFile(ImageFile &image) {
    struct stat status {};
    if (::stat(image.path.c_str(), &status) != 0) return;
    std::tm utc{};
    gmtime_r(&status.st_mtime, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc);
    for (ImagePart &part : image.parts)
        if (part.spec.find_attribute("DateTime") == nullptr) part.spec.attribute("DateTime", text);
}

std::string channelList(const OIIO::ImageSpec &spec) {
    std::string list;
    for (const std::string &name : spec.channelnames) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

}  // namespace pixamo::frames
