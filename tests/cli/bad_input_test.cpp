// Command lines and files the command must refuse: each gives one line
// naming what is at fault and its exit status, and leaves the folder as it
// was: no output, no temporary file, an earlier output unchanged.
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cryptomatte_render.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

// One command line and how it must fail. File names in args are relative to the test folder, which
// expectRefused hands to runCommand, so the expected messages contain no temporary path.
struct BadCase {
    std::vector<std::string> args;
    // 1 is a run that failed over what its files hold or allow; 2 is a command line refused before
    // any frame is read.
    int status;
    std::string message;  // standard error's first line
    // Words the command is run under, such as setpriv with its options. The default lets a row
    // leave them out.
    std::vector<std::string> wrapper = {};
};

// Every entry of a folder: a file's bytes, or what else it is (a pipe is
// never opened: that would block).
std::map<std::string, std::string> contentsOf(const fs::path &folder) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        // Keys are relative to the folder, so a file in a subfolder reads as shut/out.exr in a
        // failure text.
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            // A folder has an entry besides those of its files, so an empty one that was left
            // behind shows too.
            contents[name] = "<folder>";
        } else if (!entry.is_regular_file()) {
            contents[name] = "<special>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            contents[name] = bytes.str();
        }
    }
    return contents;
}

// Runs each row and checks its one line, its status and that the folder is
// left exactly as it was.
void expectRefused(const BadCase *cases, std::size_t count, const fs::path &folder) {
    for (std::size_t row = 0; row < count; ++row) {
        const BadCase &bad = cases[row];
        // Taken anew for each row, so a change is reported for the row that made it and not again
        // for those after it.
        const std::map<std::string, std::string> before = contentsOf(folder);
        const CommandResult result = runCommand(bad.args, folder.string(), bad.wrapper);
        EXPECT_EQ(result.status, bad.status) << "row " << row << "\n" << describe(result);
        const std::vector<std::string> lines = result.errorLines();
        // With nothing on standard error, an empty text is compared, and the row fails without
        // indexing into an empty list.
        EXPECT_EQ(lines.empty() ? "" : lines[0], bad.message) << "row " << row;
        // One line about the failure; the argument library adds a hint.
        EXPECT_EQ(lines.size(), lines.size() == 2 && lines[1].rfind("Run 'pixamo --help'", 0) == 0 ? 2u : 1u)
            << "row " << row << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "row " << row;
        const std::map<std::string, std::string> after = contentsOf(folder);
        // The loop below walks what is there afterwards, so a vanished file shows here, as a
        // smaller count. If one vanished and another appeared, the counts agree, but the loop
        // names the new one.
        EXPECT_EQ(after.size(), before.size()) << "row " << row;
        for (const auto &[name, content] : after) {
            const auto earlier = before.find(name);
            // The contents are compared inside EXPECT_TRUE so that a mismatch prints the file's
            // name and not its bytes.
            if (earlier == before.end())
                ADD_FAILURE() << "row " << row << ": left " << name;
            else
                EXPECT_TRUE(earlier->second == content) << "row " << row << ": changed " << name;
        }
    }
}

// The CRC-32 that PNG chunks carry, worked out bit by bit with the reflected polynomial. The
// register starts with all bits set and is inverted at the end, so empty input gives 0. A reader
// that checks chunks would reject the header of huge.png for a wrong sum, before its size came
// into play.
uint32_t crc32Of(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps a byte such as 0x89 as it is; where char is signed, it would widen to
        // 0xFFFFFF89 and disturb the upper bits.
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1u) has all bits set when the lowest bit is 1 and is 0 otherwise, so the
        // polynomial is applied just for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the highest byte first: 100000 is 0x000186A0 and becomes the bytes
// 00 01 86 A0. The braces build the string from four characters, so a zero byte does not end it.
std::string bigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// IEND chunk without data is thus 12 bytes: a length of 0, the type and the checksum.
std::string pngChunk(const std::string &type, const std::string &data) {
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A PNG whose header says 100000 x 100000 RGB at 8 bits, with the start
// of its pixel data (one stored deflate block of a row's first bytes).
void writeHugePngHeader(const std::string &path) {
    // Width and height, then bit depth, colour type and three zero bytes make the 13 bytes of an
    // IHDR. The explicit count of 5 is needed, as the literal would otherwise end at its first
    // zero.
    const std::string header = bigEndian(100000) + bigEndian(100000) + std::string("\x08\x02\0\0\0", 5);
    // The block's length field is 16 with the low byte first, followed by its complement, and
    // matches the sixteen zeros appended. The count of 7 keeps the zero bytes inside the literal.
    const std::string data = std::string("\x78\x01\x00\x10\x00\xef\xff", 7) + std::string(16, '\0');
    // The + operators bind tighter than <<, so one string is written, and the unnamed stream
    // closes the file at the end of the statement.
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) +
                                                 pngChunk("IDAT", data) + pngChunk("IEND", "");
}

// What the command finds it may use, as its message shows it.
std::string usableGiB() {
    // The word struct is required: the function sysinfo has the same name and hides the type.
    struct sysinfo info {};
    ::sysinfo(&info);
    // Totals, not free memory, so the figure does not shift between this call and the command's
    // own. They count units of mem_unit bytes, and the sum is made in double so that it cannot
    // wrap. With 17179869184 bytes of memory and no swap, the text is "16.0 GiB".
    const double bytes = (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) * info.mem_unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// Gives each test a new folder of sound and faulty files, made once before its rows run. The rows
// therefore share these files, which works because expectRefused checks after each one that
// nothing has changed.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        const auto value = [](int x, int y) { return noise(x, y, 1); };
        const auto zero = [](int, int) { return 0.0f; };
        // The sound input: it has colour, alpha and a channel named mask, so a row that uses it
        // fails for the option it adds. The rows check messages, not pixels, so one noise serves
        // for the five channels.
        writeTestImage(folder / "render.exr", 8, 6,
                       {{"R", OIIO::TypeHalf, value}, {"G", OIIO::TypeHalf, value},
                        {"B", OIIO::TypeHalf, value}, {"A", OIIO::TypeHalf, value},
                        {"mask", OIIO::TypeHalf, value}});
        // Without a mask channel, and without alpha, so its message lists just R, G and B.
        writeTestImage(folder / "nomask.exr", 8, 6,
                       {{"R", OIIO::TypeHalf, value}, {"G", OIIO::TypeHalf, value},
                        {"B", OIIO::TypeHalf, value}});
        // A 4 x 4 mask for an input of 8 x 6: the message gives the display windows as (0,0)-(3,3)
        // and (0,0)-(7,5), last pixel included.
        writeTestImage(folder / "small.png", 4, 4, {{"Y", OIIO::TypeUInt8, value}});
        // The name depth is neither R, G, B nor Y, so the image opens but offers no colour.
        writeTestImage(folder / "nocolour.exr", 8, 6, {{"depth", OIIO::TypeFloat, value}});
        // Nothing marked, so that the output is noise that does not compress:
        // larger than any file-size limit below.
        writeTestImage(folder / "large.exr", 64, 48,
                       {{"R", OIIO::TypeFloat, value}, {"G", OIIO::TypeFloat, value},
                        {"B", OIIO::TypeFloat, value}, {"mask", OIIO::TypeFloat, zero}});
        // Its header whole, its pixels cut off.
        fs::copy_file(folder / "large.exr", folder / "truncated.exr");
        // Half the length leaves a file that opens and then fails while its pixels are read.
        // notimage.exr covers the other case, a failure on opening.
        fs::resize_file(folder / "truncated.exr", fs::file_size(folder / "large.exr") / 2);
        // What an earlier run wrote, where a failed one must not touch it.
        writeTestImage(folder / "out.exr", 8, 6, {{"R", OIIO::TypeHalf, [](int x, int) { return x * 0.1f; }}});
        writeTestImage(folder / "out.png", 8, 6, {{"Y", OIIO::TypeUInt8, [](int x, int) { return x * 0.1f; }}});
        // Its bytes are only compared before and after a run, so plain text will do.
        std::ofstream(folder / "out.jpg") << "an earlier JPEG";
        // Exists but is no folder, which has a message of its own; nofolder in the rows does not
        // exist at all.
        std::ofstream(folder / "blocker") << "a file where a folder should be";
        std::ofstream(folder / "notimage.exr") << "not an image at all";
        // At 20 bytes it is shorter than an ELF header, so the loader reports a file that is too
        // short. render.exr, also given as a plug-in, is long enough and fails on the header's
        // content instead.
        std::ofstream(folder / "notplugin.p") << "not a plug-in either";
        // The faulty number is on the third line, which is the 3 in the expected "bad.pxs:3".
        std::ofstream(folder / "bad.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { x }\nend\n";
        std::ofstream(folder / "unclosed.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { 8\nend\n";
        std::ofstream(folder / "other.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Blur\nSIZE { 8 }\nend\n";
        // 16.0 is a whole number in value but is written as a real, and the filter reads SIZE as
        // an integer, so it is refused and not converted.
        std::ofstream(folder / "real.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { 16.0 }\nend\n";
        // The number is above 2147483647, the largest a signed 32-bit integer holds.
        std::ofstream(folder / "huge.pxs")
            << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { 99999999999 }\nend\n";
        // Inputs that cannot be read as images even by root, who may read
        // any file: a folder, and a pipe nobody writes to.
        writeHugePngHeader(folder / "huge.png");
        // Serves twice: as an input that is no file, and as a target that --save-scene cannot
        // write.
        fs::create_directory(folder / "folder.exr");
        // Opening a pipe for reading waits for a writer, so the command has to look at the kind of
        // file first or its row would hang. A failed assertion in SetUp keeps the test body from
        // running without the pipe.
        ASSERT_EQ(::mkfifo((folder / "pipe.exr").c_str(), 0644), 0);
        writeCryptomattes();
    }

    // One object, in layers that are sound and in layers that are not.
    void writeCryptomattes() {
        // The metadata prefix of the CryptoObject layer. An attribute given under it changes that
        // layer, while another prefix, as in twolayers.exr, brings in a second one.
        const std::string key = "cryptomatte/0a1b2c3/";
        const auto crypto = [this](const char *name, std::vector<std::pair<std::string, std::string>> attributes,
                                   OIIO::TypeDesc rankType = OIIO::TypeFloat) {
            writeCryptoRender(folder / name,
                              {8, 6, [](int x, int) {
                                   // actor_01 covers x from 0 to 3 fully, 24 of the 48 pixels.
                                   // Selecting it therefore marks something, and the row with
                                   // --require-mask fails only because actor_* is subtracted
                                   // again.
                                   return std::vector<std::pair<std::string, float>>{{"actor_01", x < 4 ? 1.0f : 0.0f}};
                               },
                               {"actor_01"}, attributes, rankType});
        };
        // The sound layer. Rows on it fail for the names or the layer they ask for.
        crypto("crypto.exr", {});
        crypto("md5.exr", {{key + "hash", "MD5"}});
        crypto("bytes.exr", {{key + "conversion", "uint32_to_bytes"}});
        // Sound but for the type of its rank channels: half has 16 bits and cannot carry a 32-bit
        // ID.
        crypto("halfids.exr", {}, OIIO::TypeHalf);
        // Its row selects with actor_*, because a pattern needs a list of names to be matched
        // against.
        crypto("nomanifest.exr", {{key + "manifest", ""}});
        crypto("badmanifest.exr", {{key + "manifest", "{not json"}});
        // The manifest is empty and points to gone.json, which is not created here, so reading
        // that file must fail.
        crypto("sidecar.exr", {{key + "manifest", ""}, {key + "manif_file", "gone.json"}});
        // The second layer has a name but no hash attribute. A selection without a layer name is
        // then ambiguous, and one that names this layer fails over the hash.
        crypto("twolayers.exr", {{"cryptomatte/ffff000/name", "CryptoMaterial"}});
    }

    TempFolder folder;
};

TEST_F(BadInput, EachFailsWithItsMessageAndStatus) {
    const std::vector<std::string> apply = {"apply", "render.exr", "-o", "out.exr"};
    // Adds options to a command line that is sound by itself, so the fault lies in what a row
    // adds. An added -o counts as a second output.
    const auto with = [&apply](std::vector<std::string> extra) {
        std::vector<std::string> args = apply;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const auto crypto = [](const char *input, std::vector<std::string> extra) {
        std::vector<std::string> args = {"apply", input, "-o", "out.exr"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // There is no clip.mp4 in the folder: a row that got as far as opening it would fail with
    // another message and status.
    const auto movie = [](std::vector<std::string> extra) {
        std::vector<std::string> args = {"apply", "clip.mp4", "-o", "out.mp4"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Path of a library that loads but lacks the symbol its row names. It is a std::string so that
    // the expected message can be put together with +.
    const std::string noRecord = PIXAMO_PLUGIN_NO_RECORD;
    // 2 + 40000 + 4 characters make the 40006 of the message, which shows the first 40 (r. and 38
    // signs) and the last 40 (36 signs and .exr).
    const std::string longPattern = "r." + std::string(40000, '#') + ".exr";
    // 3 bytes stored and 9 floats of planes for each of 10^10 pixels.
    const std::string hugeNeeds = "363.2 GiB";
    // A failure names its row by index, counted from 0. Some rows carry two faults and so fix
    // which one is told: --frames 5-1 on render.exr gets the message about the missing pattern,
    // the same range on r.####.exr the one about the range. The 363.2 GiB above come from 39 bytes
    // x 10^10 pixels, divided by 2^30.
    const BadCase cases[] = {
        // Inputs: the run fails.
        {{"apply", "missing.exr", "-o", "out.exr"}, 1, "pixamo: missing.exr: no such file"},
        {{"apply", "folder.exr", "-o", "out.exr"}, 1, "pixamo: folder.exr: is a folder, not an image"},
        {{"apply", "pipe.exr", "-o", "out.exr"}, 1, "pixamo: pipe.exr: is not a regular file"},
        {{"apply", "/dev/zero", "-o", "out.exr"}, 1, "pixamo: /dev/zero: is not a regular file"},
        {{"apply", "notimage.exr", "-o", "out.exr"}, 1,
         "pixamo: notimage.exr: not a readable image (\"notimage.exr\" is not an OpenEXR file)"},
        // A header that claims more memory than there is, refused before
        // any of it is allocated, without a word from the decoder.
        {{"apply", "huge.png", "-o", "out.png"}, 1,
         "pixamo: huge.png: the frame is 100000 x 100000 pixels and needs " + hugeNeeds + " of memory; only " +
             usableGiB() + " is available"},
        {{"apply", "truncated.exr", "-o", "out.exr"}, 1,
         "pixamo: truncated.exr: Failed OpenEXR read: Error reading pixel data from image file "
         "\"truncated.exr\". Unexpected end of file."},
        // Masks.
        {with({"--mask-channel", "matte"}), 1,
         "pixamo: render.exr: no mask channel \"matte\"; channels: R, G, B, A, mask"},
        {{"apply", "nomask.exr", "-o", "out.exr"}, 1,
         "pixamo: nomask.exr: no mask channel \"mask\"; channels: R, G, B"},
        {{"apply", "nocolour.exr", "-o", "out.exr"}, 1,
         "pixamo: nocolour.exr: no colour channels R, G, B (or Y); channels: depth"},
        {with({"--mask", "small.png"}), 1, "pixamo: small.png: mask is 4x4, the input is 8x6 (display windows (0,0)-(3,3) and (0,0)-(7,5))"},
        {with({"--mask", "gone.png"}), 1, "pixamo: gone.png: no such file"},
        {with({"--mask", "small.png", "--mask-from", "alpha"}), 1, "pixamo: small.png: mask is 4x4, the input is 8x6 (display windows (0,0)-(3,3) and (0,0)-(7,5))"},
        // Sources unite: a channel and a file are read alike.
        {with({"--mask", "small.png", "--mask-channel", "mask"}), 1, "pixamo: small.png: mask is 4x4, the input is 8x6 (display windows (0,0)-(3,3) and (0,0)-(7,5))"},
        {with({"--subtract-mask", "gone.png"}), 1, "pixamo: gone.png: no such file"},
        // Cryptomatte.
        {with({"--mask-crypto", "actor_01"}), 1, "pixamo: render.exr: no Cryptomatte layer"},
        {crypto("crypto.exr", {"--mask-crypto", "ghost"}), 1,
         "pixamo: crypto.exr: Cryptomatte layer CryptoObject: ghost matches no name in the manifest"},
        {crypto("crypto.exr", {"--mask-crypto", "actor_01, actor_9*"}), 1,
         "pixamo: crypto.exr: Cryptomatte layer CryptoObject: actor_9* matches no name in the manifest"},
        {crypto("crypto.exr", {"--mask-crypto", "actor_01", "--subtract-crypto", "ghost"}), 1,
         "pixamo: crypto.exr: Cryptomatte layer CryptoObject: ghost matches no name in the manifest"},
        {crypto("crypto.exr", {"--mask-crypto", "Other:actor_01"}), 1,
         "pixamo: crypto.exr: no Cryptomatte layer \"Other\"; layers: CryptoObject"},
        {crypto("md5.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: md5.exr: Cryptomatte layer CryptoObject: hash \"MD5\" is not MurmurHash3_32"},
        {crypto("bytes.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: bytes.exr: Cryptomatte layer CryptoObject: conversion \"uint32_to_bytes\" is not "
         "uint32_to_float32"},
        {crypto("halfids.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: halfids.exr: Cryptomatte layer CryptoObject: rank channel CryptoObject00.R is half float; "
         "IDs need 32-bit float"},
        {crypto("nomanifest.exr", {"--mask-crypto", "actor_*"}), 1,
         "pixamo: nomanifest.exr: Cryptomatte layer CryptoObject: no manifest to match actor_* against"},
        {crypto("badmanifest.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: badmanifest.exr: Cryptomatte layer CryptoObject: the manifest is not a JSON object of names "
         "and IDs"},
        {crypto("sidecar.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: sidecar.exr: Cryptomatte layer CryptoObject: cannot read the manifest file gone.json"},
        {crypto("twolayers.exr", {"--mask-crypto", "actor_01"}), 1,
         "pixamo: twolayers.exr: Cryptomatte layers CryptoMaterial, CryptoObject: name one as LAYER:NAMES"},
        {crypto("twolayers.exr", {"--mask-crypto", "CryptoMaterial:actor_01"}), 1,
         "pixamo: twolayers.exr: Cryptomatte layer CryptoMaterial: no hash attribute (MurmurHash3_32 expected)"},
        {crypto("crypto.exr", {"--mask-crypto", "actor_01", "--subtract-crypto", "actor_*", "--require-mask"}), 1,
         "pixamo: crypto.exr: the mask marks no pixel (--require-mask)"},
        {{"info", "notimage.exr"}, 1, "pixamo: notimage.exr: not a readable image (\"notimage.exr\" is not an OpenEXR file)"},
        // Outputs.
        // A missing output folder is a command line to refuse, before any
        // frame is read (notimage.exr would fail otherwise).
        {{"apply", "notimage.exr", "-o", "blocker/out.exr"}, 2, "pixamo: blocker/out.exr: blocker is not a folder"},
        {{"apply", "notimage.exr", "-o", "nofolder/out.exr"}, 2,
         "pixamo: nofolder/out.exr: the folder nofolder does not exist"},
        // So is a scene that could not be saved.
        {with({"--save-scene", "nofolder/s.pxs"}), 2, "pixamo: nofolder/s.pxs: the folder nofolder does not exist"},
        {with({"--save-scene", "folder.exr"}), 2, "pixamo: folder.exr: is a folder, not a scene file"},
        // A full disk, as a file-size limit. Each writer fails its own way
        // unless the command checks its writes: OpenEXR names the temporary
        // file, or reports success when only its offset table is lost; PNG
        // reports success over a cut file; libjpeg ends the process and
        // leaves the temporary file behind.
        {{"apply", "large.exr", "-o", "out.exr"}, 1, "pixamo: out.exr: cannot write: File too large",
         underFileSizeLimit(1024)},
        {{"apply", "large.exr", "-o", "out.png"}, 1, "pixamo: out.png: cannot write: File too large",
         underFileSizeLimit(1024)},
        {{"apply", "large.exr", "-o", "out.jpg"}, 1, "pixamo: out.jpg: cannot write: File too large",
         underFileSizeLimit(1024)},
        // Plug-ins.
        {with({"--plugin", "nothere.p"}), 1, "pixamo: nothere.p: no such file"},
        {with({"--plugin", "notplugin.p"}), 1, "pixamo: notplugin.p: not a loadable library (file too short)"},
        {with({"--plugin", "render.exr"}), 1, "pixamo: render.exr: not a loadable library (invalid ELF header)"},
        {with({"--plugin", noRecord}), 1, "pixamo: " + noRecord + ": no _mod_descrip"},
        // Scenes.
        {with({"--scene", "bad.pxs"}), 1,
         "pixamo: bad.pxs:3: malformed number \"x\" in block SIZE: expected an integer, a real or \"}\""},
        {with({"--scene", "unclosed.pxs"}), 1,
         "pixamo: unclosed.pxs:4: unterminated block SIZE (opened on line 3): expected \"}\" before \"end\""},
        {with({"--scene", "other.pxs"}), 1,
         "pixamo: other.pxs:2: unknown filter \"ImageFilterHandler QV_Blur\": this host runs ImageFilterHandler "
         "QV_Pixamo"},
        {with({"--scene", "real.pxs"}), 1,
         "pixamo: real.pxs:3: real \"16.0\" in block SIZE: the filter reads an integer from it"},
        {with({"--scene", "huge.pxs"}), 1,
         "pixamo: huge.pxs:3: integer \"99999999999\" in block SIZE is out of the 32-bit range"},
        {with({"--scene", "none.pxs"}), 1, "pixamo: none.pxs: cannot open the scene: No such file or directory"},
        // The command line itself: refused before anything runs.
        {with({"--frames", "5-1"}), 2, "pixamo: --frames needs a frame pattern (#### or %04d) in the input"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", "5-1"}, 2,
         "pixamo: --frames: \"5-1\": the range ends before it starts"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", ""}, 2, "pixamo: --frames: \"\": empty item"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", ","}, 2, "pixamo: --frames: \",\": empty item"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", "1-x"}, 2,
         "pixamo: --frames: \"1-x\": expected a frame number"},
        {with({"--type", "mosaic"}), 2,
         "pixamo: --type: \"mosaic\" is not a type: average, area, color, average2, area2, color2 or a number"},
        {with({"--type", "2.5"}), 2,
         "pixamo: --type: \"2.5\" is not a type: average, area, color, average2, area2, color2 or a number"},
        {with({"--size", "big"}), 2, "pixamo: --size: \"big\" is not a whole number"},
        {with({"--size", "8px"}), 2, "pixamo: --size: \"8px\" is not a whole number"},
        {with({"--size", "4294967296"}), 2, "pixamo: --size: \"4294967296\" is out of 32-bit range"},
        {with({"--size", "-2147483649"}), 2, "pixamo: --size: \"-2147483649\" is out of 32-bit range"},
        {with({"--alpha-threshold", "half"}), 2, "pixamo: --alpha-threshold: \"half\" is not a number"},
        {with({"--alpha-threshold", "1e99"}), 2, "pixamo: --alpha-threshold: \"1e99\" is out of single-precision range"},
        {with({"--threads", "0"}), 2, "pixamo: --threads: \"0\" must be at least 1"},
        {with({"--mask-from", "alpha"}), 2, "pixamo: --mask-from needs --mask FILE"},
        {with({"--mask", "small.png", "--mask-from", "green"}), 2,
         "pixamo: --mask-from: \"green\" is not alpha, luminance, red or channel:NAME"},
        {with({"--mask-channel", ""}), 2, "pixamo: --mask-channel: the name is empty"},
        {with({"--mask", ""}), 2, "pixamo: --mask: the file name is empty"},
        {with({"--mask-crypto", ""}), 2, "pixamo: --mask-crypto: \"\": an empty name"},
        {with({"--mask-crypto", "a,,b"}), 2, "pixamo: --mask-crypto: \"a,,b\": an empty name"},
        {with({"--mask-crypto", ":a"}), 2, "pixamo: --mask-crypto: \":a\": no layer name before ':'"},
        {with({"--mask-crypto", "a\\x"}), 2,
         "pixamo: --mask-crypto: \"a\\x\": unknown escape \\x (outside quotes: \\, \\* \\? \\: \\\\)"},
        {with({"--mask-crypto", "<0xZZ>"}), 2,
         "pixamo: --mask-crypto: \"<0xZZ>\": \"<0xZZ>\": a raw ID in hexadecimal has 1 to 8 digits after 0x"},
        {with({"--subtract-crypto", "a,\"b"}), 2, "pixamo: --subtract-crypto: \"a,\"b\": a quote is not closed"},
        {with({"--subtract-crypto", "\"a\"b"}), 2,
         "pixamo: --subtract-crypto: \"\"a\"b\": text after the closing quote of \"a\""},
        {with({"--mask-threshold", "abc"}), 2, "pixamo: --mask-threshold: \"abc\" is not a number"},
        // A frame would go out unfiltered.
        {with({"--mask-threshold", "nan"}), 2,
         "pixamo: --mask-threshold: \"nan\": no mask value is above a NaN, so it would mark no pixel"},
        {with({"--mask-threshold", "-NaN(7)"}), 2,
         "pixamo: --mask-threshold: \"-NaN(7)\": no mask value is above a NaN, so it would mark no pixel"},
        {with({"--grow", "-1"}), 2, "pixamo: --grow: \"-1\" must be at least 0"},
        {with({"--grow", "2.5"}), 2, "pixamo: --grow: \"2.5\" is not a whole number"},
        {with({"--hold", "-3"}), 2, "pixamo: --hold: \"-3\" must be at least 0"},
        {with({"--hold", "2"}), 2, "pixamo: --hold needs a frame pattern (#### or %04d) in the input"},
        {with({"--subtract-mask", "out.exr"}), 2, "pixamo: out.exr: the output would overwrite its mask"},
        // Mask steps a movie does not take; refused before the movie is opened.
        {movie({"--mask-crypto", "actor_01"}), 2,
         "pixamo: --mask-crypto: a movie has no Cryptomatte layers; give --mask FILE"},
        {movie({"--mask", "m.png", "--subtract-crypto", "actor_01"}), 2,
         "pixamo: --mask-crypto: a movie has no Cryptomatte layers; give --mask FILE"},
        {movie({"--mask", "m.png", "--subtract-mask", "out.mp4"}), 2,
         "pixamo: out.mp4: the output would overwrite its mask"},
        // Two outputs: one movie and one still sequence at most, written whole.
        {movie({"--mask", "m.png", "-o", "other.mkv"}), 2,
         "pixamo: other.mkv: a second movie; -o takes a movie, a frame pattern or one of each"},
        {movie({"--mask", "m.png", "-o", "a.####.png", "-o", "b.####.png"}), 2,
         "pixamo: b.####.png: a second frame pattern; -o takes a movie, a frame pattern or one of each"},
        {movie({"--mask", "m.png", "-o", "a.####.png", "--skip-existing"}), 2,
         "pixamo: --skip-existing: a movie is written whole, and its stills with it; give one output"},
        {movie({"--mask", "m.png", "-o", "a.####.png", "--subtract-mask", "a.####.png"}), 2,
         "pixamo: a.####.png: the output would overwrite its mask"},
        {with({"-o", "o.####.exr"}), 2, "pixamo: o.####.exr: a second output (-o) needs a movie input"},

        {with({"--subtract-mask", "m.####.png"}), 2, "pixamo: m.####.png: a mask pattern needs a frame pattern as input"},
        {with({"--format", "f32"}), 2, "pixamo: --format: \"f32\" is not half, float, uint8 or uint16"},
        {with({"--progress", "loud"}), 2, "pixamo: --progress: \"loud\" is not auto, bar, lines or none"},
        {{"apply", "render.exr", "-o", "./render.exr"}, 2, "pixamo: ./render.exr: the output would overwrite its input"},
        {with({"--mask", "out.exr"}), 2, "pixamo: out.exr: the output would overwrite its mask"},
        {{"apply", "r.####.exr", "-o", "out.exr"}, 2,
         "pixamo: out.exr: the input is a frame pattern, so the output must be one"},
        {{"apply", "render.exr", "-o", "o.####.exr"}, 2,
         "pixamo: o.####.exr: the output is a frame pattern, so the input must be one"},
        {{"apply", "r.##.##.exr", "-o", "o.##.exr"}, 2, "pixamo: r.##.##.exr: more than one frame-number placeholder"},
        // A name no file system holds is shown by its ends.
        {{"apply", longPattern, "-o", "o.####.exr"}, 2,
         "pixamo: r." + std::string(38, '#') + "...(40006 characters)..." + std::string(36, '#') +
             ".exr: frame-number padding wider than 32 digits"},
        {with({"--bogus"}), 2, "pixamo: The following argument was not expected: --bogus"},
        {with({"--size"}), 2, "pixamo: --size: 1 required N missing"},
        {{"apply", "render.exr"}, 2, "pixamo: --output is required"},
        {{}, 2, "pixamo: A subcommand is required"},
        {{"render"}, 2, "pixamo: \"render\" is not a command: apply, submit, report, options, info or demo"},
        {{"options"}, 2, "pixamo: --scene is required"},
    };
    expectRefused(cases, std::size(cases), folder.path());
}

// Permissions do not hold root back, so as root these run as nobody.
std::vector<std::string> asAnotherUser() {
    // An ordinary user is already bound by permissions, so an empty wrapper runs the command
    // directly.
    if (::geteuid() != 0) return {};
    // The supplementary groups are cleared as well, since a group kept from root could still open
    // a file.
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

TEST_F(BadInput, FilesThatPermissionsCloseAreNamed) {
    const std::vector<std::string> wrapper = asAnotherUser();
    // Tries the wrapper once, with a command that needs no file. setpriv may be missing, or the
    // other user may not reach the program; each row would then fail for that reason and not for
    // its own.
    const CommandResult probe = runCommand({"info"}, folder.path().string(), wrapper);
    if (probe.status != 0)
        GTEST_SKIP() << "the command does not run as another user here\n" << describe(probe);

    // A copy of the sound render, so nothing but its mode can be at fault.
    fs::copy_file(folder / "render.exr", folder / "locked.exr");
    fs::permissions(folder / "locked.exr", fs::perms::none);
    fs::create_directory(folder / "shut");
    fs::copy_file(folder / "out.exr", folder / "shut/out.exr");
    // The folder can be listed and entered but not written. The earlier output in it is visible,
    // yet no new file can be put beside it. The copy has to come before the mode is set.
    fs::permissions(folder / "shut", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(folder / "sealed");
    fs::copy_file(folder / "render.exr", folder / "sealed/r.0001.exr");
    // Without search permission, even a known name inside cannot be looked up. The two rows reach
    // this in different ways: a pattern alone has to list the folder, while --frames 1 asks for
    // r.0001.exr directly, and each has its own message.
    fs::permissions(folder / "sealed", fs::perms::none);
    const BadCase cases[] = {
        {{"apply", "locked.exr", "-o", "out.exr"}, 1, "pixamo: locked.exr: cannot read: Permission denied", wrapper},
        {{"apply", "render.exr", "-o", "shut/out.exr"}, 1,
         "pixamo: shut/out.exr: cannot write in shut: Permission denied", wrapper},
        {{"apply", "sealed/r.####.exr", "-o", "o.####.exr"}, 1,
         "pixamo: sealed: cannot read the folder: Permission denied", wrapper},
        {{"apply", "sealed/r.####.exr", "-o", "o.####.exr", "--frames", "1"}, 1,
         "pixamo: sealed/r.0001.exr: cannot look for the frame: Permission denied", wrapper},
    };
    expectRefused(cases, std::size(cases), folder.path());
    // Gives access back, as a user other than root could not remove the files in these folders
    // otherwise.
    fs::permissions(folder / "shut", fs::perms::owner_all);
    fs::permissions(folder / "sealed", fs::perms::owner_all);
}

}  // namespace
}  // namespace pixamo::cli::testing
