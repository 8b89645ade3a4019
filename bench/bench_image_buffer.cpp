// Buffer copies and the pool's reuse of full-size blocks.
#include <benchmark/benchmark.h>

#include "BenchThreads.h"
#include "core/ImageData.h"

using namespace vusk;

// Each copy is released at the end of its iteration, before the next one is requested, so a pool
// has a block to hand back.
static void BM_CopyWhole24MP(benchmark::State& state) {
    ImageDataRGBf img({6000, 4000}, PixelRGB<float>(0.5f), SRGB);
    for (auto _ : state) {
        auto c = img.copy({});
        benchmark::DoNotOptimize(c->data());
    }
    // Doubled because a copy reads the bytes once and writes them once.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.sizeInBytes()) * 2);
}
BENCHMARK(BM_CopyWhole24MP)->Unit(benchmark::kMillisecond);

// Every channel is filled with 1.5, above the usual 1.0 ceiling. The benchmark argument becomes
// the second argument of copy_saturated.
static void BM_CopySaturated24MP(benchmark::State& state) {
    ImageDataRGBf img({6000, 4000}, PixelRGB<float>(1.5f), SRGB);
    for (auto _ : state) {
        auto c = img.copy_saturated({}, state.range(0) != 0);
        benchmark::DoNotOptimize(c->data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.area()));
}
BENCHMARK(BM_CopySaturated24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
