/*
 * Numbers the malloc and calloc calls that the linker's wrap option sends here, and refuses the
 * one whose number was armed.
 */
#include "tests/support/failing_heap.h"

#include <atomic>
#include <cstddef>

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__real_calloc(std::size_t count, std::size_t size);

namespace {
std::atomic<int> failAt{0};
std::atomic<int> counted{0};
}  // namespace

namespace {
bool refuseThisCall() {
    const int call = ++counted;
    // Counting goes on while disarmed, and after the armed call later ones succeed again.
    return failAt != 0 && call == failAt;
}
}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) {
    return refuseThisCall() ? nullptr : __real_malloc(size);
}

extern "C" void *__wrap_calloc(std::size_t count, std::size_t size) {
    return refuseThisCall() ? nullptr : __real_calloc(count, size);
}

namespace pixamo::testing {

void failNthAllocation(int n) {
    // Reset before arming, so an old count can't match the new number.
    counted = 0;
    failAt = n;
}

int allocationsSinceArmed() { return counted; }

}  // namespace pixamo::testing
