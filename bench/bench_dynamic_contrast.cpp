// One dynamic contrast run ("Boost" 100) on a 24-megapixel image: cold (the
// cdf grid and the divider computed afresh every time) and cached (both
// served from the engine's caches, as for a repeated run on the same image),
// the grid of cdfs alone (the histogram windows and their shaping), and the
// normalisation quantile alone on the 72 M channel values of such an image
// (argument: k per million values).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "core/WorkCounts.h"
#include "filters/DynamicContrastEngine.h"

using namespace vusk;

namespace {

const std::shared_ptr<ImageDataRGBf>& input() {
    static const std::shared_ptr<ImageDataRGBf> image = bench::makePhotoLikeImage();
    return image;
}

DynamicContrastRun makeRun(const std::shared_ptr<ImageDataRGBf>& output, std::uint64_t cacheLimit) {
    DynamicContrastRun run;
    run.input = input();
    run.output = output;
    run.region = input()->rect();
    run.baseSize = input()->size();
    run.amount = 100.0f * 0.01f * run.settings.amountLimit;
    run.settings.cdfCacheLimit = run.settings.normCacheLimit = cacheLimit;
    run.tuning = resolveDynamicContrastTuning(run.settings, nullptr);
    return run;
}

void BM_DynamicContrast(benchmark::State& state, bool cached) {
    auto output = std::make_shared<ImageDataRGBf>(input()->size(), SRGB);
    DynamicContrastEngine engine;
    const DynamicContrastRun run = makeRun(output, cached ? 4 : 0);
    engine.setCacheSizeLimits(run.settings);
    if (cached) engine.run(run);
    for (auto _ : state) {
        engine.run(run);
        benchmark::DoNotOptimize(output->data());
    }
    state.counters["cdf builds"] = static_cast<double>(work_counts::count(Work::Computation, &engine));
}

void BM_NormalisationQuantile(benchmark::State& state) {
    const float* first = reinterpret_cast<const float*>(input()->data());
    const std::int64_t n = 3 * input()->area();
    const int k = static_cast<int>(n / 1000000 * state.range(0) + 1);
    for (auto _ : state) benchmark::DoNotOptimize(kthLargest(first, first + n, k));
}

void BM_DynamicContrastCdfs(benchmark::State& state) {
    const DynamicContrastSettings s;
    const DynamicContrastTuning tuning = resolveDynamicContrastTuning(s, nullptr);
    const GridCells cells = dynamicContrastGridCells(input()->width(), input()->height(), tuning.gridSize);
    for (auto _ : state) {
        const CdfResult cdfs = computeDynamicContrastCdfs(*input(), input()->area(), cells, tuning, s);
        benchmark::DoNotOptimize(cdfs.cdfs->data());
    }
}

void BM_DynamicContrastCold(benchmark::State& state) { BM_DynamicContrast(state, false); }
void BM_DynamicContrastCached(benchmark::State& state) { BM_DynamicContrast(state, true); }

}  // namespace

BENCHMARK(BM_NormalisationQuantile)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DynamicContrastCdfs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_DynamicContrastCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DynamicContrastCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
