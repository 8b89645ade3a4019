/*
 * Checks the overlay that marks clipped channels: in shadow mode a channel below 0.01 becomes 0
 * and the others 1, in highlight mode a channel above 0.99 becomes 1 and the others 0. The mode is
 * switched by setShadowClipping, not by a slider. Further tests cover writing into the input image
 * and an image without pixels.
 */
#include "effects/tone/BlackAndWhiteOverlayPixelsEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/TestUtil.h"
#include "effects/EffectRun.h"

namespace {

using namespace vusk;
using vusk::test::rowImage;
using vusk::test::runEffect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ClippingOverlay, StartsInShadowModeWithoutParametersAndOutsideTheFactory) {
    BlackAndWhiteOverlayPixelsEffect effect;
    EXPECT_TRUE(effect.shadowClipping());
    EXPECT_EQ(effect.id(), "VUSKBlackAndWhiteOverlayPixelsEffect");
    EXPECT_TRUE(effect.parameters().empty());
    std::shared_ptr<Effect> made;
    // The factory doesn't know this id, so the result stays null; stderr is captured around the
    // call to keep any message out of the test log.
    vusk::test::captureStderr([&] { made = EffectFactory::instance().makeEffectWithID(effect.id(), nullptr); });
    EXPECT_FALSE(made);
}

TEST(ClippingOverlay, Thresholds) {
    const std::vector<PixelRGB<float>> in = {
        {0.005f, 0.5f, 1.2f}, {0.995f, 0.99f, 0.5f}, {0.01f, -0.3f, 0.0f}, {kNaN, 1.0f, 0.991f}};
    BlackAndWhiteOverlayPixelsEffect shadows;
    const auto s = runEffect(shadows, rowImage(in));
    EXPECT_EQ(s->data()[0], PixelRGB<float>(0, 1, 1));
    EXPECT_EQ(s->data()[1], PixelRGB<float>(1, 1, 1));
    EXPECT_EQ(s->data()[2], PixelRGB<float>(1, 0, 0));  // exactly 0.01 is not clipped
    EXPECT_EQ(s->data()[3], PixelRGB<float>(1, 1, 1));  // NaN shows as 1

    BlackAndWhiteOverlayPixelsEffect highlights;
    highlights.setShadowClipping(false);
    const auto h = runEffect(highlights, rowImage(in));
    EXPECT_EQ(h->data()[0], PixelRGB<float>(0, 0, 1));
    EXPECT_EQ(h->data()[1], PixelRGB<float>(1, 0, 0));  // exactly 0.99 is not clipped
    EXPECT_EQ(h->data()[2], PixelRGB<float>(0, 0, 0));
    EXPECT_EQ(h->data()[3], PixelRGB<float>(1, 1, 1));
}

TEST(ClippingOverlay, InPlaceEqualsOutOfPlace) {
    std::vector<PixelRGB<float>> pixels;
    for (int i = 0; i < 500; ++i) {
        // Red and green step through 0 to 1 by 0.01 in opposite directions, while blue peaks at
        // 0.0123 and crosses the shadow limit of 0.01 between v = 0.81 and 0.82.
        const float v = (i % 101) / 100.0f;
        pixels.emplace_back(v, 1.0f - v, v * 0.0123f);
    }
    for (bool shadow : {true, false}) {
        BlackAndWhiteOverlayPixelsEffect effect;
        effect.setShadowClipping(shadow);
        const auto separate = runEffect(effect, rowImage(pixels));
        // The call below overwrites its input, so it gets its own copy.
        auto image = rowImage(pixels);
        EffectCallContext ctx(image, image, nullptr, {}, nullptr, nullptr);
        ASSERT_TRUE(effect.processImageWrapper(ctx));
        for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(image->data()[i], separate->data()[i]) << i;
    }
}

TEST(ClippingOverlay, EmptyInputWritesNothing) {
    BlackAndWhiteOverlayPixelsEffect effect;
    // Five wide but zero high: there are no pixels, yet the call has to report success.
    auto empty = std::make_shared<vusk::test::RgbImage>(_Size<int>(5, 0), TOLVA_RGB);
    EffectCallContext ctx(empty, empty, nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
}

}  // namespace
