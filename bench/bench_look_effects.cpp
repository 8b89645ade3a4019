// The overlay and haze fog and the screen-multiply Orton effect on a
// 24-megapixel picture at "Amount" 60, and next to them the same blurs and
// blends put together from OpenCV operations on the same pixels: three box
// blurs and the fog's tone step, and for the Orton a half-size copy blurred
// by three box passes, scaled back and multiplied into the screened picture.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/glow/FogFilterEffect.h"
#include "effects/glow/OrtonFilterEffect.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

// Sets two parameters by name and times processImage on one effect object and one output buffer,
// both made before the loop. The result of findParameter is dereferenced unchecked, so E must have
// a parameter called typeName as well as "Amount".
template <typename E>
void runEffect(benchmark::State& state, const char* typeName, float type) {
    auto input = bench::makeSmoothLinearPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    E effect;
    findParameter(effect.parameters(), typeName)->setValue(type);
    findParameter(effect.parameters(), "Amount")->setValue(60.0f);
    EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
    for (auto _ : state) {
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_FogOverlay(benchmark::State& state) { runEffect<FogFilterEffect>(state, "FogType", 0.0f); }
// The same effect class as the overlay run; only the "FogType" value differs, 10 here against 0
// there.
void BM_FogHaze(benchmark::State& state) { runEffect<FogFilterEffect>(state, "FogType", 10.0f); }
void BM_OrtonScreenMultiply(benchmark::State& state) { runEffect<OrtonFilterEffect>(state, "OrtonType", 0.0f); }

// The overlay fog's radius at "Amount" 60 on a 6000-pixel-wide picture.
constexpr int kFogBox = 20;
// The haze's three box passes for a blur radius of 105.
constexpr int kHazeBox = 40;

void BM_CvFogOverlay(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    // This header wraps the picture's own pixels without copying them, so input must outlive it
    // and its rows must be tightly packed.
    const cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    // The constant is a half-width: 20 gives a side of 41. Three passes of that box come close to
    // a Gaussian with a sigma of about 20.5 pixels.
    const cv::Size window(2 * kFogBox + 1, 2 * kFogBox + 1);
    // At amount 0.6, k is 0.91.
    const float amount = 0.6f, k = 1.0f - amount * 0.15f;
    cv::Mat b, t, out;
    for (auto _ : state) {
        // The first pass reads the picture and writes to b, and the later ones work on b in place.
        // The input is never written, so every iteration starts from the same pixels.
        cv::blur(image, b, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::blur(b, b, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::blur(b, b, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        t = (2.0 * b - b.mul(b) - 0.5) * k + 0.5;
        cv::min(cv::max(t, 0.0), 1.0, t);
        cv::Mat hi = 1.0 - 2.0 * (1.0 - t).mul(1.0 - t), lo = 2.0 * t.mul(t);
        // The comparison gives a separate mask for each channel. It has to be taken before lo
        // overwrites t, as do hi and lo, which are both computed from the old t. The low branch is
        // then laid down everywhere and the high one replaces it where the mask is set.
        cv::Mat mask = t >= 0.5;
        lo.copyTo(t);
        hi.copyTo(t, mask);
        const cv::Mat fog = (1.0 - t) * 0.8 + t;
        // A linear mix of 40 percent picture and 60 percent fog, so 0.5 under a fog of 0.8 becomes
        // 0.68.
        out = image + (fog - image) * amount;
        cv::min(cv::max(out, 0.0), 1.0, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_CvFogHaze(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    // The side is 81 pixels, so three passes have a sigma of about 40.5.
    const cv::Size window(2 * kHazeBox + 1, 2 * kHazeBox + 1);
    const float amount = 0.6f, k = 1.0f - amount * 0.05f;
    cv::Mat c, grey, out;
    for (auto _ : state) {
        c = (image - 0.5) * k + 0.5;
        cv::min(cv::max(c, 0.0), 1.0, c);
        cv::cvtColor(c, grey, cv::COLOR_RGB2GRAY);
        // Grey is expanded back to three equal channels because the mix below needs matrices of
        // the same type.
        cv::cvtColor(grey, grey, cv::COLOR_GRAY2RGB);
        // Takes away one percent of the colour: a channel at 0.8 over a grey of 0.6 becomes 0.798.
        c = grey + (c - grey) * 0.99;
        // Blurring in place is enough here, since the unblurred c isn't needed again.
        for (int pass = 0; pass < 3; ++pass) cv::blur(c, c, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        c = c + (0.9 - c) * 0.6;
        out = image + (c - image) * amount;
        cv::min(cv::max(out, 0.0), 1.0, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// The whole chain works at full picture size: screen the picture with itself, blur a copy,
// multiply the two and mix the result in.
void BM_CvOrton(benchmark::State& state) {
    auto input = bench::makeSmoothLinearPicture();
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat image(kHeight, kWidth, CV_32FC3, input->data());
    // "Softness" 15 on a 6000-pixel picture: radius about 103, box side 2 * 41 + 1.
    const cv::Size window(83, 83);
    cv::Mat screened, blurred, out;
    for (auto _ : state) {
        // This equals 1 - (1 - x)^2, which lifts the midtones and keeps 0 and 1 in place: 0.5
        // becomes 0.75.
        screened = 2.0 * image - image.mul(image);
        cv::min(cv::max(screened, 0.0), 1.0, screened);
        // Plain assignment of a cv::Mat would share the pixels, and the in-place blur would then
        // also change screened, which the multiplication still needs sharp.
        blurred = screened.clone();
        for (int pass = 0; pass < 3; ++pass)
            cv::blur(blurred, blurred, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        out = screened.mul(blurred);
        // On a flat area of 0.5, the screened and blurred values are both 0.75, their product is
        // 0.5625 and the mix gives 0.5375.
        out = image + (out - image) * 0.6;
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

}  // namespace

// Each effect is registered just before its OpenCV peer, so the pairs stand together in the
// report. Wall-clock time is used because work done on other threads would be missing from the
// main thread's processor time.
BENCHMARK(BM_FogOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvFogOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FogHaze)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvFogHaze)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrtonScreenMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvOrton)->Unit(benchmark::kMillisecond)->UseRealTime();
