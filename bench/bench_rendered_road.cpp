// The rendered raw road on a 24-megapixel Bayer DNG written by the tests'
// writer: the system's processing driver (its clean-up step demosaics)
// beside LibRaw's own dcraw_process with AHD, the line to beat; and the RGB
// aberration estimate and reduce on a 24-megapixel picture.
#include <benchmark/benchmark.h>

#include <libraw/libraw.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "profiles/ChromaticAberration.h"
#include "raw/RawProcessor.h"
// The tests' DNG writer, so the bench and the tests write the same files.
#include "../tests/common/DngWriter.cpp"

namespace {

using vusk::bench::kHeight;
using vusk::bench::kWidth;

std::shared_ptr<vusk::ImageDataRGBf> benchPicture() {
    auto picture = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(kWidth, kHeight), vusk::LINEAR_SRGB);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture->at(x, y) = {0.05f + 0.8f * x / kWidth, 0.1f + 0.7f * y / kHeight,
                                 ((x / 64 + y / 64) & 1) ? 0.6f : 0.2f};
    return picture;
}

// Written once per run, removed at exit.
const std::string& benchDng() {
    static const std::string path = [] {
        const std::string p = "/tmp/vusk_bench_rendered_road.dng";
        vusk::test::writeDng(p, *benchPicture(), {});
        std::atexit([] { std::remove("/tmp/vusk_bench_rendered_road.dng"); });
        return p;
    }();
    return path;
}

// VUSK_BENCH_DNG=PATH writes the same DNG to PATH and keeps it, so that whole
// commands can be timed on it (bench/raw_road.sh). VUSK_BENCH_PHOTO=FILE makes
// the camera picture that photo (linearised, at most 6000 columns) instead of
// the ramp, and VUSK_BENCH_XTRANS_DNG=PATH writes it as an X-Trans mosaic too.
[[maybe_unused]] const bool keptDng = [] {
    const char* bayer = std::getenv("VUSK_BENCH_DNG");
    const char* xtrans = std::getenv("VUSK_BENCH_XTRANS_DNG");
    if (!bayer && !xtrans) return false;
    const char* photo = std::getenv("VUSK_BENCH_PHOTO");
    const auto picture = photo ? vusk::test::linearPhoto(photo, kWidth) : benchPicture();
    if (!picture) return false;
    bool written = true;
    if (bayer) written = vusk::test::writeDng(bayer, *picture, {}) && written;
    if (xtrans) {
        vusk::test::DngOptions options;
        options.layout = vusk::test::CfaLayout::XTrans;
        written = vusk::test::writeDng(xtrans, *picture, options) && written;
    }
    return written;
}();

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void renderedParameters(libraw_output_params_t& p) {
    p.output_bps = 16;
    p.no_interpolation = 0;
}

// One unpacked file, processed once per iteration.
template <bool system>
void BM_Process(benchmark::State& state) {
    vusk::RawProcessor raw;
    raw.open_file(benchDng().c_str());
    raw.unpack();
    renderedParameters(raw.imgdata.params);
    for (auto _ : state) {
        const int rc = system ? raw.dcraw_process() : static_cast<LibRaw&>(raw).dcraw_process();
        if (rc != LIBRAW_SUCCESS) state.SkipWithError("processing failed");
        benchmark::DoNotOptimize(raw.imgdata.image);
    }
    report(state);
}
void BM_SystemDcrawProcess(benchmark::State& state) { BM_Process<true>(state); }
void BM_LibRawDcrawProcessAhd(benchmark::State& state) { BM_Process<false>(state); }

void BM_AberrationEstimateRgb(benchmark::State& state) {
    auto picture = benchPicture();
    for (auto _ : state) {
        float r, g, b;
        vusk::chromaticAberrationsEstimate(picture->data(), kWidth, kHeight, r, g, b);
        benchmark::DoNotOptimize(r);
    }
    report(state);
}

void BM_AberrationReduceRgb(benchmark::State& state) {
    auto picture = benchPicture();
    for (auto _ : state) vusk::chromaticAberrationReduce(picture->data(), kWidth, kHeight, 0.001f, 0.0f, -0.001f);
    report(state);
}

}  // namespace

BENCHMARK(BM_SystemDcrawProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRawDcrawProcessAhd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AberrationEstimateRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AberrationReduceRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
