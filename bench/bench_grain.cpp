// The grain effect on a 24-megapixel picture at "Amount" 60: with its noise
// map made afresh on every run (a new region each time) and with the map
// cached; the noise map alone; and next to them the same blur, stretch and
// blend put together from OpenCV operations on a ready noise plane. The
// OpenCL runs use whatever device is listed (a processor device admitted)
// and are skipped without one.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "BenchOpenCL.h"
#include "BenchThreads.h"
#include "effects/film/GrainNewEffect.h"
#include "frame/Settings.h"
#include "gpu/CLManagers.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

void runGrain(benchmark::State& state, bool cached, bool openCL = false) {
    if (openCL && !bench::admitOpenCL(state)) return;
    setSetting<bool>(kOpenCLEnableSetting, openCL);
    auto input = bench::makeSmoothLinearPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    GrainNewEffect effect;
    setSetting<bool>(kOpenCLEnableSetting, false);
    findParameter(effect.parameters(), "Amount")->setValue(60.0f);
    int shift = 0;
    for (auto _ : state) {
        // A region one pixel further each time keys a new noise map.
        const _Rect<int> region{cached ? 0 : ++shift % 2, 0, kWidth, kHeight};
        EffectCallContext ctx(input, output, nullptr, region, nullptr, nullptr);
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_GrainNewMap(benchmark::State& state) { runGrain(state, false); }
void BM_GrainCachedMap(benchmark::State& state) { runGrain(state, true); }
void BM_GrainNewMapOpenCL(benchmark::State& state) { runGrain(state, false, true); }
void BM_GrainCachedMapOpenCL(benchmark::State& state) { runGrain(state, true, true); }

// The noise map alone on the cores, one sample per pixel.
void BM_GrainNoiseMap(benchmark::State& state) {
    std::vector<float> map(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        makeGrainMap(map.data(), {kWidth, kHeight}, {kWidth, kHeight}, {0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(map.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// The blur of the noise, its range, a power-curve contrast, a 3 x 3 box of
// the picture and the soft-light blend, with OpenCV on a ready noise plane.
void BM_CvGrainBlend(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    cv::Mat noise(kHeight, kWidth, CV_32F);
    cv::randu(noise, 0.0f, 1.0f);
    const float amount = 0.6f;
    cv::Mat shaped, soft, g3, out;
    for (auto _ : state) {
        cv::GaussianBlur(noise, shaped, cv::Size(0, 0), 1.2);
        double lo = 0, hi = 1;
        cv::minMaxLoc(shaped, &lo, &hi);
        shaped = (shaped - lo) / (hi - lo);
        cv::pow(shaped, 1.6, shaped);
        cv::blur(image, soft, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::merge(std::vector<cv::Mat>{shaped, shaped, shaped}, g3);
        // ((2c) g + (1 - 2g) c^2 - c) amount + c
        out = ((2 * soft).mul(g3) + (1 - 2 * g3).mul(soft.mul(soft)) - soft) * amount + soft;
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_GrainNewMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrainCachedMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrainNewMapOpenCL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrainCachedMapOpenCL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrainNoiseMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvGrainBlend)->Unit(benchmark::kMillisecond)->UseRealTime();
