// The mean filter at radius 20 on a 24-megapixel image, next to OpenCV's
// blur with the same 41 x 41 window and replicated border on the same buffers,
// and the three-pass gaussian approximation built on it; the library's
// filters on one thread and on all (see BenchThreads.h). Beside them what the
// machine's memory gives on the same 96 MB float planes: a plain copy and a
// read-only sum, on one thread and on all, the floor of a filter that must
// read and write its planes.
#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <random>

#include "BenchThreads.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"
#include "filters/GaussianApprox.h"
#include "filters/StreamedStores.h"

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

// PlainStores: the output stored through the caches on every thread count,
// beside the filter's own choice (streamed past them above eight threads).
template <typename P, bool PlainStores = false>
void BM_BoxFilter(benchmark::State& state) {
    Buffers<P> b;
    if (PlainStores) streamedOutputBytes = SIZE_MAX;
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            boxFilter(b.dst, b.src, kWidth, kHeight, kRadius);
            benchmark::DoNotOptimize(b.dst);
            benchmark::ClobberMemory();
        }
    });
    streamedOutputBytes = lastLevelCacheBytes();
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

// Bytes moved: the copy reads the source and writes the destination (plus,
// unless streamed past the caches as the filters store their full-size
// outputs, the read for ownership of the destination lines, not counted).
template <bool Streamed>
void BM_PlaneCopy(benchmark::State& state) {
    Buffers<float> b;
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 16), [&](const auto& r) {
                if constexpr (Streamed) {
                    streamFloats(b.dst + r.begin(), b.src + r.begin(), static_cast<std::int64_t>(r.size()));
                    endStreamedStores();
                } else {
                    std::copy(b.src + r.begin(), b.src + r.end(), b.dst + r.begin());
                }
            });
            benchmark::DoNotOptimize(b.dst);
            benchmark::ClobberMemory();
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * n * sizeof(float)));
}

void BM_PlaneSum(benchmark::State& state) {
    Buffers<float> b;
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            const float sum = tbb::parallel_reduce(
                tbb::blocked_range<std::size_t>(0, n, 1 << 16), 0.0f,
                [&](const tbb::blocked_range<std::size_t>& r, float s) {
                    // Eight chains, so that the additions keep up with the loads.
                    float lane[8] = {};
                    std::size_t i = r.begin();
                    for (; i + 8 <= r.end(); i += 8)
                        for (int k = 0; k < 8; ++k) lane[k] += b.src[i + k];
                    for (; i < r.end(); ++i) lane[0] += b.src[i];
                    for (float v : lane) s += v;
                    return s;
                },
                [](float x, float y) { return x + y; });
            benchmark::DoNotOptimize(sum);
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n * sizeof(float)));
}

}  // namespace

BENCHMARK(BM_PlaneCopy<false>)
    ->Name("PlaneCopy/float/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneCopy<true>)
    ->Name("PlaneStreamedCopy/float/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneSum)
    ->Name("PlaneSum/float/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BoxFilter<float>)
    ->Name("BoxFilter/float/r20/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BoxFilter<float, true>)
    ->Name("BoxFilterPlainStores/float/r20/24MP")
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
BENCHMARK(BM_BoxFilter<PixelRGBA<float>, true>)
    ->Name("BoxFilterPlainStores/rgba/r20/24MP")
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
