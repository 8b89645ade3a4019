// The span rules of a per-pixel stack are shared by every thread of a
// streamed export: spans run at once from many threads give the pixels of
// the effects' own runs, one after the other, on the whole picture.
#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "frame/EffectIds.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/PerPixelStack.h"

namespace vusk {
namespace {

// Sets one slider by its exact name. A null effect is passed on for the test to catch before it
// goes into a layer.
std::shared_ptr<Effect> effectWith(const char* id, const char* name, float value) {
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
    if (effect)
        if (Parameter* p = findParameter(effect->parameters(), name)) p->setValue(value);
    return effect;
}

TEST(PerPixelStackConcurrencyTest, SpansFromManyThreadsGiveTheWholeRunsPixels) {
    const int width = 301, height = 97;
    ImageDataRGBf input(_Size<int>{width, height}, TOLVA_RGB);
    std::mt19937 random(11);
    // The range reaches slightly past 0 and 1 at both ends, so values outside the normal range are
    // covered too.
    std::uniform_real_distribution<float> unit(-0.05f, 1.05f);
    // Braces evaluate their parts from left to right, so with the fixed seed each channel gets the
    // same number on each run.
    for (std::size_t i = 0; i < input.area(); ++i) input.data()[i] = {unit(random), unit(random), unit(random)};

    const std::vector<std::shared_ptr<Effect>> effects = {effectWith(effect_id::VUSKExposureEffect, "Exposure", 20.0f),
                                                          effectWith(effect_id::VUSKContrastEffect, "Contrast", 30.0f),
                                                          effectWith(effect_id::VUSKVibranceEffect, "Vibrance", 40.0f)};
    std::vector<std::shared_ptr<AdjustmentLayer>> layers;
    for (const auto& effect : effects) {
        ASSERT_TRUE(effect);
        layers.push_back(std::make_shared<AdjustmentLayer>());
        layers.back()->pushBackEffect(effect);
    }
    const auto stack = PerPixelStack::of(layers, nullptr);
    ASSERT_TRUE(stack);
    ASSERT_TRUE(stack->runsOnSpans());

    // The whole picture through the band road first: the same effect objects.
    const std::shared_ptr<const ImageDataRGBf> whole = stack->run(std::make_shared<ImageDataRGBf>(input));
    ASSERT_TRUE(whole);

    for (int run = 0; run < 3; ++run) {
        ImageDataRGBf spans(input);
        const auto n = static_cast<std::int64_t>(spans.area());
        // The lengths are 37, 101 and 165, so the cuts between threads fall elsewhere in each run.
        const std::int64_t span = 37 + 64 * run;
        // Rounds up so that the tail gets a span of its own: 301 * 97 = 29197 pixels in spans of
        // 37 make 789 full ones and one of 4, so 790.
        const std::int64_t count = (n + span - 1) / span;
        // A grain of 1 lets the range be split down to single spans.
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count, 1),
                          [&](const tbb::blocked_range<std::int64_t>& r) {
                              for (std::int64_t k = r.begin(); k < r.end(); ++k) {
                                  // Span k covers only the pixels from k * span up to the next
                                  // start, so no two threads write the same pixel and no lock is
                                  // needed.
                                  const std::int64_t at = k * span;
                                  EXPECT_TRUE(stack->runSpan(spans.data() + at, std::min(span, n - at)));
                              }
                          });
        // parallel_for returns only when all spans are done, so the pixels can be read here.
        // Comparing bytes demands the exact bits, not just close values.
        EXPECT_EQ(std::memcmp(spans.data(), whole->data(), input.area() * sizeof(PixelRGB<float>)), 0) << "run " << run;
    }
}

}  // namespace
}  // namespace vusk
