// Progressive raw opening of a 24-megapixel Bayer DNG written from a smooth
// picture: the time until the raw image source holds its quarter-size image
// (what the host shows first when the file has no preview) and until it holds
// the full image, beside LibRaw's own half-size and full processing of the
// same file, the lines to beat.
#include <benchmark/benchmark.h>

#include <libraw/libraw.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchImages.h"
#include "raw/ImageSourceRaw.h"
// The tests' DNG writer, so the bench and the tests write the same files.
#include "../tests/common/DngWriter.cpp"

namespace {

// Written once per run, removed at exit.
const std::string& benchDng() {
    static const std::string path = [] {
        const auto picture = vusk::bench::makeSmoothLinearPicture();
        const std::string p = "/tmp/vusk_bench_raw_progressive.dng";
        vusk::test::writeDng(p, *picture, {});
        std::atexit([] { std::remove("/tmp/vusk_bench_raw_progressive.dng"); });
        return p;
    }();
    return path;
}

// Without a preview the constructor returns once the quarter image is there.
void BM_SourceToQuarter(benchmark::State& state) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        auto source =
            std::make_unique<vusk::ImageSourceRaw>(path, vusk::FAST_RAW_OPENING | vusk::THUMBNAIL_FIRST, nullptr);
        benchmark::DoNotOptimize(source->getImageData());
        state.PauseTiming();
        source.reset();  // stops the full stage
        state.ResumeTiming();
    }
}

void BM_SourceToFull(benchmark::State& state) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        vusk::ImageSourceRaw source(path, vusk::FAST_RAW_OPENING | vusk::THUMBNAIL_FIRST, nullptr);
        source.waitForFullRaw();
        benchmark::DoNotOptimize(source.getImageData());
    }
}

void libRawProcess(benchmark::State& state, bool halfSize) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        auto raw = std::make_unique<LibRaw>(0);
        raw->imgdata.params.half_size = halfSize ? 1 : 0;
        if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw cannot read the bench file");
            return;
        }
        raw->dcraw_process();
        benchmark::DoNotOptimize(raw->imgdata.image);
    }
}

void BM_LibRawHalfSize(benchmark::State& state) { libRawProcess(state, true); }
void BM_LibRawFull(benchmark::State& state) { libRawProcess(state, false); }

}  // namespace

BENCHMARK(BM_SourceToQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceToFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRawHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRawFull)->Unit(benchmark::kMillisecond)->UseRealTime();
