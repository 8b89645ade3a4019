// make_HDR on three 24-megapixel frames with alignment and deghosting, each
// phase timed from the progress reports.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "hdr/MakeHDR.h"
#include "reader/ImageReader.h"

namespace {

using namespace vusk;
namespace fs = std::filesystem;

// Builds three synthetic frames once, then times make_HDR on their paths and splits the run by
// phase. The callback charges the time since the previous report to the phase that was running, so
// the map sums over the iterations and becomes per-run counters at the end. The frame files are
// written before the timed loop starts.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Three exposures of a textured scene, the outer two shifted a few pixels,
// written once as 16-bit TIFF files.
std::vector<std::string> bracketFiles() {
    static std::vector<std::string> paths;
    // A non-empty list means the frames were already written by this process, so a repeated call
    // returns the same paths.
    if (!paths.empty()) return paths;
    const fs::path dir = fs::temp_directory_path() / "vusk_bench_make_hdr";
    fs::create_directories(dir);
    const int shifts[3] = {-3, 0, 4};
    const float stops[3] = {-2.0f, 0.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{kWidth, kHeight}, SRGB);
        const float k = std::exp2(stops[i]);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The shift moves the sampling point, so the picture moves the other way: -3 puts
                // the scene 3 pixels right and 3 up.
                const float u = static_cast<float>(x + shifts[i]), v = static_cast<float>(y - shifts[i]);
                const float l = 0.2f + 0.15f * std::sin(u * 0.004f) * std::cos(v * 0.005f) +
                                0.1f * std::sin(u * 0.09f + v * 0.05f) * std::sin(v * 0.07f);
                // The lower clamp matters because l can reach -0.05, and pow of a negative base
                // with this exponent is NaN. With k = 4, anything above l = 0.25 clips to white.
                const float e = std::pow(std::min(std::max(l, 0.0f) * k, 1.0f), 1.0f / 2.2f);
                image->at(x, y) = {e, 0.9f * e, 0.8f * e};
            }
        const fs::path path = dir / ("frame" + std::to_string(i) + ".tif");
        ImageReader::writeHDRImage(image, path.string());
        paths.push_back(path.string());
    }
    return paths;
}

void BM_MakeHDRAlignedDeghosted(benchmark::State& state) {
    const std::vector<std::string> paths = bracketFiles();
    HDRSettings settings;
    settings.align = true;
    settings.deghost = true;
    settings.refIdx = 1;
    settings.deghostAmount = 2;
    std::map<std::string, double> phaseSeconds;
    for (auto _ : state) {
        auto last = std::chrono::steady_clock::now();
        std::string current = "LOADING";
        const HDRResult result = make_HDR(paths, settings, {0, 0}, [&](HDRMergingPhaseName phase) {
            const auto now = std::chrono::steady_clock::now();
            phaseSeconds[current] += std::chrono::duration<double>(now - last).count();
            current = hdrMergingPhaseText(phase);
            last = now;
        });
        // No report closes the last phase, so its time is added here. Renaming it keeps this tail
        // apart from a MERGING interval that a later report closed.
        phaseSeconds[current == "MERGING" ? "MERGING and finishing" : current] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
        benchmark::DoNotOptimize(result.first.get());
    }
    for (const auto& [phase, seconds] : phaseSeconds)
        state.counters[phase] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MakeHDRAlignedDeghosted)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
