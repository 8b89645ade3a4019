#include <gtest/gtest.h>

#include "effects/EffectTestImages.h"
#include "effects/blur/ZoomBlur.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

// Rays of one ring cross the same pixels from several threads. With green
// twice and blue four times red in every input pixel, a pixel holding parts
// of two rays' values would break the relation; sums of scaled values by
// powers of two keep it exactly.
TEST(ZoomBlurConcurrencyTest, EveryPixelHoldsTheWholeValueOfOneRay) {
    const int W = 96, H = 80;
    const auto random = test::makeRandomImage(W, H, 17);
    const auto in = test::makeImage(W, H, [&](int x, int y) {
        const float v = random->at(x, y).r;
        return Px(v, 2.0f * v, 4.0f * v);
    });
    for (int round = 0; round < 4; ++round) {
        auto out = test::makeImage(W, H);
        std::copy_n(in->data(), W * H, out->data());
        GradientBlurSettings s;
        s.width = W;
        s.height = H;
        s.centerX = 30 + round * 9;
        s.centerY = 40 - round * 5;
        s.innerRadius = 3;
        s.outerRadius = 25;
        s.maxRadius = 8;
        s.minSide = H;
        ZoomBlur blur(in->data(), out->data(), s);
        blur.process();
        for (int i = 0; i < W * H; ++i) {
            const Px& p = out->data()[i];
            ASSERT_EQ(p.g, 2.0f * p.r) << i;
            ASSERT_EQ(p.b, 4.0f * p.r) << i;
        }
    }
}

}  // namespace
}  // namespace vusk
