/*
 * Runs one effect from six threads on the same source while the odd ones clear its cache, then
 * checks that the level is still the right median.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/tone/BlackWhiteEffect.h"

namespace vusk {
namespace {

TEST(BlackWhiteEffectConcurrency, ConcurrentRunsMeasureOneLevel) {
    const auto in = test::makeImage(32, 32, [](int, int y) { return PixelRGB<float>(y < 16 ? 0.2f : 0.8f); });
    BlackWhiteEffect effect;
    effect.setContext(test::previewContext(in));
    test::setSlider(effect, "Whites", 50.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            auto ctx = test::callOn(in);
            EXPECT_TRUE(effect.processImage(ctx));
            if (t % 2) effect.clearCache();
        });
    for (auto& t : threads) t.join();
    // A clear may have come last and left no level, so one more run measures it before the check.
    auto ctx = test::callOn(in);
    EXPECT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(effect.luminanceLevel(), 51.0f / 256.0f);
}

}  // namespace
}  // namespace vusk
