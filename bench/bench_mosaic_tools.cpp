// The mosaic tools on a 24-megapixel Bayer mosaic: the tiled adaptive
// demosaic against the library's own demosaic (green equilibration), and the
// automatic lateral-aberration correction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "BenchThreads.h"
#include "core/ImageProcessingStatus.h"
#include "raw/DemosaicAdaptive.h"
#include "raw/GreenEquilibrate.h"
#include "raw/LateralChromaticAberration.h"

using namespace vusk;

namespace {

// Times three mosaic operations on one shared synthetic plane that is built on first use and then
// kept constant. The demosaic reads it directly, the green equilibration works on a copy scaled
// down by 65535, and the aberration correction gets a fresh copy in each iteration because it
// works in place.
constexpr int kWidth = 6000, kHeight = 4000;
constexpr std::size_t kSites = static_cast<std::size_t>(kWidth) * kHeight;

// Texture at several scales with noise, red sites brighter than blue, on the
// 0..65535 scale; red at (0, 0).
std::vector<float> makeMosaic() {
    std::vector<float> plane(kSites);
    // The fixed seed and the row-by-row draws give the same noise on each run, so timings compare
    // the same data.
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Odd x + y is green; the rest are red on even rows and blue on odd rows. So (0, 0) is
            // red, (1, 0) green and (1, 1) blue.
            const bool green = ((x + y) & 1) != 0;
            const float colour = green ? 1.0f : ((y & 1) == 0 ? 1.2f : 0.7f);
            const float v = 20000.0f + 9000.0f * std::sin(0.013f * x) * std::cos(0.017f * y) +
                            4000.0f * std::sin(0.9f * x + 0.4f * y);
            // Before noise the values run from 0.7 * 7000 = 4900 on blue to 1.2 * 33000 = 39600 on
            // red, which leaves room below 65535 without an upper clamp.
            plane[static_cast<std::size_t>(y) * kWidth + x] = std::max(0.0f, colour * v + noise(gen));
        }
    return plane;
}

const std::vector<float>& mosaic() {
    static const std::vector<float> m = makeMosaic();
    return m;
}

void BM_AdaptiveDemosaic(benchmark::State& state) {
    const std::vector<float>& raw = mosaic();
    std::vector<float> r(kSites), g(kSites), b(kSites);
    for (auto _ : state) {
        demosaicBayerTiledAdaptive(raw.data(), r.data(), g.data(), b.data(), 0, 0, kWidth, kHeight, 0, 0);
        benchmark::DoNotOptimize(g.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSites));
}

void BM_GreenEquilibrate(benchmark::State& state) {
    std::vector<float> linear(mosaic());
    for (float& v : linear) v /= 65535.0f;
    std::vector<PixelRGB<float>> out(kSites);
    auto status = std::make_shared<ImageProcessingStatus>();
    for (auto _ : state) {
        greenEquilibrate(linear.data(), out.data(), kWidth, kHeight, 0, 0, status);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSites));
}

void BM_LateralCAAutomatic(benchmark::State& state) {
    // This must describe the same layout as makeMosaic, with 0 for red, 1 for green and 2 for
    // blue. It takes the row first, while the plane is filled by x and y.
    const FilterColourFn colour = [](int r, int c) { return ((r + c) & 1) ? 1 : ((r & 1) ? 2 : 0); };
    std::vector<float> plane;
    for (auto _ : state) {
        // Each run must start from the uncorrected mosaic, so the copy is made with the clock
        // stopped. If this benchmark runs alone, the first call to mosaic() also builds the plane
        // here, untimed.
        state.PauseTiming();
        plane = mosaic();
        state.ResumeTiming();
        correctLateralCA(true, 0.0, 0.0, 4.0, plane.data(), kWidth, kHeight, colour);
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSites));
}

}  // namespace

BENCHMARK(BM_AdaptiveDemosaic)->Name("AdaptiveDemosaic/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GreenEquilibrate)->Name("GreenEquilibrate/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LateralCAAutomatic)->Name("LateralCA/automatic/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
