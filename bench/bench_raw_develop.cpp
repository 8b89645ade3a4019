// The raw road on a 24-megapixel Bayer DNG written from a smooth picture:
// the green-equilibrating demosaic alone, the full-resolution extraction
// (developInto) and the develop pipeline after it, each beside LibRaw's own
// processing of the same file (unpack and dcraw_process with its default
// interpolation), the line to beat.
#include <benchmark/benchmark.h>

#include <libraw/libraw.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "raw/GreenEquilibrate.h"
#include "raw/RawImageDevelop.h"
#include "raw/RawImageLibRaw.h"
// The tests' DNG writer, so the bench and the tests write the same files.
#include "../tests/common/DngWriter.cpp"

namespace {

using vusk::bench::kHeight;
using vusk::bench::kWidth;

// Written once per run, removed at exit.
const std::string& benchDng() {
    static const std::string path = [] {
        const auto picture = vusk::bench::makeSmoothLinearPicture();
        const std::string p = "/tmp/vusk_bench_raw_develop.dng";
        vusk::test::writeDng(p, *picture, {});
        std::atexit([] { std::remove("/tmp/vusk_bench_raw_develop.dng"); });
        return p;
    }();
    return path;
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_GreenEquilibrate(benchmark::State& state) {
    std::vector<float> plane(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % 1201) / 1300.0f;
    std::vector<vusk::PixelRGB<float>> out(plane.size());
    for (auto _ : state) vusk::greenEquilibrate(plane.data(), out.data(), kWidth, kHeight, 0, 0, nullptr);
    report(state);
}

void BM_RawOpen(benchmark::State& state) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        vusk::RawImageLibRaw raw(nullptr);
        raw.open(path, false, true);
        benchmark::DoNotOptimize(raw.rawData);
    }
    report(state);
}

void BM_DevelopInto(benchmark::State& state) {
    vusk::RawImageLibRaw raw(nullptr);
    raw.open(benchDng(), false, true);
    auto target = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    for (auto _ : state) raw.developInto({0, 0, kWidth, kHeight}, target.get(), false, false, false, nullptr);
    report(state);
}

void BM_DevelopIntoAndDevelop(benchmark::State& state) {
    vusk::RawImageLibRaw raw(nullptr);
    raw.open(benchDng(), false, true);
    auto linear = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    auto developed = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    for (auto _ : state) {
        raw.developInto({0, 0, kWidth, kHeight}, linear.get(), false, false, false, nullptr);
        vusk::RawImageDevelop develop;
        develop.develop(linear, developed, linear, raw.metadata.cameraRecord, 1.0f, {}, false);
    }
    report(state);
}

// LibRaw's own road: unpack, then dcraw_process with its defaults (AHD
// interpolation, camera white balance, sRGB output), 16 bits linear.
void BM_LibRawUnpackAndDcrawProcess(benchmark::State& state) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        auto raw = std::make_unique<LibRaw>(0);
        raw->open_file(path.c_str());
        raw->unpack();
        raw->imgdata.params.output_bps = 16;
        raw->imgdata.params.use_camera_wb = 1;
        raw->dcraw_process();
        benchmark::DoNotOptimize(raw->imgdata.image);
    }
    report(state);
}

void BM_LibRawDcrawProcessOnly(benchmark::State& state) {
    const std::string& path = benchDng();
    for (auto _ : state) {
        state.PauseTiming();
        auto raw = std::make_unique<LibRaw>(0);
        raw->open_file(path.c_str());
        raw->unpack();
        raw->imgdata.params.output_bps = 16;
        raw->imgdata.params.use_camera_wb = 1;
        state.ResumeTiming();
        raw->dcraw_process();
        benchmark::DoNotOptimize(raw->imgdata.image);
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_GreenEquilibrate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopInto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopIntoAndDevelop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRawUnpackAndDcrawProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRawDcrawProcessOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
