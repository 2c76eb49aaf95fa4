// Chunks of a frame list: in order, lengths within one of each other, the
// longer first, and the K/N and slurm/N forms of --chunk.
#include "jobs/frame_chunk.h"
#include "jobs/usage_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

namespace pixamo::jobs::testing {
namespace {

// Checks how a frame list is cut into chunks and how the text that selects a chunk is read. The
// splitting tests take every index of a given count and join the pieces again, which shows a frame
// that is lost, repeated or moved. The count from chunkCountFor is fed back into framesOfChunk, so
// the two must agree. The parsing tests share a fixture because they change the process
// environment.
std::vector<int32_t> framesFrom(int32_t first, int count) {
    std::vector<int32_t> frames(static_cast<std::size_t>(count));
    std::iota(frames.begin(), frames.end(), first);
    return frames;
}

TEST(FrameChunk, SplitsInOrderIntoRunsWithinOneFrameOfEachOtherLongerFirst) {
    // Pairs of list length and chunk count. 41 frames in 11 chunks gives eight chunks of 4 and
    // three of 3; with {3, 5} and {0, 4} some chunks must be empty.
    const std::pair<int, int64_t> cases[] = {{40, 10}, {10, 3}, {41, 11}, {7, 7}, {3, 5}, {1, 1}, {0, 4},
                                             {100, 7}, {5, 1}};
    for (const auto &[length, count] : cases) {
        const std::vector<int32_t> frames = framesFrom(1001, length);
        std::vector<int32_t> joined;
        // One more than the whole list, so the first chunk passes the comparison whatever its
        // length; after that no chunk may be longer than the one before it.
        std::size_t previous = frames.size() + 1;
        for (int64_t index = 0; index < count; ++index) {
            const std::vector<int32_t> chunk = framesOfChunk(frames, {index, count});
            EXPECT_LE(chunk.size(), previous) << length << " frames, chunk " << index << "/" << count;
            // Integer division: 10 frames in 3 chunks allows 3 or 4. When the division is exact,
            // as for 40 in 10, this bound allows 5, but the lower bound of 4 and the joined list
            // leave only 4.
            EXPECT_LE(chunk.size(), static_cast<std::size_t>(length / count + 1));
            EXPECT_GE(chunk.size(), static_cast<std::size_t>(length / count));
            previous = chunk.size();
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(joined, frames) << length << " frames in " << count << " chunks";
    }
}

TEST(FrameChunk, TenFramesInThreeChunks) {
    const std::vector<int32_t> frames = framesFrom(1, 10);
    // 10 is 3 times 3 with one left over, and the extra frame goes to chunk 0.
    EXPECT_EQ(framesOfChunk(frames, {0, 3}), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(framesOfChunk(frames, {1, 3}), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(framesOfChunk(frames, {2, 3}), (std::vector<int32_t>{8, 9, 10}));
}

TEST(FrameChunk, ChunkCountKeepsEveryChunkWithinTheSize) {
    // Rows are frames, largest chunk size and expected count. The division rounds up, so 41 frames
    // at 4 need 11 chunks, and an empty list still counts as one chunk.
    const std::tuple<std::size_t, int64_t, int64_t> cases[] = {
        {40, 4, 10}, {41, 4, 11}, {39, 4, 10}, {1, 4, 1}, {0, 4, 1}, {5, 1, 5}, {5, 100, 1}};
    for (const auto &[frames, size, count] : cases) {
        EXPECT_EQ(chunkCountFor(frames, size), count) << frames << " frames, size " << size;
        const std::vector<int32_t> list = framesFrom(0, static_cast<int>(frames));
        for (int64_t index = 0; index < count; ++index)
            EXPECT_LE(framesOfChunk(list, {index, count}).size(), static_cast<std::size_t>(size));
    }
}

class ChunkText : public ::testing::Test {
protected:
    // The variable outlives a test within the same process; left set, it would spoil the case that
    // expects it to be missing.
    void TearDown() override { unsetenv("SLURM_ARRAY_TASK_ID"); }
};

TEST_F(ChunkText, ReadsIndexAndCount) {
    const FrameChunk chunk = parseFrameChunk("3/10");
    EXPECT_EQ(chunk.index, 3);
    EXPECT_EQ(chunk.count, 10);
    setenv("SLURM_ARRAY_TASK_ID", "9", 1);
    const FrameChunk slurm = parseFrameChunk("slurm/10");
    EXPECT_EQ(slurm.index, 9);
    EXPECT_EQ(slurm.count, 10);
}

TEST_F(ChunkText, RefusesNamingTheTextAndTheFault) {
    // Each message is looked for as a part of the error text. Indexes count from 0, so 4/4 is out
    // of range, and the twenty-digit number does not fit in 64 bits.
    const std::pair<const char *, const char *> cases[] = {
        {"3", "--chunk: \"3\" is not K/N or slurm/N"},
        {"3/", "--chunk: \"3/\": the chunk count must be a whole number of at least 1"},
        {"3/0", "the chunk count must be a whole number of at least 1"},
        {"3/-4", "the chunk count must be a whole number of at least 1"},
        {"3/4x", "the chunk count must be a whole number of at least 1"},
        {"-1/4", "--chunk: \"-1/4\": the chunk must be a whole number or \"slurm\""},
        {"/4", "the chunk must be a whole number or \"slurm\""},
        {"SLURM/4", "the chunk must be a whole number or \"slurm\""},
        {"4/4", "--chunk 4/4: chunk 4 is not below 4 (chunks count from 0)"},
        {"99999999999999999999/4", "the chunk must be a whole number"},
        {"slurm/4", "--chunk slurm/4: SLURM_ARRAY_TASK_ID is not set (not a Slurm array task)"},
    };
    for (const auto &[text, message] : cases) {
        try {
            parseFrameChunk(text);
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << text << " was accepted";
        } catch (const UsageError &error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << text << ": " << error.what();
        }
    }
}

TEST_F(ChunkText, SlurmTaskNumberMustBeAWholeNumberBelowTheCount) {
    // A variable set to empty text is reported like an unset one, while 4 reads as a number and
    // then fails the same range check as a chunk given directly.
    const std::pair<const char *, const char *> cases[] = {
        {"", "SLURM_ARRAY_TASK_ID is not set"},
        {"x", "SLURM_ARRAY_TASK_ID \"x\" is not a task number"},
        {"-1", "SLURM_ARRAY_TASK_ID \"-1\" is not a task number"},
        {"4", "chunk 4 is not below 4"},
    };
    for (const auto &[value, message] : cases) {
        setenv("SLURM_ARRAY_TASK_ID", value, 1);
        try {
            parseFrameChunk("slurm/4");
            ADD_FAILURE() << "SLURM_ARRAY_TASK_ID=" << value << " was accepted";
        } catch (const UsageError &error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace pixamo::jobs::testing
