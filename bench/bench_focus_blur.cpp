// The elliptical focus blur at "Amount" 100 (a largest radius of 15 pixels)
// on a 24-megapixel picture, with the disk and the Gaussian kernel, and next
// to it OpenCV's 2-D filter with the 31 x 31 disk of radius 15 over the whole
// picture (one fixed kernel, where ours picks a radius per pixel and keeps
// the focus area sharp).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/blur/FocusBlurDevEffect.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

void runFocusBlur(benchmark::State& state, float blurType) {
    auto input = bench::makeSmoothLinearPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    FocusBlurDevEffect effect;
    findParameter(effect.parameters(), "Amount")->setValue(100.0f);
    findParameter(effect.parameters(), "Blur Type")->setValue(blurType);
    EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
    for (auto _ : state) {
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_FocusBlurDisk(benchmark::State& state) { runFocusBlur(state, 10.0f); }
void BM_FocusBlurGaussian(benchmark::State& state) { runFocusBlur(state, 0.0f); }

void BM_CvFilter2DDisk15(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    const std::vector<float> weights = focusBlurKernel(15, true);
    const cv::Mat kernel(31, 31, CV_32F, const_cast<float*>(weights.data()));
    cv::Mat out;
    for (auto _ : state) {
        cv::filter2D(image, out, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_FocusBlurDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FocusBlurGaussian)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvFilter2DDisk15)->Unit(benchmark::kMillisecond)->UseRealTime();
