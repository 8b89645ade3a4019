// One dynamic contrast run ("Boost" 100) on a 24-megapixel image: cold (the
// cdf grid and the divider computed afresh every time) and cached (both
// served from the engine's caches, as for a repeated run on the same image),
// and the normalisation quantile alone on the 72 M channel values of such an
// image (argument: k per million values).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "filters/DynamicContrastEngine.h"

using namespace vusk;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

std::shared_ptr<ImageDataRGBf> photoLike() {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(kWidth, kHeight), SRGB);
    std::mt19937 gen(24);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth, v = static_cast<float>(y) / kHeight;
            const float base = 0.1f + 0.7f * u * v + 0.2f * std::sin(9.0f * u + 4.0f * v);
            image->at(x, y) = {std::fabs(base * 1.2f + noise(gen)), std::fabs(base + noise(gen)),
                               std::fabs(0.4f * (1.0f - u) + noise(gen))};
        }
    return image;
}

const std::shared_ptr<ImageDataRGBf>& input() {
    static const std::shared_ptr<ImageDataRGBf> image = photoLike();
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
    state.counters["cdf builds"] = static_cast<double>(engine.cdfComputations());
}

void BM_NormalisationQuantile(benchmark::State& state) {
    const float* first = reinterpret_cast<const float*>(input()->data());
    const std::int64_t n = 3 * input()->area();
    const int k = static_cast<int>(n / 1000000 * state.range(0) + 1);
    for (auto _ : state) benchmark::DoNotOptimize(kthLargest(first, first + n, k));
}

void BM_DynamicContrastCold(benchmark::State& state) { BM_DynamicContrast(state, false); }
void BM_DynamicContrastCached(benchmark::State& state) { BM_DynamicContrast(state, true); }

}  // namespace

BENCHMARK(BM_NormalisationQuantile)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DynamicContrastCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DynamicContrastCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
