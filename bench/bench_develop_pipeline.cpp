// The raw develop pipeline on a 24-megapixel camera image with a two-illuminant
// profile carrying hue/saturation maps and a look table of the sizes real
// cameras ship (90 x 30 and 36 x 8 x 16): without local stages, with highlights
// and shadows from cold (caching off, as every one-shot caller runs it), and
// cached (the develop effect moving a slider: stage maps and cubes reused).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "profiles/DngCameraProfile.h"
#include "raw/RawImageDevelop.h"

namespace {

using vusk::bench::kHeight;
using vusk::bench::kWidth;
using Image = vusk::_ImageData<vusk::PixelRGB<float>>;

// Fills a DNG profile by hand, converts it to the form DCPData holds and wraps that in metadata.
// All three benchmarks call it, so their times differ by settings and caching and not by profile.
vusk::SarvikExifData cameraMetadata() {
    vusk::DngCameraProfile d;
    // EXIF light source codes: 17 is standard light A and 21 is D65. The two colour matrices
    // differ, while the forward matrix and the hue/saturation data are shared by both illuminants.
    d.calibrationIlluminant1 = 17;
    d.calibrationIlluminant2 = 21;
    d.colorMatrix1 = vusk::dng_matrix::fromRows3({0.8, -0.2, -0.05, -0.45, 1.25, 0.2, -0.1, 0.25, 0.65});
    d.colorMatrix2 = vusk::dng_matrix::fromRows3({0.7, -0.15, -0.08, -0.5, 1.3, 0.22, -0.12, 0.2, 0.75});
    d.forwardMatrix1 = d.forwardMatrix2 =
        vusk::dng_matrix::fromRows3({0.7, 0.15, 0.1, 0.28, 0.8, -0.08, 0.03, -0.15, 0.95});
    // Each entry is three floats: hue shift in degrees, saturation scale and value scale. The
    // shifts cycle through -3 to 3 and the scales through 1.00 to 1.04, so the table is not an
    // identity. Entry 9, for example, gets 9 % 7 - 3 = -1 and 1 + 0.01 * (9 % 5) = 1.04.
    const auto table = [](std::uint32_t h, std::uint32_t s, std::uint32_t v) {
        std::vector<float> data;
        for (std::uint32_t i = 0; i < h * s * v; ++i) {
            data.push_back(static_cast<float>(i % 7) - 3.0f);
            data.push_back(1.0f + 0.01f * static_cast<float>(i % 5));
            data.push_back(1.0f);
        }
        return data;
    };
    // The divisions must match the arguments given to table(), since they describe the layout of
    // the flat data: 90 * 30 * 1 = 2700 entries, or 8100 floats. The look table below has 36 * 8 *
    // 16 = 4608 entries, or 13824 floats.
    d.hueSatDivisions[0] = 90, d.hueSatDivisions[1] = 30, d.hueSatDivisions[2] = 1;
    d.hueSatData1 = d.hueSatData2 = table(90, 30, 1);
    d.lookTableDivisions[0] = 36, d.lookTableDivisions[1] = 8, d.lookTableDivisions[2] = 16;
    d.lookTableData = table(36, 8, 16);
    d.lookTableEncoding = 1;
    auto profile = std::make_shared<vusk::DCPData::profile_t>();
    vusk::DCPData::profileFromDngCameraProfile(*profile, d);
    vusk::SarvikExifData m;
    m.dcp = std::make_shared<vusk::DCPData>(profile);
    return m;
}

void report(benchmark::State& state) {
    // Counts pixels as items, so the reported rate is pixels per second. The cast keeps the
    // product in 64 bits.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_DevelopNoLocalStages(benchmark::State& state) {
    const auto source = vusk::bench::makeRampImage();
    auto target = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const auto metadata = cameraMetadata();
    for (auto _ : state) {
        // A new object per iteration with its settings untouched, so nothing held in the object
        // carries over from the run before.
        vusk::RawImageDevelop develop;
        develop.develop(source, target, source, metadata, 1.0f, {}, false);
    }
    report(state);
}
BENCHMARK(BM_DevelopNoLocalStages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevelopHighlightsShadowsCold(benchmark::State& state) {
    const auto source = vusk::bench::makeRampImage();
    auto target = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const auto metadata = cameraMetadata();
    for (auto _ : state) {
        vusk::RawImageDevelop develop;
        // Non-zero amounts bring in the local stages that the benchmark above leaves out; the rest
        // of the call is the same, so the difference in time is their cost.
        develop.settings.highlights = -0.6f;
        develop.settings.shadows = 0.5f;
        develop.develop(source, target, source, metadata, 1.0f, {}, false);
    }
    report(state);
}
BENCHMARK(BM_DevelopHighlightsShadowsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevelopHighlightsShadowsCached(benchmark::State& state) {
    const auto source = vusk::bench::makeRampImage();
    auto target = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const auto metadata = cameraMetadata();
    vusk::RawImageDevelop develop;
    develop.settings.highlights = -0.6f;
    develop.settings.shadows = 0.5f;
    // An untimed run with caching on, so that the first timed iteration already finds the maps and
    // cubes built.
    develop.develop(source, target, source, metadata, 1.0f, {}, true);
    // Starts at 0.5, which is not above the threshold, so the amounts run 0.6, 0.4, 0.6 and so on.
    // No two successive runs, the warm-up included, use the same shadows value.
    float amount = 0.5f;
    for (auto _ : state) {
        // A slider move: other amounts, same key.
        amount = amount > 0.5f ? 0.4f : 0.6f;
        develop.settings.shadows = amount;
        develop.develop(source, target, source, metadata, 1.0f, {}, true);
    }
    report(state);
}
BENCHMARK(BM_DevelopHighlightsShadowsCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
