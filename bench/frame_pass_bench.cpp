// The frame pass through the stand-in frame access, timed beside its
// interface floor (the same host calls with nothing computed) and beside
// the pixelate recipes of the peers built in, over the same planes:
// OpenCV's (plain and masked) and libvips's shrink and zoom.
//
//   pixamo_bench                              the cases held to targets, 4K
//   pixamo_bench --pixamo_matrix=full         every type, pixel size 1, 8, 32
//                                             and 64, 1080p and 4K, masks of
//                                             0 %, 10 % and 100 %, smooth and
//                                             noise
//   pixamo_bench --pixamo_matrix=full --benchmark_filter='1080p/smooth'
//
// Benchmark names read subject/frame/image/mask/type/size, for example
// pass/4K/smooth/mask10/type0/size8, opencv_masked/4K/noise/mask100/size64
// or vips/4K/smooth/mask100/size8. A libvips case first checks the recipe's
// tile means on a small frame and reports an error if they are wrong.
// Counters: ns_px, the pass's time per pixel; floor_ns_px, its floor's;
// x_floor, the ratio. A table of every pass follows the report.
#include "bench/bench_case.h"
#include "bench/interface_floor.h"
#include "bench/result_table.h"
#include "host/frame_access.h"
#include "mosaic/frame_pass.h"
#ifdef PIXAMO_BENCH_OPENCV
#include "bench/opencv_pixelate.h"
#endif
#ifdef PIXAMO_BENCH_VIPS
#include "bench/vips_pixelate.h"
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pixamo::bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

struct InstanceDeleter {
    void operator()(FilterInstance *instance) const { destroyInstance(instance); }
};

struct CallCounts {
    uint64_t rows, colours, alphas;
    bool operator==(const CallCounts &) const = default;
};

template <typename Process>
CallCounts countCalls(host::FrameAccess &access, Process &&process) {
    const CallCounts before{access.rowReads(), access.colourWrites(), access.alphaWrites()};
    access.run(process);
    return {access.rowReads() - before.rows, access.colourWrites() - before.colours,
            access.alphaWrites() - before.alphas};
}

void setPerPixel(benchmark::State &state, const char *name, double seconds, size_t pixels) {
    state.counters[name] = seconds * 1e9 / (static_cast<double>(pixels) * static_cast<double>(state.iterations()));
}

// Floor and pass take turns, so that both meet the same load on a shared
// machine; the pass's time is the benchmark's.
void benchmarkPass(benchmark::State &state, const BenchCase &c) {
    const host::FramePlanes &input = benchFrame(c.frame);
    std::unique_ptr<FilterInstance, InstanceDeleter> instance(createInstance(nullptr, nullptr));
    instance->type = c.type;
    instance->pixelSize = c.pixelSize;
    const PaintPlan plan = planOf(instance.get(), input);
    host::FrameAccess access(input);
    const auto floor = [&](const FilterAccess *record) { interfaceFloor(record, plan); };
    const auto pass = [&](const FilterAccess *record) { processFrame(instance.get(), record); };
    if (countCalls(access, floor) != countCalls(access, pass)) {
        state.SkipWithError("the floor does not make the pass's calls");
        return;
    }

    double floorSeconds = 0.0, passSeconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        access.run(floor);
        const Clock::time_point middle = Clock::now();
        access.run(pass);
        const Clock::time_point end = Clock::now();
        floorSeconds += secondsBetween(start, middle);
        passSeconds += secondsBetween(middle, end);
        state.SetIterationTime(secondsBetween(middle, end));
    }
    setPerPixel(state, "ns_px", passSeconds, input.pixelCount());
    setPerPixel(state, "floor_ns_px", floorSeconds, input.pixelCount());
    state.counters["x_floor"] = passSeconds / floorSeconds;
}

#ifdef PIXAMO_BENCH_OPENCV
void benchmarkOpenCv(benchmark::State &state, const BenchCase &c) {
    const host::FramePlanes &input = benchFrame(c.frame);
    OpenCvPixelate recipe(input, c.pixelSize);
    const bool masked = c.subject == Subject::openCvMasked;
    double seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        masked ? recipe.pixelateMasked() : recipe.pixelate();
        const double taken = secondsBetween(start, Clock::now());
        seconds += taken;
        state.SetIterationTime(taken);
    }
    setPerPixel(state, "ns_px", seconds, input.pixelCount());
}
#endif

#ifdef PIXAMO_BENCH_VIPS
void benchmarkVips(benchmark::State &state, const BenchCase &c) {
    const std::string fault = vipsTileMeanFault(c.pixelSize);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    try {
        const host::FramePlanes &input = benchFrame(c.frame);
        VipsPixelate recipe(input, c.pixelSize);
        double seconds = 0.0;
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            recipe.pixelate();
            const double taken = secondsBetween(start, Clock::now());
            seconds += taken;
            state.SetIterationTime(taken);
        }
        setPerPixel(state, "ns_px", seconds, input.pixelCount());
    } catch (const std::runtime_error &error) {
        state.SkipWithError(error.what());
    }
}
#endif

void registerCase(const BenchCase &c) {
    benchmark::internal::Benchmark *registered = nullptr;
    if (c.subject == Subject::pass) {
        registered = benchmark::RegisterBenchmark(c.name().c_str(), [c](benchmark::State &state) { benchmarkPass(state, c); });
    } else if (c.subject == Subject::vips) {
#ifdef PIXAMO_BENCH_VIPS
        registered = benchmark::RegisterBenchmark(c.name().c_str(), [c](benchmark::State &state) { benchmarkVips(state, c); });
#endif
    } else {
#ifdef PIXAMO_BENCH_OPENCV
        registered = benchmark::RegisterBenchmark(c.name().c_str(), [c](benchmark::State &state) { benchmarkOpenCv(state, c); });
#endif
    }
    if (registered != nullptr) registered->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Takes --pixamo_matrix=full out of the arguments, for benchmark's sake.
bool takeFullMatrixFlag(int &argc, char **argv) {
    bool full = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pixamo_matrix=full") == 0) full = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return full;
}

}  // namespace

}  // namespace pixamo::bench

int main(int argc, char **argv) {
    using namespace pixamo::bench;
    const std::vector<BenchCase> cases = takeFullMatrixFlag(argc, argv) ? fullMatrix() : headlineCases();
    for (const BenchCase &c : cases) registerCase(c);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ResultTable table(cases);
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
