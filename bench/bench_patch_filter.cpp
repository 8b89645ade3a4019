// The cross-scale patch filter on a 24-megapixel four-float picture: all
// three colour channels, and the chroma planes at half size. The peer is
// OpenCV's non-local means on the same picture in 8 bits, colour form (patch
// 7, search window 21), a filter of the same family.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/CrossScalePatchFilter.h"

using namespace vusk;

namespace {

// Times two patch filter calls and OpenCV's colour non-local means on one noisy synthetic scene.
// The scene is built once and only read; each benchmark writes to its own output.
constexpr int kWidth = 6000, kHeight = 4000;

const std::vector<float>& scene() {
    static const std::vector<float> px = [] {
        // Four floats per pixel make 96,000,000 values, or 384 MB, and the patch filter benchmarks
        // each allocate a destination of the same size.
        std::vector<float> p(std::size_t(kWidth) * kHeight * 4);
        std::mt19937 gen(5);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float* q = p.data() + (std::size_t(y) * kWidth + x) * 4;
                const float v = 0.5f + 0.3f * std::sin(0.01f * x) * std::cos(0.013f * y);
                // The first float is a constant 1 and the colours follow at 1 to 3. Before noise,
                // v stays within 0.2 to 0.8, so the picture has no clipped areas.
                q[0] = 1.0f;
                q[1] = v + noise(gen);
                q[2] = 0.8f * v + noise(gen);
                q[3] = 1.0f - v + noise(gen);
            }
        return p;
    }();
    return px;
}

void BM_FpbdRgb(benchmark::State& state) {
    const auto& src = scene();
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        fpbdRgb(src.data(), dst.data(), kWidth, kHeight, 0.75f, 1.0f);
        benchmark::DoNotOptimize(dst.data());
    }
}
// With a single iteration the reported time is one run, not an average.
BENCHMARK(BM_FpbdRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FpbdChroma(benchmark::State& state) {
    const auto& src = scene();
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        fpbdChroma(src.data(), dst.data(), kWidth, kHeight, 0.75f, 1.0f, 1.0f, 0.5f);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_FpbdChroma)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OpenCvFastNlMeansColored(benchmark::State& state) {
    const auto& src = scene();
    cv::Mat bytes(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float* q = src.data() + (std::size_t(y) * kWidth + x) * 4;
            // OpenCV expects blue, green, red, hence the reversed order. saturate_cast rounds and
            // clamps, so 0.8 becomes 204 and noise cannot wrap a byte around. The conversion stays
            // outside the timed loop.
            bytes.at<cv::Vec3b>(y, x) = {cv::saturate_cast<unsigned char>(q[3] * 255.0f),
                                         cv::saturate_cast<unsigned char>(q[2] * 255.0f),
                                         cv::saturate_cast<unsigned char>(q[1] * 255.0f)};
        }
    // The output starts empty, so its allocation by OpenCV falls inside the single timed run.
    cv::Mat out;
    for (auto _ : state) {
        cv::fastNlMeansDenoisingColored(bytes, out, 3.0f, 3.0f, 7, 21);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvFastNlMeansColored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
