// Clipped highlights on a 24-megapixel Bayer mosaic with a large blown sky:
// the clipped-site mask, the full-resolution extraction with and without the
// green repair, and the repair alone; beside them the 7 x 7 median of the
// mask's preview and of a full 8-bit plane, next to OpenCV's medianBlur.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchThreads.h"
#include "filters/ConstantTimeMedian.h"
#include "raw/ClippedGreenReconstruction.h"
#include "raw/RawImageData.h"

using namespace vusk;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// RGGB mosaic of a dome of light whose top third is past the white level in
// green (the white balance of a daylight camera: red and blue at half and 0.6).
std::unique_ptr<RawImageDataCFABayer> blownSkyMosaic() {
    // The fixed seed below makes the same mosaic in every run.
    auto data = std::make_unique<RawImageDataCFABayer>(kWidth, kHeight, _Rect<int>(), 0, 0, nullptr);
    std::mt19937 gen(29);
    std::normal_distribution<float> noise(0.0f, 0.004f);
    // Indexed by the site's colour: 0 red, 1 green, 2 blue.
    const float response[3] = {0.5f, 1.0f, 0.6f};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // dx runs from -0.5 to 0.5 and dy from 0 to 1, which puts the brightest point at the
            // middle of the top edge.
            const float dx = (x - kWidth / 2) / static_cast<float>(kWidth), dy = y / static_cast<float>(kHeight);
            // At the top centre v is 1.4: green is cut at 1, while red reaches 0.7 and blue 0.84,
            // so only green clips. Down the middle column green stays clipped to about row 2120,
            // where 1.6 * dy * dy reaches 0.45.
            const float v = 1.4f - 1.6f * (dx * dx + dy * dy) + noise(gen);
            const int c = data->colorAt(x, y);
            // Near the bottom v falls below zero (-0.2 at the middle). The clamp keeps the
            // conversion to 16 bits below within 0 to 65535; a negative float would be undefined
            // there.
            const float s = std::clamp(v * response[c] + (c == 1 ? 0.05f : 0.0f), 0.0f, 1.0f);
            data->pixels[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(s * 65535.0f);
        }
    return data;
}

// One mosaic for all the extraction and mask benches, built with its mask on first use. It is
// handed out modifiable, so a bench that takes the mask away must put it back before it ends, as
// the others rely on finding it in whatever order they run.
RawImageDataCFABayer& sharedMosaic() {
    static const std::unique_ptr<RawImageDataCFABayer> data = [] {
        auto d = blownSkyMosaic();
        d->buildClippedMask(0.95f);
        return d;
    }();
    return *data;
}

void BM_BuildClippedMask(benchmark::State& state) {
    RawImageDataCFABayer& data = sharedMosaic();
    for (auto _ : state) {
        // The level is the one sharedMosaic uses, so the mask left behind suits the benches that
        // follow.
        data.buildClippedMask(0.95f);
        benchmark::DoNotOptimize(data.clippedMask.get());
    }
}

void extractFull(benchmark::State& state, bool withMask) {
    RawImageDataCFABayer& data = sharedMosaic();
    ImageDataRGBf target(_Size<int>{kWidth, kHeight}, TOLVA_RGB);
    std::unique_ptr<std::uint8_t[]> kept;
    // Moving the mask out leaves a null pointer in the mosaic, and the extraction then runs
    // without the repair. It goes back after the loop.
    if (!withMask) kept = std::move(data.clippedMask);
    for (auto _ : state) {
        // The multipliers 2, 1 and 1 / 0.6 undo the responses 0.5, 1 and 0.6 of the mosaic, so
        // unclipped light comes out nearly grey.
        data.getPixelsFromArea({0, 0, kWidth, kHeight}, &target, 2.0f, 1.0f, 1.0f / 0.6f, false, 0.0f, nullptr, nullptr,
                               nullptr, nullptr);
        benchmark::DoNotOptimize(target.data());
    }
    if (!withMask) data.clippedMask = std::move(kept);
}

void BM_FullExtractionWithRepair(benchmark::State& state) { extractFull(state, true); }
void BM_FullExtractionWithoutMask(benchmark::State& state) { extractFull(state, false); }

// Times the repair alone. The set-up demosaics once without the mask, so that the clipped green is
// still unrepaired, and then returns the mask, which the repair itself reads.
void BM_RebuildClippedGreen(benchmark::State& state) {
    RawImageDataCFABayer& data = sharedMosaic();
    ImageDataRGBf target(_Size<int>{kWidth, kHeight}, TOLVA_RGB);
    std::unique_ptr<std::uint8_t[]> kept = std::move(data.clippedMask);
    data.getPixelsFromArea({0, 0, kWidth, kHeight}, &target, 2.0f, 1.0f, 1.0f / 0.6f, false, 0.0f, nullptr, nullptr,
                           nullptr, nullptr);
    data.clippedMask = std::move(kept);
    // The whole-frame extraction divides the multipliers out of its target:
    // put back, they give the white-balanced demosaic the repair works on.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
        // Green is left as it is, its multiplier being 1.
        PixelRGB<float>& p = target.data()[i];
        p = {p.r * 2.0f, p.g, p.b * (1.0f / 0.6f)};
    }
    // The untouched demosaic is kept beside the working copy because the repair writes in place;
    // without a fresh start every round after the first would work on green already rebuilt.
    const auto demosaiced = target.copy();
    auto work = demosaiced->copy();
    for (auto _ : state) {
        // Restoring the picture moves 288 MB, so the clock is stopped for it.
        state.PauseTiming();
        std::copy(demosaiced->data(), demosaiced->data() + static_cast<std::size_t>(kWidth) * kHeight, work->data());
        state.ResumeTiming();
        rebuildClippedGreen(work->data(), data.clippedMask.get(), kWidth, kHeight, nullptr);
        benchmark::DoNotOptimize(work->data());
    }
}

// The fixed seed gives both median benches the same bytes for a given size. The values are pure
// noise over the whole range 0 to 255, with no flat areas.
std::vector<std::uint8_t> randomPlane(int w, int h) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * h);
    std::mt19937 gen(7);
    for (auto& v : plane) v = static_cast<std::uint8_t>(gen() & 255);
    return plane;
}

void BM_Median(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = randomPlane(w, h);
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        // Here the last argument is a radius: 3 gives a window of 2 * 3 + 1 = 7, the size that
        // OpenCV's call takes directly.
        medianFilterPlane(dst.data(), src.data(), w, h, 3);
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_CvMedianBlur(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto src = randomPlane(w, h);
    std::vector<std::uint8_t> dst(src.size());
    const cv::Mat s(h, w, CV_8UC1, src.data());
    // A header over dst. Its size and type already fit the result, so medianBlur writes into this
    // buffer and allocates no other.
    cv::Mat d(h, w, CV_8UC1, dst.data());
    for (auto _ : state) {
        cv::medianBlur(s, d, 7);
        benchmark::DoNotOptimize(dst.data());
    }
}

}  // namespace

BENCHMARK(BM_BuildClippedMask)->Name("BuildClippedMask/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullExtractionWithRepair)
    ->Name("FullExtraction/repair/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FullExtractionWithoutMask)
    ->Name("FullExtraction/nomask/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RebuildClippedGreen)->Name("RebuildClippedGreen/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
// The arguments are width, then height, as the bench reads them. The preview has 262,144 pixels,
// about a ninetieth of the full plane below.
BENCHMARK(BM_Median)->Name("Median7x7/preview")->Args({512, 512})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMedianBlur)
    ->Name("CvMedianBlur7x7/preview")
    ->Args({512, 512})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Median)->Name("Median7x7/24MP")->Args({kWidth, kHeight})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMedianBlur)
    ->Name("CvMedianBlur7x7/24MP")
    ->Args({kWidth, kHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
