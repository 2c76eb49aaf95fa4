// Frame-sized memory, shared by every thread of the process and kept for
// the next frame once freed. A run allocates and frees buffers of the same
// few large sizes over and over, on threads that each have their own part
// of the C library's heap: each thread kept a copy of every size, and a
// buffer handed back to the system had to be faulted in and cleared again,
// page by page, for the next frame. Here a block freed on one thread serves
// the next request of its size on any other, and blocks are made of huge
// pages where the system gives them, so that faulting them in, and
// unmapping them when the process exits, takes one step for every two
// mebibytes instead of five hundred.
#pragma once

#include <cstddef>

namespace pixamo::host {

// Requests from this size on are large blocks; smaller ones go to the heap.
inline constexpr std::size_t largeBlockMinimum = std::size_t{1} << 20;
// Blocks start on a multiple of this, the size of a huge page.
inline constexpr std::size_t largeBlockUnit = std::size_t{2} << 20;

// A block of at least bytes (largeBlockMinimum or more), its contents
// unset: a kept block of the same number of pages when there is one.
// Throws std::bad_alloc when the system has no memory for it. From the
// library's loading on, the C library's heap keeps what it frees, as it
// would had the process freed a frame-sized block of its own.
void *takeLargeBlock(std::size_t bytes);
// Gives back a block taken for bytes. It is kept while the blocks mapped
// stay within the most the process has had in use at once, and unmapped
// otherwise.
void giveLargeBlock(void *block, std::size_t bytes) noexcept;

struct LargeBlockFigures {
    std::size_t inUseBytes = 0;
    std::size_t keptBlocks = 0, keptBytes = 0;
    std::size_t peakInUseBytes = 0;
};
LargeBlockFigures largeBlockFigures();
// Unmaps every kept block, and starts the peak afresh from what is in use.
void releaseKeptBlocks() noexcept;

}  // namespace pixamo::host
