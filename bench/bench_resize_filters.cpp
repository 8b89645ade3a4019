// The toolkit's resizers on the sizes the fast guided filter uses (a
// 24-megapixel image to a quarter of each side by area average, and back up
// bilinearly), each beside cv::resize with the matching interpolation
// (INTER_AREA, INTER_LINEAR) on the same buffers and thread count. The
// toolkit's bilinear aligns corners where OpenCV aligns pixel centres: the
// same work per pixel, slightly different samples.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

#include "BenchThreads.h"
#include "filters/FilterBuffers.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"

using namespace vusk;

namespace {

// Each benchmark builds its own pair of buffers, one large and one small, filled with random
// floats, and resizes from one into the other in the timed loop. The toolkit's functions take the
// raw pointers, while OpenCV gets matrix headers over the same kind of buffers. One macro
// registers the four cases for a pixel type, so the runs of both libraries stay paired by name.
constexpr int kWidth = 6000, kHeight = 4000, kSmallWidth = 1500, kSmallHeight = 1000;

template <typename P>
struct Buffers {
    // Both sizes count pixels, not floats: kLarge is 24,000,000, which for a three-channel type
    // means 72,000,000 floats to fill.
    static constexpr std::size_t kLarge = static_cast<std::size_t>(kWidth) * kHeight;
    static constexpr std::size_t kSmall = static_cast<std::size_t>(kSmallWidth) * kSmallHeight;
    FilterBuffer<P> large{kLarge};
    FilterBuffer<P> small{kSmall};
    // The fixed seed gives the same samples in each run, so the compared resizers read equal input
    // for a given pixel type. Filling the destination as well means its memory has been written to
    // before timing starts.
    Buffers() {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (std::size_t i = 0; i < kLarge * FilterChannels<P>::count; ++i) large.floats()[i] = dist(gen);
        for (std::size_t i = 0; i < kSmall * FilterChannels<P>::count; ++i) small.floats()[i] = dist(gen);
    }
    // The matrix is a header over the buffer and neither copies nor owns it, so it must not
    // outlive this object.
    cv::Mat largeMat() const { return cv::Mat(kHeight, kWidth, CV_32FC(FilterChannels<P>::count), large.get()); }
    cv::Mat smallMat() const {
        return cv::Mat(kSmallHeight, kSmallWidth, CV_32FC(FilterChannels<P>::count), small.get());
    }
};

template <typename P>
void BM_ResizeAreaDown(benchmark::State& state) {
    Buffers<P> b;
    for (auto _ : state) {
        resizeArea(b.large.get(), b.small.get(), kWidth, kHeight, kSmallWidth, kSmallHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Buffers<P>::kLarge));
}

template <typename P>
void BM_ResizeBilinearUp(benchmark::State& state) {
    Buffers<P> b;
    for (auto _ : state) {
        resizeBilinear(b.small.get(), b.large.get(), kSmallWidth, kSmallHeight, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Buffers<P>::kLarge));
}

template <typename P>
void BM_CvResize(benchmark::State& state) {
    Buffers<P> b;
    // This setting holds for the whole process, not just for this benchmark.
    cv::setNumThreads(bench::benchThreads());
    // Any argument other than INTER_AREA takes the enlarging branch.
    const bool down = state.range(0) == cv::INTER_AREA;
    cv::Mat large = b.largeMat();
    cv::Mat small = b.smallMat();
    for (auto _ : state) {
        // The destination already has the requested size and type, so OpenCV writes into the
        // existing buffer and no allocation enters the timing.
        if (down)
            cv::resize(large, small, small.size(), 0, 0, cv::INTER_AREA);
        else
            cv::resize(small, large, large.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
    // The large image is counted in both directions, so shrinking and enlarging report their rates
    // on the same base.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Buffers<P>::kLarge));
}

}  // namespace

// The name must be a string literal, because it is joined to its neighbours by literal
// concatenation. A type with a comma in it would be split into two macro arguments.
#define VUSK_RESIZE_BENCHES(P, name) \
    BENCHMARK(BM_ResizeAreaDown<P>) \
        ->Name("ResizeArea/" name "/24MP-to-quarter") \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime(); \
    BENCHMARK(BM_CvResize<P>) \
        ->Name("CvResizeArea/" name "/24MP-to-quarter") \
        ->Arg(cv::INTER_AREA) \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime(); \
    BENCHMARK(BM_ResizeBilinearUp<P>) \
        ->Name("ResizeBilinear/" name "/quarter-to-24MP") \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime(); \
    BENCHMARK(BM_CvResize<P>) \
        ->Name("CvResizeLinear/" name "/quarter-to-24MP") \
        ->Arg(cv::INTER_LINEAR) \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime();

VUSK_RESIZE_BENCHES(float, "float")
VUSK_RESIZE_BENCHES(PixelRGB<float>, "rgb")
VUSK_RESIZE_BENCHES(PixelRGBA<float>, "rgba")
