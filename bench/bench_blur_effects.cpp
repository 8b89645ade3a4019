// The blur family on a 24-megapixel image: the smart blur's guided cascade
// against OpenCV's guided filter doing the same passes, the gaussian blur's
// reduced path against OpenCV's full-size gaussian and its own
// reduce-blur-enlarge, and the simple blur's box (on the cores and on the
// OpenCL device) against one cv::blur call.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <vector>

#include "BenchImages.h"
#include "BenchOpenCL.h"
#include "BenchThreads.h"
#include "effects/detail/BlurEffect.h"
#include "effects/detail/GaussianBlurEffect.h"
#include "effects/detail/SmartBlurEffect.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

// The picture is made on the first call. Every bench here reaches it before its timed loop, so
// making it is never part of a measurement.
const std::shared_ptr<ImageDataRGBf>& input() {
    static const std::shared_ptr<ImageDataRGBf> image = bench::makeSmoothLinearPicture();
    return image;
}

// A header over the image's own pixels, not a copy: it is valid only while the image lives, and
// callers must not write through it. No row step is given, so the rows have to follow each other
// without padding, three floats to a pixel.
cv::Mat wrap(const ImageDataRGBf& image) {
    return cv::Mat(image.height(), image.width(), CV_32FC3, const_cast<PixelRGB<float>*>(image.data()));
}

// The setting holds for the whole process and is separate from the TBB cap, so each OpenCV bench
// makes this call ahead of its loop.
void setCvThreads() { cv::setNumThreads(bench::benchThreads()); }

// Times any effect on the shared picture. The output is allocated once, outside the loop, and
// overwritten every round; the call context is made anew each round and is part of the time. The
// same effect object serves all rounds, so whatever it keeps between calls stays warm.
template <typename E>
void runEffect(benchmark::State& state, E& effect) {
    auto out = std::make_shared<ImageDataRGBf>(input()->size(), TOLVA_RGB);
    for (auto _ : state) {
        EffectCallContext ctx(input(), out, nullptr, input()->rect(), nullptr, nullptr);
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

// Amount 60, Smooth 100, Boost 50 on 6000 columns: passes of radius 5 and 14
// (sigma 0.0404), then 122 (sigma 0.0404), then the mix.
void BM_SmartBlur(benchmark::State& state) {
    SmartBlurEffect effect;
    // Only Amount and Boost are set; Smooth stays at the value the effect is made with.
    findParameter(effect.parameters(), "Amount")->setValue(60);
    findParameter(effect.parameters(), "Boost")->setValue(50);
    runEffect(state, effect);
}

void BM_SmartBlurOpenCV(benchmark::State& state) {
    setCvThreads();
    const cv::Mat in = wrap(*input());
    cv::Mat out, mixed;
    std::vector<cv::Mat> planes;
    // The guided filter compares eps with a variance, so the sigma is squared: 0.0404 squared is
    // about 0.00163.
    const double eps = 0.0404 * 0.0404;
    for (auto _ : state) {
        // Split again every round, because the passes below overwrite the planes; otherwise the
        // second round would filter an already smoothed picture. Each radius works on the result
        // of the one before it.
        cv::split(in, planes);
        for (cv::Mat& p : planes) {
            // Each channel guided by itself, as the effect's self-guided passes are.
            for (int r : {5, 14, 122}) cv::ximgproc::guidedFilter(p, p, p, r, eps);
        }
        cv::merge(planes, out);
        // The weights follow Amount 60: 0.6 of the blurred picture and 0.4 of the input.
        cv::addWeighted(out, 0.6, in, 0.4, 0.0, mixed);
        benchmark::DoNotOptimize(mixed.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

// Amount 20 with Opacity 100 on a 4000-pixel short side: half width 65,
// reduced by 13 to 461 x 307, kernel 11.
void BM_GaussianBlurReduced(benchmark::State& state) {
    GaussianBlurEffect effect;
    findParameter(effect.parameters(), "Opacity")->setValue(100);
    runEffect(state, effect);
}

// The same blur at half opacity, which adds the mix with the input; its time less that of the run
// above is the price of the mix.
void BM_GaussianBlurReducedOpacity50(benchmark::State& state) {
    GaussianBlurEffect effect;
    findParameter(effect.parameters(), "Opacity")->setValue(50);
    runEffect(state, effect);
}

// About 16.3 pixels for the 4000-pixel short side. The full kernel of 131 = 2 * 65 + 1 thus
// reaches about four sigmas to each side.
constexpr double kSigma = 4000 * 0.00092592591 * 4.4;

void BM_GaussianFullSizeOpenCV(benchmark::State& state) {
    setCvThreads();
    const cv::Mat in = wrap(*input());
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(131, 131), kSigma, kSigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

void BM_GaussianReducedOpenCV(benchmark::State& state) {
    setCvThreads();
    const cv::Mat in = wrap(*input());
    cv::Mat small, out;
    for (auto _ : state) {
        // Integer division gives 461 x 307, the reduced size named for the effect above.
        cv::resize(in, small, cv::Size(kWidth / 13, kHeight / 13), 0, 0, cv::INTER_AREA);
        // Sigma shrinks with the picture, to about 1.25, and the half width from 65 to 5, hence a
        // kernel of 11. It still reaches about four sigmas, so once enlarged the blur is nearly as
        // wide as the full-size one.
        cv::GaussianBlur(small, small, cv::Size(11, 11), kSigma / 13, kSigma / 13, cv::BORDER_REPLICATE);
        cv::resize(small, out, in.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

void BM_SimpleBlur35(benchmark::State& state) {
    // No parameter is set: the effect runs with the values it is made with.
    BlurEffect effect;
    runEffect(state, effect);
}

// The same box on the listed OpenCL device.
void BM_SimpleBlur35OnDevice(benchmark::State& state) {
    // The run is already marked skipped here, so it has to leave without entering a timed loop.
    if (!bench::admitOpenCL(state)) return;
    // The wrapper's base class turns the OpenCL switch on before its effect member is built, and
    // its constructor body turns it off again. The other effects, made without the wrapper, do not
    // find it on.
    bench::OpenCLEffect<BlurEffect> blur;
    // Once before timing: the first run builds the device program.
    auto out = std::make_shared<ImageDataRGBf>(input()->size(), TOLVA_RGB);
    EffectCallContext ctx(input(), out, nullptr, input()->rect(), nullptr, nullptr);
    blur.effect.processImage(ctx);
    runEffect(state, blur.effect);
}

void BM_SimpleBlur35OpenCV(benchmark::State& state) {
    setCvThreads();
    const cv::Mat in = wrap(*input());
    cv::Mat out;
    for (auto _ : state) {
        // The anchor 17 is the middle of the 35-pixel window, 17 pixels lying to each side.
        cv::blur(in, out, cv::Size(35, 35), cv::Point(17, 17), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input()->area()));
}

}  // namespace

// The given names replace the function names in the report, and --benchmark_filter matches against
// them.
BENCHMARK(BM_SmartBlur)->Name("SmartBlur/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartBlurOpenCV)->Name("SmartBlur/OpenCV-ximgproc/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlurReduced)->Name("GaussianBlur/reduced/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlurReducedOpacity50)
    ->Name("GaussianBlur/reduced+mix/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GaussianReducedOpenCV)
    ->Name("GaussianBlur/OpenCV-reduced/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GaussianFullSizeOpenCV)
    ->Name("GaussianBlur/OpenCV-full-kernel131/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SimpleBlur35)->Name("SimpleBlur/r35/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimpleBlur35OpenCV)->Name("SimpleBlur/OpenCV-blur35/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
// The only name here that contains "OpenCL", so a filter on that word runs this bench without the
// others.
BENCHMARK(BM_SimpleBlur35OnDevice)->Name("SimpleBlur/r35/OpenCL/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
