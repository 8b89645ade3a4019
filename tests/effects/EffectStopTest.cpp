// A stop reaches the slow effects within a band: each asks the run's token
// once per band or tile, and a stop raised after the first band ends the
// effect having done only a small part of its bands. The token here counts
// the questions, so the bands are counted without a clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/task_arena.h>

#include "common/CountingStop.h"
#include "common/TestUtil.h"
#include "core/ImageProcessingStatus.h"
#include "effects/EffectTestImages.h"
#include "faces/DetailBands.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/Presets.h"

namespace vusk {
namespace {

using test::CountingStop;

struct StopRun {
    bool stopped = false;
    int asked = 0;
};

// What a run on the small pictures here takes at most, many times over: a
// stop that leaves a band waiting for work that never comes is told as a
// failure rather than left to hang the test.
constexpr auto kLongestRun = std::chrono::seconds(60);

// fn on a thread of its own, waited for no longer than kLongestRun; a run
// still going then fails the test and ends the program, since what it works
// on goes with this frame.
template <typename F>
void runBounded(const std::string& what, F fn) {
    std::packaged_task<void()> task(std::move(fn));
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(kLongestRun) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within " << kLongestRun.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    thread.join();
    done.get();
}

// One run of the effect on one thread, so that the bands run one after
// another and the count after a stop does not depend on the machine's cores.
StopRun runWith(const std::string& id, const std::shared_ptr<const test::RgbImage>& input, int goOnFor) {
    const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
    EXPECT_NE(effect, nullptr) << id;
    if (!effect) return {};
    effect->setParametersTest(0);
    auto ctx = test::callOn(input);
    const auto token = std::make_shared<CountingStop>(goOnFor);
    ctx.status = token;
    StopRun run;
    runBounded(id, [&] {
        tbb::task_arena(1).execute([&] {
            try {
                // The effects that poll between steps leave with false.
                run.stopped = !effect->processImageWrapper(ctx);
            } catch (const ImageProcessingStatus::cancelException&) {
                run.stopped = true;
            }
        });
    });
    run.asked = token->asked();
    return run;
}

TEST(EffectStopTest, AStopAfterTheFirstBandEndsTheSlowEffectsEarly) {
    struct Case {
        const char* id;
        // The questions of a whole run at least: its bands, or its passes
        // where a pass is one slide of a shared filter over the picture.
        int bands;
    };
    const Case cases[] = {
        {effect_id::VUSKDenoiseEffect, 8},          {effect_id::VUSKDenoiseCoarseEffect, 8},
        {effect_id::VUSKDynamicContrastEffect, 8},  {effect_id::VUSKDetailsEffect, 8},
        {effect_id::VUSKSuperStructureEffect, 8},   {effect_id::VUSKSmartBlurEffect, 2},
        {effect_id::VUSKMotionBlurEffect, 8},       {effect_id::VUSKDepthEffect, 8},
        {effect_id::VUSKDenoiseLaplacianEffect, 8}, {effect_id::VUSKDenoiseLaplacianNLBEffect, 8},
        {effect_id::VUSKFocusBlurDevEffect, 8},     {effect_id::VUSKFocusBlurFastEffect, 8},
        {effect_id::VUSKGradientBlurEffect, 8},     {effect_id::VUSKZoomBlurEffect, 8},
        {effect_id::VUSKHighPassFilterEffect, 8},
    };
    const auto input = test::makeRandomImage(256, 192, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const StopRun whole = runWith(c.id, input, INT_MAX);
        EXPECT_FALSE(whole.stopped);
        EXPECT_GE(whole.asked, c.bands);
        const StopRun stopped = runWith(c.id, input, 1);
        EXPECT_TRUE(stopped.stopped);
        // The first band, the question that stops the run, and no more than
        // a quarter of the rest.
        EXPECT_LE(stopped.asked, 2 + whole.asked / 4) << "of " << whole.asked << " questions";
    }
}

// The skin softener's detail bands, which it runs once it has found skin:
// a stop after the first band of their passes ends them.
TEST(EffectStopTest, AStopAfterTheFirstBandEndsTheSkinSoftenersBands) {
    const auto input = test::makeRandomImage(256, 192, 11);
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "four blurs at once" : "one blur after another");
        const auto runBands = [&](int goOnFor) {
            test::RgbImage output(input->size(), TOLVA_RGB);
            const CountingStop token(goOnFor);
            DetailBandRun run;
            run.input = input->data();
            run.output = output.data();
            run.width = input->width();
            run.height = input->height();
            const float sigma[4] = {1.0f, 2.0f, 4.0f, 8.0f};
            std::copy(std::begin(sigma), std::end(sigma), run.sigma);
            run.amountSmall = run.amountMedium = run.amountLarge = -0.5f;
            run.maskMethod = 0;
            run.preview = preview;
            run.status = &token;
            StopRun result;
            tbb::task_arena(1).execute([&] {
                try {
                    smoothDetailBands(run);
                } catch (const ImageProcessingStatus::cancelException&) {
                    result.stopped = true;
                }
            });
            result.asked = token.asked();
            return result;
        };
        const StopRun whole = runBands(INT_MAX);
        EXPECT_FALSE(whole.stopped);
        EXPECT_GE(whole.asked, 8);
        const StopRun stopped = runBands(1);
        EXPECT_TRUE(stopped.stopped);
        EXPECT_LE(stopped.asked, 2 + whole.asked / 4) << "of " << whole.asked << " questions";
    }
}

// An effect that raises the caller's flag after its first band, then goes on
// through the banded loop as the slow effects do.
class StopsAfterFirstBand : public Effect {
public:
    StopsAfterFirstBand() : Effect("VUSKTestStopsAfterFirstBand") { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override { return {Parameter("Amount", 0.0f, 1.0f, 0.5f)}; }
    bool isNeedProcessing() const override { return true; }

    bool processImage(EffectCallContext& ctx) override {
        const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
        const int w = ctx.outImage->width();
        forEachRowUnlessStopped(ctx.outImage->height(), status.get(), [&](int y) {
            for (int x = 0; x < w; ++x) ctx.outImage->at(x, y) = PixelRGB<float>(0.9f);
            ++rows;
            if (y == 0) setStopRequest(*flag, true);
        });
        return true;
    }

    std::shared_ptr<bool> flag;
    std::atomic<int> rows{0};
};

TEST(EffectStopTest, AStoppedRunReportsStoppedAndKeepsNoPartialResult) {
    const _Size<int> size{64, 256};
    auto pixels = std::make_shared<ImageDataRGBf>(size, PixelRGB<float>(0.25f), TOLVA_RGB);
    auto image = std::make_shared<Image>(std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>()));
    auto processor = std::make_shared<ImageProcessor>();
    processor->addLayer(std::make_shared<ImageLayer>(image), 0);
    const auto effect = std::make_shared<StopsAfterFirstBand>();
    auto layer = std::make_shared<AdjustmentLayer>();
    layer->pushBackEffect(effect);
    processor->addLayer(layer, 1);
    linkBaseImageLayer(processor);
    ImageProcessorSettings run = makeExportSettings(image->rect());
    effect->flag = run.stopProcessing;
    tbb::task_arena(1).execute([&] { test::captureStderr([&] { processor->startProcessing(run); }); });
    const ProcessingRunStatus& status = processor->lastRunStatus();
    EXPECT_TRUE(status.stopped) << status.failure;
    EXPECT_FALSE(status.succeeded());
    EXPECT_EQ(effect->rows.load(), kStopBandRows) << "only the first band ran";
    // What the host reads afterwards is no mix of written and unwritten rows.
    std::shared_ptr<const ImageDataRGBf> result;
    test::captureStderr([&] { result = processor->getLastResult(); });
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->at(0, 0).r, 0.9f);
}

}  // namespace
}  // namespace vusk
