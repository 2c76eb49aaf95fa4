// The libFuzzer side of one entry, chosen at build time by PIXAMO_FUZZ_ENTRY.
// A failed property aborts, so libFuzzer keeps the input as a crash.
#include "tests/fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        pixamo::fuzzing::PIXAMO_FUZZ_ENTRY(data, size);
    } catch (const pixamo::fuzzing::PropertyViolation &violation) {
        std::fprintf(stderr, "property violated: %s\n", violation.what());
        std::abort();
    }
    return 0;
}
