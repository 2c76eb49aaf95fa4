// Frame-sized storage shared by the threads of a run: a block freed on one
// thread serves the next request of its size on another, and the blocks
// mapped never come to more than the most the process had in use at once.
#include "host/large_blocks.h"
#include "host/unset_vector.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace pixamo::testing {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

class LargeBlocks : public ::testing::Test {
protected:
    void SetUp() override { host::releaseKeptBlocks(); }
    void TearDown() override { host::releaseKeptBlocks(); }
};

TEST_F(LargeBlocks, AFreedBlockServesTheNextRequestOfItsSizeOnAnyThread) {
    const std::size_t frame = 8 * mebibyte + 12345, plane = 3 * mebibyte;  // the first not a whole count of pages
    void *frameBlock = host::takeLargeBlock(frame), *planeBlock = host::takeLargeBlock(plane);
    for (void *block : {frameBlock, planeBlock})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % host::largeBlockUnit, 0u);
    std::memset(frameBlock, 0x5a, frame);  // every byte asked for is there
    host::giveLargeBlock(frameBlock, frame);
    host::giveLargeBlock(planeBlock, plane);

    // Each size takes its own block back, whichever was given back last.
    EXPECT_EQ(host::takeLargeBlock(plane), planeBlock);
    void *again = nullptr;
    std::thread([&] { again = host::takeLargeBlock(frame); }).join();
    EXPECT_EQ(again, frameBlock);

    host::giveLargeBlock(planeBlock, plane);
    host::giveLargeBlock(again, frame);
    const host::LargeBlockFigures figures = host::largeBlockFigures();
    EXPECT_EQ(figures.inUseBytes, 0u);
    EXPECT_EQ(figures.keptBlocks, 2u);
}

TEST_F(LargeBlocks, KeptBlocksNeverTakeTheMappedPastThePeakInUse) {
    const std::size_t four = 4 * mebibyte, six = 6 * mebibyte;
    void *a = host::takeLargeBlock(four), *b = host::takeLargeBlock(four);
    host::giveLargeBlock(a, four);
    host::giveLargeBlock(b, four);
    host::LargeBlockFigures figures = host::largeBlockFigures();
    EXPECT_EQ(figures.peakInUseBytes, 2 * four);
    EXPECT_EQ(figures.keptBytes, 2 * four);

    // Six in use leave room for two kept: both fours go, the older first.
    void *c = host::takeLargeBlock(six);
    figures = host::largeBlockFigures();
    EXPECT_EQ(figures.inUseBytes, six);
    EXPECT_EQ(figures.keptBytes, 0u);

    void *d = host::takeLargeBlock(four);  // a new peak of ten
    host::giveLargeBlock(c, six);
    figures = host::largeBlockFigures();
    EXPECT_EQ(figures.peakInUseBytes, six + four);
    EXPECT_EQ(figures.keptBytes, six);
    EXPECT_LE(figures.keptBytes + figures.inUseBytes, figures.peakInUseBytes);
    host::giveLargeBlock(d, four);
}

TEST_F(LargeBlocks, ARequestTheSystemCannotMeetThrowsAndCountsNothing) {
    for (const std::size_t bytes : {SIZE_MAX, SIZE_MAX / 2, std::size_t{1} << 50}) {
        EXPECT_THROW((void)host::takeLargeBlock(bytes), std::bad_alloc) << bytes;
        EXPECT_EQ(host::largeBlockFigures().inUseBytes, 0u) << bytes;
    }
    host::UnsetVector<float> values;
    EXPECT_THROW(values.resize(SIZE_MAX / 2), std::length_error);
}

TEST_F(LargeBlocks, FrameSizedVectorsUseThemAndSmallOnesTheHeap) {
    {
        host::UnsetVector<float> small(1000);
        EXPECT_EQ(host::largeBlockFigures().inUseBytes, 0u);
        host::UnsetVector<float> plane(1920 * 1080);
        EXPECT_EQ(host::largeBlockFigures().inUseBytes, 1920u * 1080u * sizeof(float));  // a whole count of pages
        plane.back() = 1.0f;
    }
    const host::LargeBlockFigures figures = host::largeBlockFigures();
    EXPECT_EQ(figures.inUseBytes, 0u);
    EXPECT_EQ(figures.keptBlocks, 1u);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A codec's buffers of a few hundred kilobytes, allocated and freed for
// every file, come from the heap and stay in it once freed, as they would
// once the process had freed a frame-sized block of the heap's own: else
// each frame faulted them in and cleared them afresh. So from the start,
// before any large block is taken.
TEST_F(LargeBlocks, TheHeapKeepsWhatItFreesFromTheStart) {
    const std::size_t mapped = mallinfo2().hblks;
    // Each block is touched through a volatile pointer, so that its
    // allocation cannot be left out.
    char *buffer = static_cast<char *>(std::malloc(512 * 1024));
    ASSERT_NE(buffer, nullptr);
    static_cast<volatile char *>(buffer)[0] = 1;
    EXPECT_EQ(mallinfo2().hblks, mapped) << "a buffer of 512 KiB was mapped on its own";
    std::free(buffer);

    const std::size_t bytes = 4 * mebibyte;
    char *top = static_cast<char *>(std::malloc(bytes));
    ASSERT_NE(top, nullptr);
    for (std::size_t at = 0; at < bytes; at += 4096) static_cast<volatile char *>(top)[at] = 1;
    std::free(top);
    EXPECT_GE(mallinfo2().keepcost, bytes) << "the free top of the heap went back to the system";
}
#endif

#ifdef __SANITIZE_ADDRESS__
// Under the address sanitizer a pass that runs off the end of its plane, or
// keeps writing a plane it has freed, is caught as it would be on the heap.
TEST_F(LargeBlocks, TheSanitizerCatchesTouchingPastTheRequestOrAKeptBlock) {
    const std::size_t bytes = 2 * mebibyte + 100;
    auto *block = static_cast<volatile char *>(host::takeLargeBlock(bytes));
    block[bytes - 1] = 1;
    EXPECT_DEATH(block[bytes + 8] = 1, "use-after-poison");
    host::giveLargeBlock(const_cast<char *>(block), bytes);
    EXPECT_DEATH(block[0] = 1, "use-after-poison");
    EXPECT_EQ(static_cast<volatile char *>(host::takeLargeBlock(bytes)), block);
    block[0] = 1;  // taken again, usable again
    host::giveLargeBlock(const_cast<char *>(block), bytes);
}
#endif

}  // namespace
}  // namespace pixamo::testing
