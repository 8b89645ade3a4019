// The line segment detector on a 24-megapixel grey image of bright boxes,
// bars and noise, next to OpenCV's segment detector on the same picture in
// 8 bits.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "analysis/LineSegmentDetector.h"
#include "core/MemoryManager.h"

using namespace vusk;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Built once on first use and then shared, so both detectors see identical pixels, and the fixed
// seed repeats them from run to run.
const std::vector<float>& scene() {
    static const std::vector<float> grey = [] {
        std::vector<float> g(std::size_t(kWidth) * kHeight);
        std::mt19937 gen(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Cells of 300 x 200 pixels are filled on every third diagonal, leaving a dark
                // margin at the left and top. Pixel (100, 100) is in cell sum 0 and is bright;
                // (350, 250) has sum 2 and stays dark.
                const bool box = (x / 300 + y / 200) % 3 == 0 && x % 300 > 40 && y % 200 > 30;
                // Bars are 12 pixels wide along a row and repeat every 500. Each row down shifts
                // them two pixels left, which gives slanted edges beside the boxes' upright and
                // level ones.
                const bool bar = (x + 2 * y) % 500 < 12;
                g[std::size_t(y) * kWidth + x] = (box ? 0.8f : 0.2f) + (bar ? 0.1f : 0.0f) + noise(gen);
            }
        return g;
    }();
    return grey;
}

void BM_DetectLineSegmentsGray(benchmark::State& state) {
    const auto& grey = scene();
    int count = 0;
    for (auto _ : state) {
        // The detector hands back a buffer through this pointer and the caller must return it to
        // MemoryManager. Freeing inside the loop keeps repeated runs from piling up buffers, and
        // its cost is part of the timing.
        float* segments = nullptr;
        count = detectLineSegmentsGray(grey.data(), kWidth, kHeight, &segments, 1.0f);
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(segments));
    }
    state.counters["segments"] = count;
}
BENCHMARK(BM_DetectLineSegmentsGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvLineSegmentDetector(benchmark::State& state) {
    const auto& grey = scene();
    cv::Mat bytes(kHeight, kWidth, CV_8UC1);
    // The conversion to 8 bits is done before the timed loop, so only detection is measured. Noise
    // that goes past the range is clamped.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bytes.at<unsigned char>(y, x) =
                cv::saturate_cast<unsigned char>(grey[std::size_t(y) * kWidth + x] * 255.0f);
    // The same scale, sigma, quantisation and 11.25-degree tolerance as the entry point.
    auto detector = cv::createLineSegmentDetector(cv::LSD_REFINE_STD, 0.8, 0.6, 2.0, 11.25, 0.0, 0.7, 1024);
    std::vector<cv::Vec4f> lines;
    for (auto _ : state) {
        lines.clear();
        detector->detect(bytes, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    // This is the count from the last run only, since the list is cleared before each detection.
    state.counters["segments"] = double(lines.size());
}
BENCHMARK(BM_OpenCvLineSegmentDetector)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
