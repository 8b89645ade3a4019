// Bilateral grid on a 24-megapixel plane (6000 x 4000) at the samplings the
// detail effects use.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BenchThreads.h"
#include "filters/BilateralGrid.h"

using namespace vusk;

static void BM_BilateralGrid24MP(benchmark::State& state) {
    const std::size_t w = 6000, h = 4000;
    std::vector<float> src(w * h), dst(w * h);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    // A step from 0.3 to 0.7 at the middle column, a vertical ramp of up to 0.2 and noise of 0.05
    // either way keep the values between about 0.25 and 0.95.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            src[y * w + x] = (x < w / 2 ? 0.3f : 0.7f) + 0.2f * float(y) / float(h) + noise(rng);
    const float sigmaS = static_cast<float>(state.range(0));
    for (auto _ : state) {
        bilateralGridFilter(src.data(), dst.data(), w, h, sigmaS, 0.1f);
        benchmark::DoNotOptimize(dst.data());
    }
    // One item is one pixel, so the reported rate is pixels per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(w * h));
}
// Wall-clock time is reported because the default CPU time covers only the calling thread, not
// pool workers.
BENCHMARK(BM_BilateralGrid24MP)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
