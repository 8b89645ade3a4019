// The denoising demosaic paths on a 24-megapixel mosaic (6000 x 4000), the
// luma denoise on and off, beside the plain demosaics they build on.
#include <benchmark/benchmark.h>

#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "BenchThreads.h"
#include "io/ImageMetadata.h"
#include "raw/DenoiseDemosaic.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"

using namespace vusk;

namespace {

constexpr int kW = 6000, kH = 4000;

// Colour index of each photosite in one 6 x 6 tile of the X-Trans mosaic. Index 1 fills 20 of the
// 36 cells, 0 and 2 fill 8 each, so 1 is green.
const char kXTrans[6][6] = {{1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
                            {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1}};

const std::vector<float>& noisyMosaic() {
    // Filled on the first call and shared by every benchmark below. They fetch it before their
    // timed loop, so the fill is not measured.
    static const std::vector<float> plane = [] {
        std::vector<float> p(static_cast<std::size_t>(kW) * kH);
        // A fixed seed keeps the noise the same from one run to the next, provided the samples are
        // drawn in this serial order.
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        // The ramp climbs from 0.2 at the top left to almost 0.6 at the bottom right; x = 3000, y
        // = 2000 gives 0.2 + 0.15 + 0.05 = 0.4 before noise.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                p[static_cast<std::size_t>(y) * kW + x] =
                    0.2f + 0.3f * float(x) / kW + 0.1f * float(y) / kH + noise(rng);
        return p;
    }();
    return plane;
}

// The paths print their noise level; keep it out of the figures.
struct QuietStdout {
    std::ostringstream sink;
    // Must stay declared after sink: members are initialised in declaration order, and this one
    // hands sink's buffer to std::cout.
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    // Runs before sink is destroyed, so std::cout is not left pointing at a dead buffer.
    ~QuietStdout() { std::cout.rdbuf(saved); }
};

void BM_BayerDenoiseDemosaic24MP(benchmark::State& state) {
    const std::vector<float>& raw = noisyMosaic();
    std::vector<PixelRGB<float>> out(raw.size());
    // Lives until the function returns, so it covers the whole loop, yet std::cout is back before
    // the benchmark's own result line is printed.
    QuietStdout quiet;
    for (auto _ : state) {
        CFABayerDenoiseAndInterpolate(raw.data(), out.data(), kW, kH, 0, 0, 2.0f, nullptr, nullptr, state.range(0) != 0,
                                      nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_XTransDenoiseDemosaic24MP(benchmark::State& state) {
    const std::vector<float>& raw = noisyMosaic();
    std::vector<PixelRGB<float>> out(raw.size());
    const SarvikExifData exif;
    for (auto _ : state) {
        CFAXTransDenoiseAndInterpolate(raw.data(), out.data(), kW, kH, kXTrans, 2.0f, nullptr, state.range(0) != 0,
                                       nullptr, exif);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_GreenEquilibrate24MP(benchmark::State& state) {
    const std::vector<float>& raw = noisyMosaic();
    std::vector<PixelRGB<float>> out(raw.size());
    for (auto _ : state) {
        greenEquilibrate(raw.data(), out.data(), kW, kH, 0, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_InterpolateXTrans24MP(benchmark::State& state) {
    const std::vector<float>& raw = noisyMosaic();
    std::vector<PixelRGB<float>> out(raw.size());
    for (auto _ : state) {
        interpolateXTrans(raw.data(), out.data(), kW, kH, kXTrans, 3);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

// Two cases, luma:0 and luma:1, read back through state.range(0). Real time is used because the
// default CPU time covers the calling thread only and would miss work done on others.
BENCHMARK(BM_BayerDenoiseDemosaic24MP)->ArgName("luma")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XTransDenoiseDemosaic24MP)->ArgName("luma")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GreenEquilibrate24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterpolateXTrans24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
