/*
 * Runs one effect object from six threads on the same image and region and demands a single
 * computation of the maps and identical outputs. Context and slider are set before the threads
 * start; after that they only call processImage.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/DynBrightnessEffect.h"

namespace vusk {
namespace {

TEST(DynBrightnessEffectConcurrency, ConcurrentRunsOfOneRegionComputeOnce) {
    const auto in =
        test::makeImage(64, 48, [](int x, int y) { return PixelRGB<float>(0.05f + 0.01f * ((x ^ y) % 20)); });
    DynBrightnessEffect effect;
    effect.setContext(test::previewContext(in));
    test::setSlider(effect, "Smart Tone", 70.0f);

    // Sized up front with one slot per thread, so no two threads write to the same element.
    std::vector<std::shared_ptr<test::RgbImage>> outs(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < outs.size(); ++t)
        threads.emplace_back([&, t] {
            auto ctx = test::callOn(in);
            EXPECT_TRUE(effect.processImage(ctx));
            outs[t] = ctx.outImage;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(test::computations(&effect), 1u);
    for (std::size_t t = 1; t < outs.size(); ++t)
        for (std::size_t k = 0; k < in->area(); ++k) ASSERT_EQ(outs[t]->data()[k], outs[0]->data()[k]);
}

}  // namespace
}  // namespace vusk
