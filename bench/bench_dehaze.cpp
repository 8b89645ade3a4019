// The dehaze effect on a 24-megapixel picture at its default settings (the
// airlight estimated, the map smoothed by the fast guided filter), and next to
// it a dark-channel dehaze put together from OpenCV operations on the same
// pixels: per-pixel channel minimum, 15 x 15 erosion, transmission, a
// full-resolution guided filter of radius 60 made of box filters, and the
// scene solve.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/detail/DehazeEffect.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

void BM_DehazeEffect(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    DehazeEffect effect;
    findParameter(effect.parameters(), "Amount")->setValue(70.0f);
    EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
    for (auto _ : state) {
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// He's guided filter at full resolution from box means.
cv::Mat guided(const cv::Mat& guide, const cv::Mat& src, int radius, double eps) {
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    cv::Mat meanI, meanP, corrIP, corrII;
    cv::boxFilter(guide, meanI, CV_32F, window);
    cv::boxFilter(src, meanP, CV_32F, window);
    cv::boxFilter(guide.mul(src), corrIP, CV_32F, window);
    cv::boxFilter(guide.mul(guide), corrII, CV_32F, window);
    const cv::Mat varI = corrII - meanI.mul(meanI);
    const cv::Mat covIP = corrIP - meanI.mul(meanP);
    const cv::Mat a = covIP / (varI + eps);
    const cv::Mat b = meanP - a.mul(meanI);
    cv::Mat meanA, meanB;
    cv::boxFilter(a, meanA, CV_32F, window);
    cv::boxFilter(b, meanB, CV_32F, window);
    return meanA.mul(guide) + meanB;
}

void BM_CvDarkChannelDehaze(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    const cv::Scalar airlight(0.9, 0.85, 0.5);
    cv::Mat out;
    for (auto _ : state) {
        std::vector<cv::Mat> planes;
        cv::split(image, planes);
        cv::Mat dark = cv::min(cv::min(planes[0], planes[1]), planes[2]);
        cv::erode(dark, dark, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
        cv::Mat transmission = 1.0 - 0.95 * dark / 0.9;
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
        transmission = guided(grey, transmission, 60, 1e-3);
        cv::max(transmission, 0.1, transmission);
        for (int c = 0; c < 3; ++c) planes[c] = (planes[c] - airlight[c]) / transmission + airlight[c];
        cv::merge(planes, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_DehazeEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvDarkChannelDehaze)->Unit(benchmark::kMillisecond)->UseRealTime();
