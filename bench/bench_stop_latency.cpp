// How soon a stop ends the slow effects on a 24-megapixel picture: each
// effect runs on a thread of its own, the caller's flag is raised a while
// after the start, and the figure is the wall time from the raise to the
// return of the effect (manual time). "stopped" is 1 when the effect left
// through the stop rather than finishing first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BenchImages.h"
#include "core/ImageProcessingStatus.h"
#include "core/StopFlag.h"
#include "frame/EffectIds.h"
#include "processing/Effect.h"
#include "processing/EffectFactory.h"

using namespace vusk;

namespace {

// The stop is raised this long after the effect starts: inside its long
// loops for every effect measured.
constexpr auto kRaiseAfter = std::chrono::milliseconds(300);

void stopLatency(benchmark::State& state, const char* id) {
    const auto picture = bench::makeRampImage();
    auto output = std::make_shared<ImageDataRGBf>(picture->size(), TOLVA_RGB);
    double stopped = 0.0;
    for (auto _ : state) {
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        effect->setParametersTest(0);
        bool flag = false;
        EffectCallContext ctx(picture, output, nullptr, picture->rect(), nullptr, &flag);
        std::chrono::steady_clock::time_point ended;
        bool left = false;
        std::thread run([&] {
            try {
                left = !effect->processImageWrapper(ctx);
            } catch (const ImageProcessingStatus::cancelException&) {
                left = true;
            }
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(kRaiseAfter);
        const auto raised = std::chrono::steady_clock::now();
        setStopRequest(flag, true);
        run.join();
        state.SetIterationTime(std::chrono::duration<double>(ended - raised).count());
        stopped += left ? 1.0 : 0.0;
    }
    state.counters["stopped"] = benchmark::Counter(stopped, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(stopLatency, DenoiseFine, effect_id::VUSKDenoiseEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, DenoiseCoarse, effect_id::VUSKDenoiseCoarseEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, DenoiseLaplacian, effect_id::VUSKDenoiseLaplacianEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, DynamicContrast, effect_id::VUSKDynamicContrastEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, Details, effect_id::VUSKDetailsEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, SuperStructure, effect_id::VUSKSuperStructureEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, SmartBlur, effect_id::VUSKSmartBlurEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, Depth, effect_id::VUSKDepthEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, FocusBlurDev, effect_id::VUSKFocusBlurDevEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, FocusBlurFast, effect_id::VUSKFocusBlurFastEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, GradientBlur, effect_id::VUSKGradientBlurEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, ZoomBlur, effect_id::VUSKZoomBlurEffect)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, DenoiseLaplacianNLB, effect_id::VUSKDenoiseLaplacianNLBEffect)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(stopLatency, HighPassFilter, effect_id::VUSKHighPassFilterEffect)->UseManualTime()->Iterations(3);
