// The focus, gradient and zoom blurs at "Amount" 100 on a 24-megapixel
// image. OpenCV has no variable-radius blur; its peers are what the blurs
// cost at least: three full-size box means of the full-strength radius
// (cv::blur) for the box blurs, and one for the zoom. The flat-grey runs
// also report how far a constant picture strays, in 8-bit levels: a blur of a
// constant must give the constant back at any size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/blur/VariableBlurEffects.h"

using namespace vusk;

namespace {

const std::shared_ptr<ImageDataRGBf>& input() {
    static const std::shared_ptr<ImageDataRGBf> image = bench::makeSmoothLinearPicture();
    return image;
}

template <typename E>
void runAtFullAmount(benchmark::State& state) {
    E effect;
    findParameter(effect.parameters(), "Amount")->setValue(100);
    auto out = std::make_shared<ImageDataRGBf>(input()->size(), TOLVA_RGB);
    for (auto _ : state) {
        EffectCallContext ctx(input(), out, nullptr, input()->rect(), nullptr, nullptr);
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

// A mid grey whose binary form is not short, so no sum is exact by luck.
constexpr float kFlatGrey = 0.43f;

const std::shared_ptr<ImageDataRGBf>& flatGrey() {
    static const std::shared_ptr<ImageDataRGBf> image = [] {
        auto picture = std::make_shared<ImageDataRGBf>(_Size<int>(bench::kWidth, bench::kHeight), TOLVA_RGB);
        std::fill_n(picture->data(), picture->area(), PixelRGB<float>(kFlatGrey));
        return picture;
    }();
    return image;
}

template <typename E>
void runOnFlatGrey(benchmark::State& state) {
    E effect;
    findParameter(effect.parameters(), "Amount")->setValue(100);
    auto out = std::make_shared<ImageDataRGBf>(flatGrey()->size(), TOLVA_RGB);
    for (auto _ : state) {
        EffectCallContext ctx(flatGrey(), out, nullptr, flatGrey()->rect(), nullptr, nullptr);
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    float worst = 0.0f;
    const PixelRGB<float>* p = out->data();
    for (std::size_t i = 0; i < out->area(); ++i)
        worst = std::max(
            {worst, std::fabs(p[i].r - kFlatGrey), std::fabs(p[i].g - kFlatGrey), std::fabs(p[i].b - kFlatGrey)});
    state.counters["max_error_levels"] = 255.0 * worst;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(flatGrey()->area()));
}

void BM_FocusBlur(benchmark::State& state) { runAtFullAmount<FocusBlurFastEffect>(state); }
void BM_FocusBlurFlatGrey(benchmark::State& state) { runOnFlatGrey<FocusBlurFastEffect>(state); }
void BM_GradientBlurFlatGrey(benchmark::State& state) { runOnFlatGrey<GradientBlurEffect>(state); }
void BM_ZoomBlurFlatGrey(benchmark::State& state) { runOnFlatGrey<ZoomBlurEffect>(state); }
void BM_GradientBlur(benchmark::State& state) { runAtFullAmount<GradientBlurEffect>(state); }
void BM_ZoomBlur(benchmark::State& state) { runAtFullAmount<ZoomBlurEffect>(state); }

// The full-strength radius of the box blurs at "Amount" 100 on 4000 rows.
void BM_ThreeBoxMeansOpenCV(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat in(input()->height(), input()->width(), CV_32FC3, const_cast<PixelRGB<float>*>(input()->data()));
    cv::Mat a, b;
    const int k = 2 * static_cast<int>(bench::kHeight / 1080.0f * 20.0f) + 1;
    for (auto _ : state) {
        cv::blur(in, a, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        cv::blur(a, b, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        cv::blur(b, a, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(a.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

}  // namespace

BENCHMARK(BM_FocusBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GradientBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZoomBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FocusBlurFlatGrey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GradientBlurFlatGrey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZoomBlurFlatGrey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ThreeBoxMeansOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
