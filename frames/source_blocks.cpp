#include "frames/source_blocks.h"

#include "frames/image_file.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/hash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <string_view>
#include <unistd.h>

namespace pixamo::frames {

namespace {

std::optional<FileIdentity> identityFrom(const struct stat &status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// Opened without waiting, should a pipe have taken the file's place.
class OpenFile {
public:
    explicit OpenFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

bool readAt(int fd, uint64_t offset, void *into, std::size_t size) {
    auto *bytes = static_cast<char *>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

ReadBytes fromFile(int fd) {
    return [fd](uint64_t offset, void *into, std::size_t size) { return readAt(fd, offset, into, size); };
}

// The file still the one identified.
bool isFile(int fd, const FileIdentity &identity) {
    const std::optional<FileIdentity> now = identityOf(fd);
    return now && *now == identity;
}

bool describesPart(const ExrLayout &layout, const OIIO::ImageSpec &spec) {
    return spec.tile_width == 0 && spec.depth == 1 && !spec.deep && spec.y == layout.firstRow &&
           spec.height == layout.rows;
}

// The hash of block index's pixels, its rows one after another.
uint64_t blockHash(const ImagePart &part, const ExrLayout &layout, std::size_t index) {
    const std::size_t rowBytes = part.spec.scanline_bytes(true);
    const auto lines = static_cast<std::size_t>(layout.linesPerBlock);
    const std::size_t first = index * lines, end = std::min(first + lines, static_cast<std::size_t>(layout.rows));
    return OIIO::xxhash::XXH64(part.pixels.data() + first * rowBytes, (end - first) * rowBytes, 0);
}

// A run of changed blocks packed anew, as a file of their lines alone: a
// block packs to the same bytes whichever lines the file around it holds.
struct PackedRun {
    std::size_t firstBlock = 0;
    std::vector<unsigned char> bytes;
    ExrLayout layout;
};

std::optional<PackedRun> packRun(const std::string &path, const ImagePart &part, OIIO::ImageSpec spec,
                                 const ExrLayout &source, std::size_t firstBlock, std::size_t endBlock) {
    const auto lines = static_cast<std::size_t>(source.linesPerBlock), rows = static_cast<std::size_t>(source.rows);
    const std::size_t first = firstBlock * lines, last = std::min(endBlock * lines, rows);
    spec.y = part.spec.y + static_cast<int>(first);
    spec.height = static_cast<int>(last - first);
    PackedRun run{firstBlock, {}, {}};
    OIIO::Filesystem::IOVecOutput memory(run.bytes);  // outlives the writer, which writes into it
    const std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output || std::string_view(output->format_name()) != "openexr") return std::nullopt;
    const std::byte *pixels = part.pixels.data() + first * part.spec.scanline_bytes(true);
    const bool written = output->set_ioproxy(&memory) && output->open(path, spec) &&
                         output->write_image(OIIO::TypeUnknown, pixels);
    const bool closed = output->close();
    (void)output->geterror();  // a file not packed here is written the usual way, which says what fails
    if (!written || !closed) return std::nullopt;
    std::optional<ExrLayout> layout = exrLayout(readingMemory(run.bytes.data(), run.bytes.size()), run.bytes.size());
    // The same compression packs as many lines a block.
    if (!layout || !layout->packsLike(source) || layout->firstRow != spec.y ||
        layout->offsets.size() != endBlock - firstBlock)
        return std::nullopt;
    run.layout = std::move(*layout);
    return run;
}

// Each run of changed blocks packed; with none, the first block, for a
// header as the writer makes it.
std::optional<std::vector<PackedRun>> packChangedBlocks(const std::string &path, const ImagePart &part,
                                                        const OIIO::ImageSpec &spec, const ExrLayout &source,
                                                        const std::vector<bool> &unchanged) {
    std::vector<PackedRun> runs;
    for (std::size_t block = 0; block < unchanged.size();) {
        std::size_t end = block;
        while (end < unchanged.size() && unchanged[end] == unchanged[block]) ++end;
        if (!unchanged[block]) {
            std::optional<PackedRun> run = packRun(path, part, spec, source, block, end);
            if (!run) return std::nullopt;
            runs.push_back(std::move(*run));
        }
        block = end;
    }
    if (runs.empty()) {
        std::optional<PackedRun> run = packRun(path, part, spec, source, 0, 1);
        if (!run) return std::nullopt;
        runs.push_back(std::move(*run));
    }
    return runs;
}

// Block i as it lies in the file to write: its head and where its bytes
// are, in a packed run or the input file.
struct BlockSource {
    ExrBlockHead head;
    const unsigned char *packed = nullptr;  // or in the input, at the source's offset
};

// Every changed block lies in a run: the runs are packed from them all.
std::optional<std::vector<BlockSource>> blockSources(const std::vector<PackedRun> &runs, const SourceBlocks &source,
                                                     const std::vector<bool> &unchanged, int input) {
    std::vector<BlockSource> blocks(unchanged.size());
    for (const PackedRun &run : runs) {
        const ReadBytes packed = readingMemory(run.bytes.data(), run.bytes.size());
        for (std::size_t k = 0; k < run.layout.offsets.size(); ++k) {
            const std::size_t i = run.firstBlock + k;
            if (unchanged[i]) continue;  // the block packed only for its header
            const std::optional<ExrBlockHead> head = exrBlockHead(run.layout, k, packed, run.bytes.size());
            if (!head) return std::nullopt;
            blocks[i] = {*head, run.bytes.data() + run.layout.offsets[k]};
        }
    }
    const auto size = static_cast<uint64_t>(source.identity.size);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!unchanged[i]) continue;
        const std::optional<ExrBlockHead> head = exrBlockHead(source.layout, i, fromFile(input), size);
        if (!head) return std::nullopt;
        blocks[i] = {*head, nullptr};
    }
    return blocks;
}

// The file: the header the writer made for the first run, given the whole
// data window, then the table of offsets and every block, in the order the
// input has them, which its line order asks for.
std::optional<std::vector<unsigned char>> assembled(const std::vector<PackedRun> &runs, const SourceBlocks &source,
                                                    const std::vector<BlockSource> &blocks, int input) {
    const ExrLayout &first = runs.front().layout;
    const auto header = static_cast<std::size_t>(first.headerBytes);
    uint64_t total = header + uint64_t{8} * blocks.size();
    for (const BlockSource &block : blocks) total += 8 + uint64_t{block.head.bytes};
    std::vector<unsigned char> file(static_cast<std::size_t>(total));
    std::memcpy(file.data(), runs.front().bytes.data(), header);
    std::memcpy(file.data() + first.dataWindowAt, source.layout.dataWindow.data(), source.layout.dataWindow.size());

    std::vector<std::size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::vector<uint64_t> &offsets = source.layout.offsets;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    std::size_t at = header + 8 * blocks.size();
    for (const std::size_t i : order) {
        for (std::size_t b = 0; b < 8; ++b) file[header + 8 * i + b] = static_cast<unsigned char>(uint64_t{at} >> (8 * b));
        const std::size_t bytes = 8 + std::size_t{blocks[i].head.bytes};
        if (blocks[i].packed) std::memcpy(file.data() + at, blocks[i].packed, bytes);
        else if (!readAt(input, offsets[i], file.data() + at, bytes)) return std::nullopt;
        at += bytes;
    }
    return file;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<FileIdentity> identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return identityFrom(status);
}

// Not opened: a pipe would block.
std::optional<FileIdentity> identityOf(const std::string &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityFrom(status);
}

std::optional<SourceBlocks> sourceBlocksOf(const ImageFile &image, const FileIdentity &before) {
    if (image.parts.size() != 1) return std::nullopt;
    const OpenFile file(image.path);
    if (file.fd() < 0 || !isFile(file.fd(), before)) return std::nullopt;
    std::optional<ExrLayout> layout = exrLayout(fromFile(file.fd()), static_cast<uint64_t>(before.size));
    // Blocks stored as they are cost nothing to pack.
    if (!layout || !describesPart(*layout, image.parts.front().spec) || layout->compression == std::string(1, '\0'))
        return std::nullopt;
    SourceBlocks source{before, std::move(*layout), {}};
    source.hashes.resize(source.layout.offsets.size());
    for (std::size_t i = 0; i < source.hashes.size(); ++i)
        source.hashes[i] = blockHash(image.parts.front(), source.layout, i);
    return source;
}

std::vector<bool> unchangedBlocks(const SourceBlocks &source, const ImagePart &part) {
    std::vector<bool> unchanged(source.hashes.size(), false);
    if (!describesPart(source.layout, part.spec)) return unchanged;
    for (std::size_t i = 0; i < unchanged.size(); ++i)
        unchanged[i] = blockHash(part, source.layout, i) == source.hashes[i];
    return unchanged;
}

std::optional<std::vector<unsigned char>> fileReusingBlocks(const std::string &path, const ImageFile &image,
                                                             const OIIO::ImageSpec &spec) {
    if (!image.source || image.parts.size() != 1) return std::nullopt;
    const SourceBlocks &source = *image.source;
    const ImagePart &part = image.parts.front();
    const std::vector<bool> unchanged = unchangedBlocks(source, part);
    if (std::none_of(unchanged.begin(), unchanged.end(), [](bool same) { return same; })) return std::nullopt;
    const OpenFile input(image.path);
    if (input.fd() < 0 || !isFile(input.fd(), source.identity)) return std::nullopt;
    const std::optional<std::vector<PackedRun>> runs = packChangedBlocks(path, part, spec, source.layout, unchanged);
    if (!runs) return std::nullopt;
    const std::optional<std::vector<BlockSource>> blocks = blockSources(*runs, source, unchanged, input.fd());
    if (!blocks) return std::nullopt;
    std::optional<std::vector<unsigned char>> file = assembled(*runs, source, *blocks, input.fd());
    // Read whole from the file identified, or not at all.
    if (!isFile(input.fd(), source.identity)) return std::nullopt;
    return file;
}

}  // namespace pixamo::frames
