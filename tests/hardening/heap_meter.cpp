#include "tests/hardening/heap_meter.h"

#include <atomic>
#include <malloc.h>

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__real_calloc(std::size_t count, std::size_t size);
extern "C" void *__real_realloc(void *block, std::size_t size);
extern "C" void __real_free(void *block);

namespace {

std::atomic<bool> metering{false};
std::atomic<long long> held{0};
std::atomic<long long> peak{0};
std::atomic<std::size_t> requests{0};

void noteObtained(void *block) {
    if (!metering || block == nullptr) return;
    ++requests;
    const long long now = held += static_cast<long long>(malloc_usable_size(block));
    long long highest = peak;
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {}
}

// A block obtained before the meter started may be released while it runs;
// it then lowers the count below what the metered requests hold, which only
// makes the peak err low by that block, never high.
void noteReleased(void *block) {
    if (!metering || block == nullptr) return;
    held -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) {
    void *block = __real_malloc(size);
    noteObtained(block);
    return block;
}

extern "C" void *__wrap_calloc(std::size_t count, std::size_t size) {
    void *block = __real_calloc(count, size);
    noteObtained(block);
    return block;
}

extern "C" void *__wrap_realloc(void *block, std::size_t size) {
    const long long before = block != nullptr ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void *moved = __real_realloc(block, size);
    if (moved == nullptr && size != 0) return nullptr;  // the old block stays as it was
    if (metering) held -= before;
    noteObtained(moved);
    return moved;
}

extern "C" void __wrap_free(void *block) {
    noteReleased(block);
    __real_free(block);
}

namespace pixamo::testing {

void startHeapMeter() {
    held = 0;
    peak = 0;
    requests = 0;
    metering = true;
}

HeapReading stopHeapMeter() {
    metering = false;
    return {static_cast<std::size_t>(peak.load()), requests.load()};
}

}  // namespace pixamo::testing
