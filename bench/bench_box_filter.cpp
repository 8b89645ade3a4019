// The mean filter at radius 20 on a 24-megapixel image, next to OpenCV's
// blur with the same 41 x 41 window and replicated border on the same buffers,
// and the three-pass gaussian approximation built on it; the library's
// filters on one thread and on all (see BenchThreads.h).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>

#include "BenchThreads.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"
#include "filters/GaussianApprox.h"

using namespace vusk;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kRadius = 20, kGaussianRadius = 50;

template <typename P>
struct Buffers {
    P* src = allocateFilterBuffer<P>(static_cast<std::size_t>(kWidth) * kHeight);
    P* dst = allocateFilterBuffer<P>(static_cast<std::size_t>(kWidth) * kHeight);
    Buffers() {
        std::mt19937 gen(24);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        float* f = channelsOf(src);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight * FilterChannels<P>::count; ++i)
            f[i] = dist(gen);
        // Touched once here, so that no timed run pays the first page faults.
        std::fill_n(channelsOf(dst), static_cast<std::size_t>(kWidth) * kHeight * FilterChannels<P>::count, 0.0f);
    }
    ~Buffers() {
        freeFilterBuffer(src);
        freeFilterBuffer(dst);
    }
    int cvType() const { return CV_32FC(FilterChannels<P>::count); }
};

template <typename P>
void BM_BoxFilter(benchmark::State& state) {
    Buffers<P> b;
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            boxFilter(b.dst, b.src, kWidth, kHeight, kRadius);
            benchmark::DoNotOptimize(b.dst);
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <typename P>
void BM_CvBlur(benchmark::State& state) {
    Buffers<P> b;
    cv::setNumThreads(bench::benchThreads());
    cv::Mat src(kHeight, kWidth, b.cvType(), b.src);
    cv::Mat dst(kHeight, kWidth, b.cvType(), b.dst);
    const int k = 2 * kRadius + 1;
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(b.dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <typename P>
void BM_GaussianApprox(benchmark::State& state) {
    Buffers<P> b;
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            gaussianApproxBlur(b.dst, b.src, kWidth, kHeight, kGaussianRadius);
            benchmark::DoNotOptimize(b.dst);
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_BoxFilter<float>)
    ->Name("BoxFilter/float/r20/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CvBlur<float>)->Name("CvBlur/float/r20/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxFilter<PixelRGB<float>>)
    ->Name("BoxFilter/rgb/r20/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CvBlur<PixelRGB<float>>)->Name("CvBlur/rgb/r20/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxFilter<PixelRGBA<float>>)
    ->Name("BoxFilter/rgba/r20/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CvBlur<PixelRGBA<float>>)->Name("CvBlur/rgba/r20/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianApprox<float>)
    ->Name("GaussianApprox/float/r50/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GaussianApprox<PixelRGB<float>>)
    ->Name("GaussianApprox/rgb/r50/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
