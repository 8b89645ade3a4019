// The edge mask and the smooth-area detection on 24 megapixels, next to the
// nearest OpenCV passes: gaussian blur, Scharr gradients and magnitude for
// the mask; 8-connected component labelling of a thresholded plane (one
// flood of the whole image, a lower bound) for the smooth areas.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "analysis/SmoothAreas.h"
#include "core/Types.h"
#include "filters/EdgeMask.h"

using namespace vusk;

namespace {

// 24 million pixels: a plane of single floats is 96 MB, and the four-float pixel buffers of the
// smooth-area bench are 384 MB each.
constexpr int kWidth = 6000, kHeight = 4000;

// Flat sky above a noisy ground with flat boxes in it.
const std::vector<float>& scene() {
    // Made on the first call and then shared by the four benches, so they all measure the same
    // picture; each calls scene() before its timed loop. The fixed seed repeats the noise from run
    // to run.
    static const std::vector<float> grey = [] {
        std::vector<float> g(std::size_t(kWidth) * kHeight);
        std::mt19937 gen(11);
        std::normal_distribution<float> noise(0.0f, 0.03f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Integer division puts the horizon at row 1333. The sky climbs by 0.00002 a row,
                // from 0.7 to about 0.727.
                const bool sky = y < kHeight / 3;
                // Cells of 400 x 300 pixels, every fourth one along a row or column being a box: x
                // = 1200, y = 1500 gives 3 + 5 = 8, a box, while x = 0, y = 1500 gives 5, plain
                // ground. The sky test comes first below, so no box shows above the horizon.
                const bool box = (x / 400 + y / 300) % 4 == 0;
                g[std::size_t(y) * kWidth + x] = sky ? 0.7f + 0.00002f * float(y) : box ? 0.4f : 0.3f + noise(gen);
            }
        return g;
    }();
    return grey;
}

void BM_BuildEdgeMask(benchmark::State& state) {
    const auto& src = scene();
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        buildEdgeMask(src.data(), dst.data(), kWidth, kHeight, 0.245f);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_BuildEdgeMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvBlurScharrMagnitude(benchmark::State& state) {
    // The Mat borrows the shared scene without copying it, and its constructor wants a non-const
    // pointer. The passes must therefore only read src.
    const cv::Mat src(kHeight, kWidth, CV_32FC1, const_cast<float*>(scene().data()));
    cv::Mat blurred, gx, gy, magnitude;
    for (auto _ : state) {
        // The result Mats live outside the loop, so OpenCV allocates them in the first round and
        // reuses them afterwards.
        cv::GaussianBlur(src, blurred, cv::Size(11, 11), 1.30065, 1.30065, cv::BORDER_REPLICATE);
        cv::Scharr(blurred, gx, CV_32F, 1, 0, 1.0 / 9, 0.0, cv::BORDER_REPLICATE);
        cv::Scharr(blurred, gy, CV_32F, 0, 1, 1.0 / 9, 0.0, cv::BORDER_REPLICATE);
        cv::magnitude(gx, gy, magnitude);
        benchmark::DoNotOptimize(magnitude.data);
    }
}
BENCHMARK(BM_OpenCvBlurScharrMagnitude)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectSmoothAreas(benchmark::State& state) {
    const auto& grey = scene();
    std::vector<PixelARGB<float>> src(grey.size()), dst(grey.size());
    // The same grey goes into the last three members, the first staying at 1. This conversion is
    // done once, ahead of the timing.
    for (std::size_t i = 0; i < grey.size(); ++i) src[i] = {1.0f, grey[i], grey[i], grey[i]};
    for (auto _ : state) {
        detectSmoothAreas(src.data(), dst.data(), kWidth, kHeight, 0.001f, 2000, 2000);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_DetectSmoothAreas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvConnectedComponents(benchmark::State& state) {
    const cv::Mat grey(kHeight, kWidth, CV_32FC1, const_cast<float*>(scene().data()));
    cv::Mat binary, labels;
    // Sky (0.7 and up) and boxes (0.4) turn white. Ground at 0.3 passes only where its noise
    // exceeds 0.05, about one pixel in twenty, which scatters many small components over it.
    cv::threshold(grey, binary, 0.35, 255.0, cv::THRESH_BINARY);
    // The threshold keeps the float type, but connectedComponents takes 8-bit input.
    binary.convertTo(binary, CV_8U);
    int count = 0;
    for (auto _ : state) {
        count = cv::connectedComponents(binary, labels, 8, CV_32S);
        benchmark::DoNotOptimize(labels.data);
    }
    // OpenCV's count includes the background label 0.
    state.counters["components"] = count;
}
BENCHMARK(BM_OpenCvConnectedComponents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
