// Growth of a 4K mask by a disk of radius 1, 8 and 64, beside its floor:
// one pass that reads every mark and writes it back. Growth is meant to cost
// about the same whatever the radius (linear in the area), so the ratio
// to the floor should hardly move from radius 1 to 64.
//
//   pixamo_grow_bench
//   pixamo_grow_bench --benchmark_filter='dots'
//
// Names read grow/4K/MASK/rN, MASK one of dots (0.1 % of the pixels, far
// apart), blobs (a few large discs, as an object matte) or empty. Counters:
// ns_px, time per pixel; floor_ns_px, the floor's; x_floor, the ratio.
#include "masks/grow_mask.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace pixamo::bench {

namespace {

constexpr int width = 3840, height = 2160;

masks::MaskMarks dotsMask() {
    masks::MaskMarks marks(width, height);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < marks.marks.size() / 1000; ++i) marks.marks[random() % marks.marks.size()] = 1;
    return marks;
}

masks::MaskMarks blobsMask() {
    masks::MaskMarks marks(width, height);
    const int centres[][3] = {{800, 600, 300}, {2000, 1200, 450}, {3200, 500, 200}, {1500, 1800, 150}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (const auto &c : centres)
                if ((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) <= c[2] * c[2])
                    marks.marks[static_cast<std::size_t>(y) * width + x] = 1;
    return marks;
}

// Every mark read and written once: what any pass over the plane costs.
double floorSeconds(masks::MaskMarks &plane) {
    const auto start = std::chrono::steady_clock::now();
    for (uint8_t &mark : plane.marks) mark = static_cast<uint8_t>(mark ^ 1);
    benchmark::DoNotOptimize(plane.marks.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void growCase(benchmark::State &state, const masks::MaskMarks &source, int radius) {
    double grown = 0.0, floor = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        masks::MaskMarks plane = source;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        masks::growMask(plane, radius);
        benchmark::DoNotOptimize(plane.marks.data());
        grown += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        floor += floorSeconds(plane);
        state.ResumeTiming();
    }
    const double pixels = static_cast<double>(width) * height * static_cast<double>(state.iterations());
    state.counters["ns_px"] = grown / pixels * 1e9;
    state.counters["floor_ns_px"] = floor / pixels * 1e9;
    state.counters["x_floor"] = floor > 0.0 ? grown / floor : 0.0;
}

void registerCases() {
    static const masks::MaskMarks dots = dotsMask(), blobs = blobsMask(), empty(width, height);
    const std::pair<const char *, const masks::MaskMarks *> sources[] = {
        {"dots", &dots}, {"blobs", &blobs}, {"empty", &empty}};
    for (const auto &[name, source] : sources)
        for (int radius : {1, 8, 64})
            benchmark::RegisterBenchmark(
                ("grow/4K/" + std::string(name) + "/r" + std::to_string(radius)).c_str(),
                [source, radius](benchmark::State &state) { growCase(state, *source, radius); })
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

}  // namespace pixamo::bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    pixamo::bench::registerCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
