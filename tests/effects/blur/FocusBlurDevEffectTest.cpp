// The elliptical focus blur: kernel choice, radius clamps, copies when idle,
// renormalised borders and regions that agree with the whole render.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "effects/EffectTestImages.h"
#include "effects/blur/FocusBlurDevEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::callOn;
using test::makeRandomImage;
using test::setSlider;

TEST(FocusBlurDev, RegisteredWithEightParameters) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKFocusBlurDevEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->parameters().size(), 8u);
}

// The disk covers the values from 5 up to but not including 15; everything tried on either side
// gets the other kernel.
TEST(FocusBlurDev, BlurTypeSelectsTheKernel) {
    const struct {
        float type;
        bool disk;
    } cases[] = {{0, false}, {4.99f, false}, {5, true}, {10, true}, {14.99f, true}, {15, false}, {100, false}};
    for (const auto& c : cases) {
        FocusBlurDevEffect effect;
        setSlider(effect, "Blur Type", c.type);
        EXPECT_EQ(focusBlurUsesDisk(effect.parameters()), c.disk) << c.type;
    }
}

TEST(FocusBlurDev, KernelsSumToOneAndTheDiskIsStrict) {
    for (bool disk : {true, false})
        for (int r : {1, 2, 7, 15}) {
            const auto k = focusBlurKernel(r, disk);
            // The kernel is a full square stored row by row, so radius 2 has 5 x 5 = 25 weights
            // and the offset (dx, dy) sits at (dy + 2) * 5 + dx + 2.
            ASSERT_EQ(k.size(), std::size_t((2 * r + 1) * (2 * r + 1)));
            EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-5) << r;
        }
    // Radius 2: the offsets (0, ±2) and (±2, 0) lie on the circle, not inside it.
    const auto d = focusBlurKernel(2, true);
    // Index 2 is the offset (0, -2) at distance exactly 2, index 7 is (0, -1) at distance 1, and
    // index 0 is the corner (-2, -2) at about 2.83. A test with <= instead of < would give index 2
    // a weight.
    EXPECT_EQ(d[2], 0.0f);
    EXPECT_GT(d[7], 0.0f);
    EXPECT_EQ(d[0], 0.0f);
}

// The sliders are crossed on purpose of the clamp: an outer slider at 0 still yields 0.2, and the
// inner radius comes back 0.1 below it although its slider stands at 100.
TEST(FocusBlurDev, InnerRadiusStaysBelowTheOuter) {
    FocusBlurDevEffect effect;
    setSlider(effect, "Inner Radius", 100);
    setSlider(effect, "Outer Radius", 0);
    const auto [inner, outer] = focusBlurRadii(effect.parameters());
    EXPECT_NEAR(inner, 0.1f, 1e-6f);
    EXPECT_NEAR(outer, 0.2f, 1e-6f);
}

TEST(FocusBlurDev, SmallRadiiCopyTheInput) {
    const auto in = makeRandomImage(30, 20, 1);
    // Amount 13 gives 1.95 pixels (1 after truncation); a 30-pixel preview of
    // a picture 480 wide brings 100 (15 pixels) under one pixel.
    const struct {
        float amount;
        int sourceWidth;
    } cases[] = {{0, 30}, {13, 30}, {100, 480}};
    for (const auto& c : cases) {
        FocusBlurDevEffect effect;
        setSlider(effect, "Amount", c.amount);
        // The rectangle spans the whole source while the input stays 30 x 20, so the third case
        // scales the radius by 30 / 480: 15 pixels become about 0.94. The second case shows that a
        // radius truncated to 1 is copied too.
        auto ctx = callOn(in, {0, 0, c.sourceWidth, c.sourceWidth * 2 / 3},
                          test::fakeSourceImage(c.sourceWidth, c.sourceWidth * 2 / 3));
        ASSERT_TRUE(effect.processImage(ctx));
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << c.amount;
    }
}

// Near a border part of the kernel falls outside the picture. Unless the sum is divided by the
// weight that remains, edge pixels would come out darker than the rest. The two types take one
// kernel each.
TEST(FocusBlurDev, AConstantImageStaysConstantBordersIncluded) {
    for (float type : {0.0f, 10.0f}) {
        FocusBlurDevEffect effect;
        setSlider(effect, "Amount", 100);
        setSlider(effect, "Blur Type", type);
        const auto in = test::makeImage(40, 30, PixelRGB<float>(0.6f, 0.3f, 0.9f));
        auto ctx = callOn(in);
        ASSERT_TRUE(effect.processImage(ctx));
        for (std::size_t i = 0; i < in->area(); ++i)
            test::expectPixelNear(ctx.outImage->data()[i], in->data()[i], 1e-5f);
    }
}

TEST(FocusBlurDev, BlursOutsideTheFocusAndKeepsItsCentre) {
    FocusBlurDevEffect effect;
    setSlider(effect, "Amount", 100);
    const auto in = test::checkerboard(80, 60, 1, 0.0f, 1.0f);
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(ctx.outImage->at(40, 30), in->at(40, 30));
    // A fine pattern of zeros and ones averages to 0.5, so a pixel near the corner, far from the
    // focus, must end up close to that.
    EXPECT_NEAR(ctx.outImage->at(2, 2).g, 0.5f, 0.1f);
}

TEST(FocusBlurDev, ARegionEqualsTheSamePixelsOfTheWholeRender) {
    const auto whole = makeRandomImage(96, 64, 7);
    const auto source = test::fakeSourceImage(96, 64);
    FocusBlurDevEffect effect;
    setSlider(effect, "Amount", 100);
    setSlider(effect, "Origin X", 30);
    setSlider(effect, "Tilt", 40);
    setSlider(effect, "Ratio", -50);
    auto all = callOn(whole, whole->rect(), source);
    ASSERT_TRUE(effect.processImage(all));

    // The region the host asks for, grown as the effect requests.
    effect.setAdditionalSettings(test::placedOn({96, 64}, {0, 0, 96, 64}, {96, 64}));
    const _Rect<int> wanted{20, 10, 40, 30};
    const _Rect<int> grown = effect.getInRectForOutRect(wanted);
    // Amount 100 means 15 pixels, and the effect asks for 16 on each side: x becomes 4 and the
    // width 72, which still fits the 96 columns.
    EXPECT_EQ(grown.x, 20 - 16);
    EXPECT_EQ(grown.width, 40 + 32);
    const auto part = whole->copy(grown);
    auto region = callOn(part, grown, source);
    ASSERT_TRUE(effect.processImage(region));
    // Only the wanted pixels are compared, since those in the margin lack neighbours that the
    // whole render had. The output uses the part's own coordinates, hence the subtraction of
    // grown.x and grown.y.
    for (int y = wanted.y; y < wanted.y + wanted.height; ++y)
        for (int x = wanted.x; x < wanted.x + wanted.width; ++x)
            test::expectPixelNear(region.outImage->at(x - grown.x, y - grown.y), all.outImage->at(x, y), 1e-5f);
}

}  // namespace
}  // namespace vusk
