// The guided filters on a 24-megapixel image: the fast self-guided form on
// a float plane and on RGB (radius 100, sigma 0.1, the scale of the tone and
// face passes), the fast two-image form on a float plane (the dehaze map
// refinement), and the full-resolution self-guided form on a float plane and on RGB;
// each on one thread and on all (see BenchThreads.h).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>

#include "BenchThreads.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"

using namespace vusk;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr float kRadius = 100.0f, kSigma = 0.1f;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// A smooth gradient with noise, so that windows have some variance.
template <typename P>
struct Image {
    FilterBuffer<P> pixels{kPixels};
    explicit Image(unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        constexpr int N = FilterChannels<P>::count;
        float* f = pixels.floats();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < N; ++c)
                    f[(static_cast<std::size_t>(y) * kWidth + x) * N + c] =
                        0.2f + 0.6f * static_cast<float>(x) / kWidth + noise(gen);
    }
};

template <typename P>
void BM_FastGuided(benchmark::State& state) {
    Image<P> src(1), dst(2);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            fastGuidedFilter(src.pixels.get(), dst.pixels.get(), kWidth, kHeight, kRadius, kSigma);
            benchmark::DoNotOptimize(dst.pixels.get());
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
}

void BM_FastGuidedTwoImage(benchmark::State& state) {
    Image<float> input(1), guide(3), dst(2);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            fastGuidedFilter(input.pixels.get(), guide.pixels.get(), dst.pixels.get(), kWidth, kHeight, kRadius,
                             kSigma);
            benchmark::DoNotOptimize(dst.pixels.get());
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
}

template <typename P>
void BM_FullGuided(benchmark::State& state) {
    Image<P> src(1), dst(2);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            guidedFilter(src.pixels.get(), dst.pixels.get(), kWidth, kHeight, kRadius, kSigma);
            benchmark::DoNotOptimize(dst.pixels.get());
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
}

}  // namespace

BENCHMARK(BM_FastGuided<float>)
    ->Name("FastGuided/float/r100/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FastGuided<PixelRGB<float>>)
    ->Name("FastGuided/rgb/r100/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FastGuidedTwoImage)
    ->Name("FastGuidedTwoImage/float/r100/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FullGuided<float>)
    ->Name("Guided/float/r100/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FullGuided<PixelRGB<float>>)
    ->Name("Guided/rgb/r100/24MP")
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
