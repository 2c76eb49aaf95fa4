// One frame pass over a large frame through the stand-in host, measured:
// time, the process's peak resident memory against the planes it must hold,
// and the most heap the module held at once.
//
//   measure_limits WIDTH HEIGHT PIXELSIZE TYPE
//
// The frame is render-like: blocks of four colours, alpha 1.0, its left half
// marked. scripts/measure-limits runs the whole table, one process a case so
// that each peak is its own.
#include "tests/hardening/heap_meter.h"
#include "tests/support/pass_fixture.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace pixamo;
using namespace pixamo::testing;

constexpr int32_t blockSide = 1024;
constexpr Pixel blockColours[4] = {
    {0.25f, 0.5f, 0.75f, 1.0f, 0.0f},
    {0.75f, 0.25f, 0.5f, 1.0f, 0.0f},
    {0.5f, 0.75f, 0.25f, 1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
};

host::FramePlanes renderLikeFrame(int32_t width, int32_t height) {
    host::FramePlanes frame(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            Pixel pixel = blockColours[(x / blockSide + y / blockSide) % 4];
            pixel.mask = x < width / 2 || width == 1 ? 1.0f : 0.0f;
            setPixel(frame, x, y, pixel);
        }
    return frame;
}

double mebibytes(double bytes) { return bytes / (1024.0 * 1024.0); }

bool readNumber(const char *text, long long low, long long high, int32_t &value) {
    char *end = nullptr;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || number < low || number > high) return false;
    value = static_cast<int32_t>(number);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int32_t width = 0, height = 0, pixelSize = 0, type = 0;
    if (argc != 5 || !readNumber(argv[1], 1, 1 << 20, width) || !readNumber(argv[2], 1, 1 << 20, height) ||
        !readNumber(argv[3], INT32_MIN, INT32_MAX, pixelSize) || !readNumber(argv[4], INT32_MIN, INT32_MAX, type)) {
        std::fprintf(stderr, "usage: measure_limits WIDTH HEIGHT PIXELSIZE TYPE (sides 1 to 1048576)\n");
        return 2;
    }

    const host::FramePlanes input = renderLikeFrame(width, height);
    InstancePtr instance = makeInstance({pixelSize, type, 0, 0.0});
    host::FrameAccess access(input);

    startHeapMeter();
    const auto start = std::chrono::steady_clock::now();
    access.run([&](const FilterAccess *record) { processFrame(instance.get(), record); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const HeapReading heap = stopHeapMeter();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    // Five input planes; the stand-in host's output holds four more, and the
    // capacity of a fifth that it empties but does not give back.
    const double planeBytes = 10.0 * static_cast<double>(input.pixelCount()) * sizeof(float);
    const uint64_t pixels = input.pixelCount();
    std::printf("%6dx%-7d size %10d type %d: %7.2f s, %6.2f ns/pixel, peak RSS %9.1f MiB = planes %9.1f MiB + %7.1f MiB; "
                "module heap peak %8.1f MiB in %zu requests; writes %llu colour, %llu alpha, %llu stray\n",
                width, height, pixelSize, type, seconds, seconds * 1e9 / static_cast<double>(pixels),
                mebibytes(peakBytes), mebibytes(planeBytes), mebibytes(peakBytes - planeBytes),
                mebibytes(static_cast<double>(heap.peakBytes)), heap.requests,
                static_cast<unsigned long long>(access.colourWrites()),
                static_cast<unsigned long long>(access.alphaWrites()),
                static_cast<unsigned long long>(access.strayWrites()));
    return access.strayWrites() == 0 && access.rowReads() == 5ull * static_cast<uint64_t>(height) &&
                   access.colourWrites() >= pixels
               ? 0
               : 1;
}
