// Frame lists after --frames, and frame-number placeholders in file names.
#include "jobs/frame_pattern.h"
#include "jobs/frame_range.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace pixamo::jobs::testing {
namespace {

using pixamo::testing::TempFolder;

// Covers the two ways frame numbers enter a job: lists written as text, and placeholders in file
// names. parseFrameRange is tested with tables of accepted and refused texts. FramePattern::parse
// has three outcomes, which the tests keep apart: a pattern, no pattern, or an exception for a
// placeholder that cannot be used. A pattern is then used in both directions, from frame to path
// with pathFor and from a folder's files to frames with existingFrames.
struct RangeCase {
    const char *text;
    std::vector<int32_t> frames;
};

TEST(FrameRange, ReadsFramesRangesStepsAndNegativeFrames) {
    // A minus is either a sign or the separator, depending on its place: in "-10--8" the first and
    // third are signs and the second separates. A step may overshoot the end, so "1-8x4" stops at
    // 5 because 9 is past 8. The range ending at 2147483647 must finish without counting beyond 32
    // bits.
    const RangeCase cases[] = {
        {"7", {7}},
        {"0", {0}},
        {"-3", {-3}},
        {"1-5", {1, 2, 3, 4, 5}},
        {"1-10x3", {1, 4, 7, 10}},
        {"1-9x4", {1, 5, 9}},
        {"1-8x4", {1, 5}},
        {"3,5,7-9", {3, 5, 7, 8, 9}},
        {"-2-1", {-2, -1, 0, 1}},
        {"-10--8", {-10, -9, -8}},
        {"-6--1x2", {-6, -4, -2}},
        {"5-5", {5}},
        {"9,1-3,2", {1, 2, 3, 9}},  // ascending, every frame once
        {"2147483646-2147483647", {2147483646, 2147483647}},
        {"-2147483648", {-2147483648}},
        {"1-3x1000", {1}},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row)
        EXPECT_EQ(parseFrameRange(cases[row].text), cases[row].frames)
            << "row " << row << ": " << cases[row].text;
}

// The message is a fragment to be found in the error text, not the whole of it.
struct BadRangeCase {
    const char *text;
    const char *message;
};

TEST(FrameRange, RefusesMalformedListsNamingTheItem) {
    // "1-20000000" is well formed and in range, but exceeds the limit on the number of frames. In
    // "--1" the first minus is taken as a sign, and a digit must follow it.
    const BadRangeCase cases[] = {
        {"", "empty item"},
        {"3,,5", "\"3,,5\": empty item"},
        {"3,", "empty item"},
        {"a", "\"a\": expected a frame number"},
        {"1-", "\"1-\": expected a frame number"},
        {"5-1", "\"5-1\": the range ends before it starts"},
        {"1-10x0", "the step must be at least 1"},
        {"1-10x-2", "expected a frame number"},
        {"1x2", "expected '-' after the first frame"},
        {"1-10y2", "expected 'x' and a step"},
        {"1-10x2x3", "unexpected text after the step"},
        {"2147483648", "out of 32-bit range"},
        {"-2147483649-0", "out of 32-bit range"},
        {"99999999999999999999", "out of 32-bit range"},
        {" 1", "expected a frame number"},
        {"1-20000000", "more than 10000000 frames"},
        {"--1", "expected a frame number"},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        try {
            parseFrameRange(cases[row].text);
            ADD_FAILURE() << "row " << row << ": \"" << cases[row].text << "\" was accepted";
        } catch (const FrameRangeError &error) {
            EXPECT_NE(std::string(error.what()).find(cases[row].message), std::string::npos)
                << "row " << row << ": " << error.what();
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(std::string(error.what()).rfind("--frames: ", 0), 0u) << error.what();
        }
    }
}

// An empty path marks a name in which no placeholder should be found.
struct PatternCase {
    const char *pattern;
    int32_t frame;
    const char *path;
};

TEST(FramePattern, PadsAsPrintfDoes) {
    // The width includes the minus sign, so -7 in four places becomes -007. It is a minimum, so
    // 12345 is written whole. In "%%04d" the first percent sign is ordinary text and the
    // placeholder starts at the second.
    const PatternCase cases[] = {
        {"shot.####.exr", 7, "shot.0007.exr"},
        {"shot.####.exr", -7, "shot.-007.exr"},
        {"shot.####.exr", 12345, "shot.12345.exr"},
        {"shot.#.exr", 42, "shot.42.exr"},
        {"shot.%04d.exr", 7, "shot.0007.exr"},
        {"shot.%04d.exr", -7, "shot.-007.exr"},
        {"shot.%d.exr", 7, "shot.7.exr"},
        {"renders/v2/f%06d", 31, "renders/v2/f000031"},
        {"/abs/####_beauty.tif", 0, "/abs/0000_beauty.tif"},
        {"a%4d.exr", 1, ""},  // space padding is no placeholder here
        {"a%0d.exr", 1, ""},  // nor a zero that leads no width
        {"a%00d.exr", 5, "a5.exr"},
        {"%%04d", 3, "%0003"},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const std::optional<FramePattern> pattern = FramePattern::parse(cases[row].pattern);
        if (*cases[row].path == '\0') {
            EXPECT_FALSE(pattern) << "row " << row;
            continue;
        }
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(pattern) << "row " << row;
        EXPECT_EQ(pattern->pathFor(cases[row].frame), cases[row].path) << "row " << row;
    }
}

TEST(FramePattern, PlainNamesAreNoPatternAndDoublePlaceholdersAreRefused) {
    EXPECT_FALSE(FramePattern::parse("still.exr"));
    EXPECT_FALSE(FramePattern::parse("100%.png"));
    // Refused with an exception and not treated as plain names: two placeholders, a placeholder in
    // the folder part, and a width above 32.
    EXPECT_THROW(FramePattern::parse("a.####.%04d.exr"), FramePatternError);
    EXPECT_THROW(FramePattern::parse("a.##.##.exr"), FramePatternError);
    EXPECT_THROW(FramePattern::parse("shots/####/beauty.exr"), FramePatternError);
    EXPECT_THROW(FramePattern::parse("a.%033d.exr"), FramePatternError);
    EXPECT_EQ(FramePattern::parse("a.%032d.exr")->width(), 32);
    // Names far longer than any real one are scanned, not recursed over.
    EXPECT_THROW(FramePattern::parse("x" + std::string(100000, '#')), FramePatternError);
    // Leading zeros add nothing to the width, however many there are: a hundred thousand of them
    // before the 4 still give 4.
    EXPECT_EQ(FramePattern::parse("x%0" + std::string(100000, '0') + "4d")->width(), 4);
    // This width fits no integer type; it must be refused and not wrap round to a small number.
    EXPECT_THROW(FramePattern::parse("x%0" + std::string(100000, '9') + "d"), FramePatternError);
    EXPECT_FALSE(FramePattern::parse(std::string(100000, '%')));
}

TEST(FramePattern, FindsOnlyTheFramesItWouldName) {
    TempFolder folder;
    // The near misses matter most. For frame 1 the pattern writes 0001, so 01 and 00001 are not
    // its files, and a longer ending or a leading dot rules a name out too.
    for (const char *name : {"shot.0001.exr", "shot.0002.exr", "shot.-003.exr", "shot.12345.exr",
                             "shot.01.exr", "shot.00001.exr", "shot.0004.exr.tmp", "shot.abcd.exr",
                             "other.0005.exr", ".shot.0006.exr"})
        std::ofstream(folder / name) << "x";
    const std::optional<FramePattern> pattern = FramePattern::parse(folder / "shot.####.exr");
    ASSERT_TRUE(pattern);
    // Sorted by number, with the negative frame first; 12345 belongs because the pattern would
    // write it in five digits.
    EXPECT_EQ(pattern->existingFrames(), (std::vector<int32_t>{-3, 1, 2, 12345}));

    const std::optional<FramePattern> empty = FramePattern::parse(folder / "none.%04d.exr");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->existingFrames().empty());
    // A folder that does not exist gives an empty list, unlike one that exists and cannot be read,
    // which throws in the next test.
    EXPECT_TRUE(FramePattern::parse(folder / "gone/shot.####.exr")->existingFrames().empty());
}

// Folders that even root cannot list; a closed one is in the command's tests.
TEST(FramePattern, AFolderThatCannotBeReadIsNamedWithTheReason) {
    TempFolder folder;
    // An ordinary file standing where the pattern expects a folder.
    std::ofstream(folder / "file") << "x";
    // The link's target is its own name, so following it never reaches a folder and the system
    // gives up with an error.
    fs::create_symlink("loop", folder / "loop");
    const std::pair<std::string, std::string> cases[] = {
        {"file", "Not a directory"},
        {"loop", "Too many levels of symbolic links"},
    };
    for (const auto &[name, reason] : cases) {
        const std::optional<FramePattern> pattern = FramePattern::parse(folder / (name + "/shot.####.exr"));
        ASSERT_TRUE(pattern);
        try {
            // Parsing the pattern has already succeeded above; the folder is first found
            // unreadable here.
            pattern->existingFrames();
            ADD_FAILURE() << name << " was listed";
        } catch (const FrameFolderError &error) {
            EXPECT_EQ(error.what(), folder / name + ": cannot read the folder: " + reason);
        }
    }
}

}  // namespace
}  // namespace pixamo::jobs::testing
