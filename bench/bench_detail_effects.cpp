// The detail effects on a 24-megapixel image: cold (the cached planes are
// computed, as in an export run, which keeps nothing) and warm (a preview run
// after a slider move, which reuses them and repeats only the per-pixel
// pass). The peers are built from OpenCV's primitives: the self-guided fast
// guided filter that dominates the clarity and structure cold runs, and an
// unsharp mask at the sharpen effect's radius.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/detail/ClarityEffect.h"
#include "effects/detail/DepthEffect.h"
#include "effects/detail/DetailsEffect.h"
#include "effects/detail/HighPassFilterEffect.h"
#include "effects/detail/MicroStructureEffect.h"
#include "effects/detail/SharpenEffect.h"
#include "effects/detail/StructureEffect.h"
#include "effects/detail/StructureHDREffect.h"

using namespace vusk;

namespace {

struct Run {
    std::shared_ptr<ImageDataRGBf> input = bench::makeSmoothLinearPicture();
    std::shared_ptr<ImageDataRGBf> output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    std::shared_ptr<EffectContext> context = std::make_shared<EffectContext>();

    explicit Run(bool keep) {
        context->inImageDeveloped = input;
        context->useCache = true;
        context->exportMode = !keep;
    }
    bool once(Effect& effect) {
        EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
        return effect.processImage(ctx);
    }
};

// Runs effect, moving slider between a and b on every iteration; warm runs
// keep the planes computed by one run before timing.
void runEffect(benchmark::State& state, Effect& effect, const char* slider, float a, float b, bool warm) {
    Run run(warm);
    effect.setContext(run.context);
    findParameter(effect.parameters(), slider)->setValue(a);
    if (warm) run.once(effect);
    bool flip = false;
    for (auto _ : state) {
        findParameter(effect.parameters(), slider)->setValue(flip ? a : b);
        flip = !flip;
        if (!run.once(effect)) state.SkipWithError("effect refused the run");
        benchmark::DoNotOptimize(run.output->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.input->area()));
}

template <typename E>
void addEffect(const char* name, const char* slider, float a, float b, bool warm) {
    benchmark::RegisterBenchmark(name,
                                 [=](benchmark::State& state) {
                                     E effect;
                                     runEffect(state, effect, slider, a, b, warm);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The self-guided fast guided filter of the clarity detail plane (radius
// 6000 / 1024 * 50, sigma 0.114) written with OpenCV's primitives: quarter
// size area reduction, box means, coefficient maps enlarged bilinearly.
void BM_OpenCvFastGuided(benchmark::State& state) {
    Run run(false);
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat in(run.input->height(), run.input->width(), CV_32FC3, run.input->data());
    cv::Mat out(run.input->height(), run.input->width(), CV_32FC3, run.output->data());
    const int r = static_cast<int>(6000.0f / 1024.0f * 50.0f / 4.0f);
    const double eps = 0.114 * 0.114;
    const cv::Size window(2 * r + 1, 2 * r + 1);
    for (auto _ : state) {
        cv::Mat small, mean, meanSq, var, a, b, meanA, meanB;
        cv::resize(in, small, cv::Size(in.cols / 4, in.rows / 4), 0, 0, cv::INTER_AREA);
        cv::boxFilter(small, mean, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::boxFilter(small.mul(small), meanSq, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        var = meanSq - mean.mul(mean);
        cv::divide(var, var + cv::Scalar::all(eps), a);
        b = mean - a.mul(mean);
        cv::boxFilter(a, meanA, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::boxFilter(b, meanB, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::resize(meanA, a, in.size(), 0, 0, cv::INTER_LINEAR);
        cv::resize(meanB, b, in.size(), 0, 0, cv::INTER_LINEAR);
        out = a.mul(in) + b;
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.input->area()));
}

// An unsharp mask at the sharpen effect's default radius at this width
// (0.6 * 6000 / 1024 pixels): OpenCV's gaussian blur and a weighted sum.
void BM_OpenCvUnsharpMask(benchmark::State& state) {
    Run run(false);
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat in(run.input->height(), run.input->width(), CV_32FC3, run.input->data());
    cv::Mat out(run.input->height(), run.input->width(), CV_32FC3, run.output->data());
    cv::Mat blurred;
    const double sigma = 0.6 * 6000.0 / 1024.0 * 0.26013;
    for (auto _ : state) {
        cv::GaussianBlur(in, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        cv::addWeighted(in, 2.0, blurred, -1.0, 0.0, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.input->area()));
}

// The high-pass filter at Radius 10 (10 * 6000 / 1024 pixels) as OpenCV's
// own calls write it: one gaussian blur of the whole picture and the
// difference around mid grey, on float samples as the effect keeps them or
// on 8-bit ones.
void BM_OpenCvHighPass(benchmark::State& state, int depth) {
    Run run(false);
    cv::setNumThreads(bench::benchThreads());
    cv::Mat in(run.input->height(), run.input->width(), CV_32FC3, run.input->data());
    if (depth == CV_8U) in.convertTo(in, CV_8UC3, 255.0);
    const float radius = 10.0f * 6000.0f / 1024.0f;
    const int k = 2 * static_cast<int>(std::ceil(radius)) + 1;
    const double sigma = radius * 0.26013004751144442;
    cv::Mat blurred, out;
    for (auto _ : state) {
        cv::GaussianBlur(in, blurred, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
        cv::addWeighted(in, 1.0, blurred, -1.0, depth == CV_8U ? 128.0 : 0.5, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.input->area()));
}

}  // namespace

const bool kRegistered = [] {
    addEffect<ClarityEffect>("Clarity/cold/24MP", "Clarity", 60.0f, 70.0f, false);
    addEffect<ClarityEffect>("Clarity/warm/24MP", "Clarity", 60.0f, 70.0f, true);
    addEffect<StructureEffect>("Structure/cold/24MP", "Amount", 40.0f, 50.0f, false);
    addEffect<StructureEffect>("Structure/warm/24MP", "Amount", 40.0f, 50.0f, true);
    addEffect<StructureHDREffect>("StructureHDR/24MP", "Amount", 40.0f, 50.0f, false);
    addEffect<DetailsEffect>("Details/cold/24MP", "Overall_Small_Detail", 60.0f, 70.0f, false);
    addEffect<DetailsEffect>("Details/warm/24MP", "Overall_Small_Detail", 60.0f, 70.0f, true);
    addEffect<SharpenEffect>("Sharpen/cold/24MP", "Amount", 60.0f, 70.0f, false);
    addEffect<SharpenEffect>("Sharpen/warm/24MP", "Amount", 60.0f, 70.0f, true);
    addEffect<MicroStructureEffect>("MicroStructure/cold/24MP", "Amount", 60.0f, 70.0f, false);
    addEffect<MicroStructureEffect>("MicroStructure/warm/24MP", "Amount", 60.0f, 70.0f, true);
    addEffect<DepthEffect>("Depth/cold/24MP", "Amount", 60.0f, 70.0f, false);
    addEffect<DepthEffect>("Depth/warm/24MP", "Amount", 60.0f, 70.0f, true);
    addEffect<HighPassFilterEffect>("HighPass/24MP", "Radius", 10.0f, 10.0f, false);
    return true;
}();

BENCHMARK(BM_OpenCvUnsharpMask)->Name("OpenCV/UnsharpMask/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenCvHighPass, float, CV_32F)
    ->Name("OpenCV/HighPass/float/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenCvHighPass, 8bit, CV_8U)
    ->Name("OpenCV/HighPass/8bit/24MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenCvFastGuided)->Name("OpenCV/FastGuidedFilter/rgb/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
