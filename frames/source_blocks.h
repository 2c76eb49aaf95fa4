// The line blocks of the file an image was read from, kept track of until
// the image is written: a block whose pixels are still those read goes to
// the output as the input stores it, already packed, so that packing it
// again (most of a frame's time where a mask covers a part of it) is
// skipped, and it stays bit for bit what it was even under a compression
// that loses detail. A block is taken only when its pixels hash to what
// they did on reading, however they came to be unchanged, and only from
// the very file read: same device, inode, size and times.
#pragma once

#include "frames/exr_layout.h"

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pixamo::frames {

struct ImageFile;
struct ImagePart;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    bool operator==(const FileIdentity &other) const;
};
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityOf(const std::string &path);

struct SourceBlocks {
    FileIdentity identity;
    ExrLayout layout;
    std::vector<uint64_t> hashes;  // of each block's pixels as read
};

// The blocks of the file image was read from, identified as it was before
// the reading; nothing when the file is not one whose blocks another can
// take (one part of scanlines, OpenEXR), or changed since.
std::optional<SourceBlocks> sourceBlocksOf(const ImageFile &image, const FileIdentity &before);

// Which blocks of part still hold the pixels read.
std::vector<bool> unchangedBlocks(const SourceBlocks &source, const ImagePart &part);

// The whole OpenEXR file for image at path (one part, written with spec in
// its own pixel types), the blocks unchanged since reading taken from the input
// file, the rest packed anew. Nothing when no block is unchanged, the input
// file is no longer the one read, or the file spec makes would not lay its
// blocks out as the input does.
std::optional<std::vector<unsigned char>> fileReusingBlocks(const std::string &path, const ImageFile &image,
                                                             const OIIO::ImageSpec &spec);

}  // namespace pixamo::frames
