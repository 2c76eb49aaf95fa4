// The frame pass on a 3840 x 2160 frame through the stand-in frame access.
// Reports the time per pixel; "copy-through" (an unknown type) is the
// floor every type pays for fetching rows and writing each pixel once.
#include "host/frame_access.h"
#include "instance/filter_instance.h"
#include "mosaic/frame_pass.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using pixamo::host::FrameAccess;
using pixamo::host::FramePlanes;

constexpr int32_t frameWidth = 3840;
constexpr int32_t frameHeight = 2160;

enum class Image { smooth, noise };

// Every pixel marked and opaque. The smooth image is a gradient whose tiles
// hold few colours; in the noise image every pixel has a colour of its own.
const FramePlanes &benchFrame(Image image) {
    static const auto make = [](Image kind) {
        auto frame = std::make_unique<FramePlanes>(frameWidth, frameHeight);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t y = 0; y < frameHeight; ++y)
            for (int32_t x = 0; x < frameWidth; ++x) {
                const size_t i = frame->index(x, y);
                if (kind == Image::smooth) {
                    frame->red[i] = static_cast<float>(x) / frameWidth;
                    frame->green[i] = static_cast<float>(y) / frameHeight;
                    frame->blue[i] = 0.5f;
                } else {
                    frame->red[i] = unit(random), frame->green[i] = unit(random), frame->blue[i] = unit(random);
                }
                frame->alpha[i] = 1.0f;
                frame->mask[i] = 1.0f;
            }
        return frame;
    };
    static const std::unique_ptr<FramePlanes> smooth = make(Image::smooth);
    static const std::unique_ptr<FramePlanes> noise = make(Image::noise);
    return image == Image::smooth ? *smooth : *noise;
}

void runFramePass(benchmark::State &state, int32_t type, Image image) {
    const FramePlanes &input = benchFrame(image);
    FrameAccess access(input);
    FilterInstance *instance = pixamo::createInstance(nullptr, nullptr);
    instance->type = type;
    instance->pixelSize = static_cast<int32_t>(state.range(0));
    for (auto _ : state) access.run([&](const FilterAccess *record) { pixamo::processFrame(instance, record); });
    pixamo::destroyInstance(instance);
    const double pixels = static_cast<double>(input.pixelCount());
    // Seconds per pixel, printed with an SI prefix ("17.6n" is 17.6 ns).
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void copyThrough(benchmark::State &state) { runFramePass(state, 99, Image::smooth); }
void averageType0(benchmark::State &state) { runFramePass(state, 0, Image::smooth); }
void averageType3(benchmark::State &state) { runFramePass(state, 3, Image::smooth); }
void areaSmooth(benchmark::State &state) { runFramePass(state, 1, Image::smooth); }
void areaNoise(benchmark::State &state) { runFramePass(state, 1, Image::noise); }
void colorSmooth(benchmark::State &state) { runFramePass(state, 2, Image::smooth); }
void colorNoise(benchmark::State &state) { runFramePass(state, 2, Image::noise); }

}  // namespace

BENCHMARK(copyThrough)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(averageType0)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(averageType3)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(areaSmooth)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(areaNoise)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(colorSmooth)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(colorNoise)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
