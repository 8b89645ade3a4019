// The Laplacian-pyramid denoise on a 24-megapixel image: the pyramid build
// and collapse next to OpenCV's pyrDown/pyrUp pyramid of the same depth, the
// whole denoise (luminosity 0.7, colour 0.5, denoise 0.1, boost 2) and the
// fine denoise effect at "Fine" 40. OpenCV's bilateral filter stands beside
// them as a common edge-preserving smoothing of the same image. The
// non-local Bayes denoiser (sigma 10) and its pyramid effect ("Denoise" 20,
// "Boost" 75) run once each. The three denoise effects and the non-local
// Bayes denoiser run on one thread and on all (see BenchThreads.h).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/denoise/DenoiseEffect.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "effects/denoise/DenoiseLaplacianNLBEffect.h"
#include "effects/denoise/NlBayes.h"
#include "effects/denoise/LaplacianPyramid.h"

using namespace vusk;

namespace {

// The bench ramp with seeded noise on every channel.
std::shared_ptr<ImageDataRGBf> noisyPicture() {
    auto image = bench::makeSmoothLinearPicture();
    // Each call builds a new picture but restarts the generator from the same seed, so all
    // benchmarks here work on identical noise.
    std::mt19937 gen(24);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t i = 0; i < image->area(); ++i) {
        PixelRGB<float>& p = image->data()[i];
        // Braced initialisers are evaluated left to right, which fixes the order of the three
        // draws. The sums are not clamped, so a sample may fall below zero.
        p = {p.r + noise(gen), p.g + noise(gen), p.b + noise(gen)};
    }
    return image;
}

void setPixels(benchmark::State& state) {
    // One item is one pixel, so the reported rate is pixels per second. The cast comes first so
    // that the product is formed in 64 bits. Call it after the loop, when the iteration count is
    // final.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::kWidth) * bench::kHeight);
}

void BM_PyramidBuildCollapse(benchmark::State& state) {
    const auto input = noisyPicture();
    for (auto _ : state) {
        // Built anew in every iteration, since the collapse is handed p itself and the result is
        // then read from its front level.
        LaplacianPyramid p = buildLaplacianPyramid(input, 3, 32);
        collapseLaplacianPyramid(p, 0);
        benchmark::DoNotOptimize(p.front()->data());
    }
    setPixels(state);
}

void BM_CvPyramidBuildCollapse(benchmark::State& state) {
    const auto input = noisyPicture();
    cv::setNumThreads(bench::benchThreads());
    // Only a header over the picture's own memory, with no copy: input has to outlive src, and the
    // pixels must be three packed floats with no padding between rows.
    const cv::Mat src(bench::kHeight, bench::kWidth, CV_32FC3, input->data());
    for (auto _ : state) {
        // Three low-pass levels need two difference levels: for 6000 x 4000 they are 6000 x 4000,
        // 3000 x 2000 and 1500 x 1000, with differences kept for the first two.
        std::vector<cv::Mat> lowPass(3), detail(2);
        // The deep copy is inside the timed loop, so its cost is part of the figure.
        lowPass[0] = src.clone();
        for (int k = 0; k < 2; ++k) {
            cv::pyrDown(lowPass[k], lowPass[k + 1]);
            cv::Mat up;
            // The target size is given because pyrDown rounds odd sizes up: 375 becomes 188, which
            // would double to 376 and no longer fit the subtraction.
            cv::pyrUp(lowPass[k + 1], up, lowPass[k].size());
            detail[k] = lowPass[k] - up;
        }
        // Shares the coarsest level's data. The first sum below has a different size, so it gets a
        // new buffer and leaves lowPass[2] untouched.
        cv::Mat rebuilt = lowPass[2];
        // Goes from coarse to fine, because each step enlarges the result of the one before.
        // Adding back the same differences returns the source up to float rounding.
        for (int k = 1; k >= 0; --k) {
            cv::Mat up;
            cv::pyrUp(rebuilt, up, detail[k].size());
            rebuilt = up + detail[k];
        }
        benchmark::DoNotOptimize(rebuilt.data);
    }
    setPixels(state);
}

void BM_DenoiseLaplacian(benchmark::State& state) {
    const std::shared_ptr<const ImageDataRGBf> input = noisyPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    // The whole timed loop runs inside the arena, while the pictures are prepared outside it and
    // stay out of the measurement. state.range(0) is the thread count of this run.
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            denoiseLaplacian(input, output, 0.7f, 0.5f, 0.1f, 2.0f, 1.0f);
            benchmark::DoNotOptimize(output->data());
        }
    });
    setPixels(state);
}

void BM_DenoiseFineEffect(benchmark::State& state) {
    const std::shared_ptr<const ImageDataRGBf> input = noisyPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    DenoiseEffect effect;
    // The result is dereferenced at once, so the name has to match one of the effect's parameters
    // exactly.
    findParameter(effect.parameters(), "Fine")->setValue(40.0f);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            // Made inside the loop, so each run starts with a fresh context, while the effect
            // object and its slider value carry over.
            EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
            effect.processImageWrapper(ctx);
            benchmark::DoNotOptimize(output->data());
        }
    });
    setPixels(state);
}

void BM_NlBayes(benchmark::State& state) {
    const auto input = noisyPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            nlBayesDenoise(input->data(), output->data(), bench::kWidth, bench::kHeight, 0.1f);
            benchmark::DoNotOptimize(output->data());
        }
    });
    setPixels(state);
}

void BM_DenoiseNLBEffect(benchmark::State& state) {
    const std::shared_ptr<const ImageDataRGBf> input = noisyPicture();
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    DenoiseLaplacianNLBEffect effect;
    // Both sliders are set before the arena is entered, so the timed part holds only the context
    // and the effect run.
    findParameter(effect.parameters(), "Denoise")->setValue(20.0f);
    findParameter(effect.parameters(), "Boost")->setValue(75.0f);
    bench::inThreadArena(state.range(0), [&] {
        for (auto _ : state) {
            EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
            effect.processImageWrapper(ctx);
            benchmark::DoNotOptimize(output->data());
        }
    });
    setPixels(state);
}

void BM_CvBilateral(benchmark::State& state) {
    const auto input = noisyPicture();
    // This setting is global to OpenCV in the process and stays in force after the benchmark
    // returns.
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat src(bench::kHeight, bench::kWidth, CV_32FC3, input->data());
    cv::Mat dst;
    for (auto _ : state) {
        // The filter cannot work in place, hence the separate dst, which is allocated in the first
        // iteration and reused later. A positive diameter of 5 fixes the window whatever the
        // spatial sigma of 3. The colour sigma 0.1 is in sample units, twice the added noise of
        // 0.05.
        cv::bilateralFilter(src, dst, 5, 0.1, 3.0);
        benchmark::DoNotOptimize(dst.data);
    }
    setPixels(state);
}

}  // namespace

BENCHMARK(BM_PyramidBuildCollapse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvPyramidBuildCollapse)->Unit(benchmark::kMillisecond)->UseRealTime();
// The three effects run once per thread count: seconds each at 24 MP.
BENCHMARK(BM_DenoiseLaplacian)
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// The thread counts have to be applied here, since the function reads state.range(0). With one
// iteration, the timed call is also the first on its effect object, so any first-use cost is
// included.
BENCHMARK(BM_DenoiseFineEffect)
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_NlBayes)->Apply(bench::withThreadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DenoiseNLBEffect)
    ->Apply(bench::withThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// Takes no thread argument, so it gives a single row, and the library chooses the number of
// iterations.
BENCHMARK(BM_CvBilateral)->Unit(benchmark::kMillisecond)->UseRealTime();
