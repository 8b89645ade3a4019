// The detail effects on a 24-megapixel image: cold (the cached planes are
// computed, as in an export run, which keeps nothing) and warm (a preview run
// after a slider move, which reuses them and repeats only the per-pixel
// pass). The peer is OpenCV's large-radius unsharp mask (a gaussian blur and
// a weighted sum), the usual plain form of a local-contrast boost.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/detail/ClarityEffect.h"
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

template <typename E>
void BM_Effect(benchmark::State& state, const char* slider, float a, float b, bool warm) {
    Run run(warm);
    E effect;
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

void BM_OpenCvUnsharpMask(benchmark::State& state) {
    Run run(false);
    cv::setNumThreads(bench::benchThreads());
    cv::Mat in(run.input->height(), run.input->width(), CV_32FC3, run.input->data());
    cv::Mat out(run.input->height(), run.input->width(), CV_32FC3, run.output->data());
    cv::Mat blurred;
    // The clarity detail radius at this width: 6000 / 1024 * 50.
    const double sigma = 6000.0 / 1024.0 * 50.0 / 3.0;
    for (auto _ : state) {
        cv::GaussianBlur(in, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        cv::addWeighted(in, 1.5, blurred, -0.5, 0.0, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.input->area()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Effect<ClarityEffect>, cold, "Clarity", 60.0f, 70.0f, false)
    ->Name("Clarity/cold/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Effect<ClarityEffect>, warm, "Clarity", 60.0f, 70.0f, true)
    ->Name("Clarity/warm/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Effect<StructureEffect>, cold, "Amount", 40.0f, 50.0f, false)
    ->Name("Structure/cold/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Effect<StructureEffect>, warm, "Amount", 40.0f, 50.0f, true)
    ->Name("Structure/warm/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Effect<StructureHDREffect>, every, "Amount", 40.0f, 50.0f, false)
    ->Name("StructureHDR/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvUnsharpMask)->Name("OpenCV/UnsharpMask/24MP")->Unit(benchmark::kMillisecond)->UseRealTime();
