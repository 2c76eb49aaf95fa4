#include "host/large_blocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXAMO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PIXAMO_ADDRESS_SANITIZER 1
#endif
#ifdef PIXAMO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace pixamo::host {

namespace {

// What the sanitizer may flag: a block kept is not to be touched, nor the
// end of one past what its request asked for.
void markUnusable([[maybe_unused]] void *at, [[maybe_unused]] std::size_t bytes) {
#ifdef PIXAMO_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}
void markUsable([[maybe_unused]] void *at, [[maybe_unused]] std::size_t bytes) {
#ifdef PIXAMO_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

// Whole pages: a frame's buffers of one size come to the same count, and a
// kept block serves only a request of its own count.
std::size_t blockBytes(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - 2 * largeBlockUnit) throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void *mapPages(std::size_t size) {
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return mapped;
}

// A block that starts on a huge page. Recent kernels place a mapping this
// large there themselves; elsewhere it is mapped one unit over and trimmed.
// Each change of the process's mappings waits for every page fault in
// flight and holds up every other thread's until it is done, so a block
// costs as few of them as it can.
void *mapBlock(std::size_t size) {
    void *block = mapPages(size);
    if (reinterpret_cast<std::uintptr_t>(block) % largeBlockUnit != 0) {
        munmap(block, size);
        void *mapped = mapPages(size + largeBlockUnit);
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + largeBlockUnit - 1) / largeBlockUnit * largeBlockUnit;
        if (aligned > start) munmap(mapped, aligned - start);
        if (const std::uintptr_t tail = start + largeBlockUnit - aligned; tail > 0)
            munmap(reinterpret_cast<void *>(aligned + size), tail);
        block = reinterpret_cast<void *>(aligned);
    }
    // Refused where huge pages are off; the block is no worse for it.
    (void)madvise(block, size, MADV_HUGEPAGE);
    return block;
}

// The C library's heap keeps what it frees for the next request once the
// process has freed a block as large as a frame's, and until then maps each
// request of more than 128 KiB afresh and hands the top of the heap back
// whenever that much of it is free. Frame-sized blocks never reach it from
// here, so it never learns: every buffer of a few hundred kilobytes that a
// codec allocates for a file was faulted in and cleared again, page by page,
// for the next frame. These are the thresholds the heap sets itself on
// freeing a block of the largest size it adjusts to.
//
// Each thread's own part of the heap is also grown whole when it is made,
// not a few pages at a time: every step was a change of the process's
// mappings, which waits for the page faults in flight and holds up every
// other thread's, and a run's first frames start dozens of threads that
// allocate and fault in memory at once. Pages never touched cost nothing.
void keepWhatTheHeapFrees() noexcept {
#ifdef __GLIBC__
    constexpr int largestMapThreshold = 32 << 20;
    (void)mallopt(M_MMAP_THRESHOLD, largestMapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, 2 * largestMapThreshold);
    (void)mallopt(M_TOP_PAD, 2 * largestMapThreshold);
#endif
}

// As the library is loaded, before a run starts the threads that each take
// a part of the heap.
[[maybe_unused]] const bool heapSetUp = (keepWhatTheHeapFrees(), true);

struct Kept {
    void *block;
    std::size_t size;
};

class LargeBlocks {
public:
    void *take(std::size_t bytes) {
        const std::size_t size = blockBytes(bytes);
        void *block = takeKept(size);
        if (!block) {
            block = mapBlock(size);
            std::lock_guard lock(mutex_);
            countInUse(size);
        }
        markUsable(block, bytes);
        markUnusable(static_cast<std::byte *>(block) + bytes, size - bytes);
        return block;
    }

    void give(void *block, std::size_t bytes) noexcept {
        const std::size_t size = blockBytes(bytes);
        markUnusable(block, size);
        std::lock_guard lock(mutex_);
        inUse_ -= size;
        try {
            kept_.push_back({block, size});
        } catch (const std::bad_alloc &) {
            unmap({block, size});
            return;
        }
        keptBytes_ += size;
        unmapOldestBeyond(peak_ - inUse_);
    }

    LargeBlockFigures figures() {
        std::lock_guard lock(mutex_);
        return {inUse_, kept_.size(), keptBytes_, peak_};
    }

    void release() noexcept {
        std::lock_guard lock(mutex_);
        unmapOldestBeyond(0);
        peak_ = inUse_;
    }

private:
    // The newest kept block of the size, counted in use; otherwise room made
    // for a new one, so that the blocks mapped never come to more than the
    // most in use at once.
    void *takeKept(std::size_t size) {
        std::lock_guard lock(mutex_);
        for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept)
            if (kept->size == size) {
                void *block = kept->block;
                keptBytes_ -= size;
                kept_.erase(std::next(kept).base());
                countInUse(size);
                return block;
            }
        const std::size_t inUse = inUse_ + size;
        unmapOldestBeyond(std::max(peak_, inUse) - inUse);
        return nullptr;
    }

    // A block taken, with the peak it may make; under the lock.
    void countInUse(std::size_t size) noexcept {
        inUse_ += size;
        peak_ = std::max(peak_, inUse_);
    }

    // Blocks are kept in the order they were given back.
    void unmapOldestBeyond(std::size_t keepable) noexcept {
        while (keptBytes_ > keepable) {
            keptBytes_ -= kept_.front().size;
            unmap(kept_.front());
            kept_.erase(kept_.begin());
        }
    }

    static void unmap(const Kept &kept) noexcept {
        markUsable(kept.block, kept.size);
        munmap(kept.block, kept.size);
    }

    std::mutex mutex_;  // guards what follows
    std::vector<Kept> kept_;
    std::size_t keptBytes_ = 0, inUse_ = 0, peak_ = 0;
};

// Never destroyed: vectors of static objects free their blocks during exit,
// after a function-local static would be gone.
LargeBlocks &largeBlocks() {
    static LargeBlocks *const blocks = new LargeBlocks;
    return *blocks;
}

}  // namespace

void *takeLargeBlock(std::size_t bytes) { return largeBlocks().take(bytes); }

void giveLargeBlock(void *block, std::size_t bytes) noexcept { largeBlocks().give(block, bytes); }

LargeBlockFigures largeBlockFigures() { return largeBlocks().figures(); }

void releaseKeptBlocks() noexcept { largeBlocks().release(); }

}  // namespace pixamo::host
