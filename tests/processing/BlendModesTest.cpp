/*
 * Checks blending of a top image over a base, from the formula of a mode up to the layer shortcut
 * that copies when there is nothing to blend. Most tests use uniform images, so one expected pixel
 * describes the whole result and a stray write stands out. Opacity and mask multiply into one
 * weight that mixes the mode's value with the base. The result is passed by reference: a null one
 * is created, a given one is written in place, and bad arguments leave it as it was.
 */
#include <gtest/gtest.h>

#include <memory>

#include "color/ColorConversions.h"
#include "common/TestUtil.h"
#include "core/MaskImage.h"
#include "processing/BlendModes.h"

using namespace vusk;

namespace {

using Image = std::shared_ptr<ImageDataRGBf>;

// Images that are blended together must share a profile, so the default lets tests ignore it
// unless a mismatch is the point.
Image filled(_Size<int> size, PixelRGB<float> value, ImageDataColorProfileType profile = TOLVA_RGB) {
    return std::make_shared<ImageDataRGBf>(size, value, profile);
}

// Runs one pixel through the full image path. The result starts null, so blendImages has to create
// it.
PixelRGB<float> blendOne(PixelRGB<float> top, PixelRGB<float> base, BlendModeType mode, float opacity = 1.0f) {
    Image result;
    blendImages(filled({1, 1}, top), filled({1, 1}, base), result, nullptr, opacity, mode);
    return result->at(0, 0);
}

void expectPixel(PixelRGB<float> p, PixelRGB<float> e, float tol = 1e-5f) {
    EXPECT_NEAR(p.r, e.r, tol);
    EXPECT_NEAR(p.g, e.g, tol);
    EXPECT_NEAR(p.b, e.b, tol);
}

}  // namespace

TEST(BlendModesTest, PerChannelModesOnTopBasePairs) {
    // Each row: top t and base b in every channel, the expected channel.
    struct Case {
        // The pairs lie on both sides of 0.5 to reach both branches of the contrast modes: OVERLAY
        // chooses by the base, HARD_LIGHT and SOFT_LIGHT by the top. With top 0.25 and base 0.6,
        // OVERLAY gives 1 - 2 * 0.75 * 0.4 = 0.4, while HARD_LIGHT gives 2 * 0.25 * 0.6 = 0.3.
        BlendModeType mode;
        float t, b, expected;
    };
    // COLOR_BURN of 0.8 over 0.3 is 1 - 0.7 / 0.8 = 0.125; a top of 0 would divide by zero and
    // must give 0, even over a base of 1. SCREEN is not clamped: 1.5 + 0.5 - 0.75 = 1.25. SUBTRACT
    // takes the top from the base and stops at 0, so 0.3 - 0.8 gives 0.
    const Case cases[] = {
        {NORMAL, 0.25f, 0.6f, 0.25f},        {NORMAL, 0.8f, 0.3f, 0.8f},       {MULTIPLY, 0.25f, 0.6f, 0.15f},
        {MULTIPLY, 0.8f, 0.3f, 0.24f},       {COLOR_BURN, 0.25f, 0.6f, 0.0f},  {COLOR_BURN, 0.8f, 0.3f, 0.125f},
        {COLOR_BURN, 0.0f, 1.0f, 0.0f},      {COLOR_BURN, 0.0f, 0.4f, 0.0f},   {SCREEN, 0.25f, 0.6f, 0.7f},
        {SCREEN, 0.8f, 0.3f, 0.86f},         {SCREEN, 1.5f, 0.5f, 1.25f},      {SCREEN, 1.5f, 1.2f, 0.9f},
        {OVERLAY, 0.25f, 0.6f, 0.4f},        {OVERLAY, 0.8f, 0.3f, 0.48f},     {SOFT_LIGHT, 0.25f, 0.6f, 0.48f},
        {SOFT_LIGHT, 0.8f, 0.3f, 0.448634f}, {DARKEN, 0.25f, 0.6f, 0.25f},     {DARKEN, 0.8f, 0.3f, 0.3f},
        {HARD_LIGHT, 0.25f, 0.6f, 0.3f},     {HARD_LIGHT, 0.8f, 0.3f, 0.72f},  {LIGHTEN, 0.25f, 0.6f, 0.6f},
        {LIGHTEN, 0.8f, 0.3f, 0.8f},         {DIFFERENCE, 0.25f, 0.6f, 0.35f}, {DIFFERENCE, 0.6f, 0.25f, 0.35f},
        {SUBTRACT, 0.25f, 0.6f, 0.35f},      {SUBTRACT, 0.8f, 0.3f, 0.0f},     {SUBTRACT, 1.5f, -0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " t " << c.t << " b " << c.b);
        expectPixel(blendOne(PixelRGB<float>(c.t), PixelRGB<float>(c.b), c.mode), PixelRGB<float>(c.expected));
        // Half opacity mixes the mode's value with the base.
        expectPixel(blendOne(PixelRGB<float>(c.t), PixelRGB<float>(c.b), c.mode, 0.5f),
                    PixelRGB<float>(0.5f * c.b + 0.5f * c.expected));
    }
}

TEST(BlendModesTest, HueTakesTheTopHueWithTheBaseSaturationAndValue) {
    // The base's value is its largest channel, 0.6, and its smallest is 0.2; a pure red hue
    // therefore puts 0.6 in red and 0.2 in the other two.
    const PixelRGB<float> base{0.2f, 0.6f, 0.4f};
    expectPixel(blendOne({1.0f, 0.0f, 0.0f}, base, HUE), {0.6f, 0.2f, 0.2f});
    // A grey top has no hue: the grey of the base's value.
    expectPixel(blendOne(PixelRGB<float>(0.5f), base, HUE), PixelRGB<float>(0.6f));
    // The base is clamped before its value is taken.
    expectPixel(blendOne(PixelRGB<float>(0.3f), {1.4f, 0.2f, 0.1f}, HUE), PixelRGB<float>(1.0f));
}

TEST(BlendModesTest, LuminosityAndColorExchangeLabComponents) {
    const PixelRGB<float> top{0.3f, 0.5f, 0.7f}, base{0.6f, 0.4f, 0.3f};
    float tl, ta, tb, bl, ba, bb;
    rgbToLabD50(&tl, &ta, &tb, top.r, top.g, top.b);
    rgbToLabD50(&bl, &ba, &bb, base.r, base.g, base.b);
    struct Case {
        BlendModeType mode;
        float l, a, b;
    };
    // LUMINOSITY takes lightness from the top and both colour components from the base; COLOR does
    // the reverse.
    for (const Case& c : {Case{LUMINOSITY, tl, ba, bb}, Case{COLOR, bl, ta, tb}}) {
        const PixelRGB<float> out = blendOne(top, base, c.mode);
        float l, a, b;
        // The result is compared in Lab, where the exchange is visible; the wider tolerance
        // absorbs the conversion to RGB and back.
        rgbToLabD50(&l, &a, &b, out.r, out.g, out.b);
        EXPECT_NEAR(l, c.l, 0.05f) << c.mode;
        EXPECT_NEAR(a, c.a, 0.05f) << c.mode;
        EXPECT_NEAR(b, c.b, 0.05f) << c.mode;
    }
    // A pixel over itself stays itself.
    expectPixel(blendOne(base, base, LUMINOSITY), base, 1e-4f);
    expectPixel(blendOne(base, base, COLOR), base, 1e-4f);
}

TEST(BlendModesTest, OpacityZeroAndZeroMaskGiveTheBase) {
    const _Size<int> size{5, 4};
    const Image top = filled(size, {0.9f, 0.1f, 0.5f});
    const auto zeroMask = std::make_shared<MaskImage>(size, 0.0f);
    // Walks the modes by number, so it relies on the enumerators running without gaps from NORMAL
    // to COLOR.
    for (int m = NORMAL; m <= COLOR; ++m) {
        // The base below is chosen by enum order, so a per-pixel mode placed before LUMINOSITY
        // would be tested with the in-range base.
        const auto mode = static_cast<BlendModeType>(m);
        // The per-pixel modes mix with the unclamped base, so they keep a base
        // outside 0..1 too.
        const PixelRGB<float> b =
            mode >= LUMINOSITY ? PixelRGB<float>{1.5f, -0.2f, 0.5f} : PixelRGB<float>{0.3f, 0.0f, 1.0f};
        const Image base = filled(size, b);
        for (bool useMask : {false, true}) {
            Image result;
            // Reaches weight zero in two ways: opacity 0 without a mask, or a zero mask at full
            // opacity.
            blendImages(top, base, result, useMask ? zeroMask : nullptr, useMask ? 1.0f : 0.0f, mode);
            ASSERT_TRUE(result);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    const PixelRGB<float> p = result->at(x, y);
                    // Compared exactly, without a tolerance: at weight zero the base must come
                    // through with no rounding.
                    EXPECT_EQ(p, b) << "mode " << m << " mask " << useMask;
                }
        }
    }
}

TEST(BlendModesTest, MaskScalesTheOpacityPerPixel) {
    const _Size<int> size{2, 1};
    auto mask = std::make_shared<MaskImage>(size, 0.0f);
    // The weight at x 1 is mask 0.5 times opacity 0.5, so white over black gives 0.25; at x 0 the
    // mask is 0 and the base stays.
    mask->at(1, 0) = 0.5f;
    Image result;
    blendImages(filled(size, PixelRGB<float>(1.0f)), filled(size, PixelRGB<float>(0.0f)), result, mask, 0.5f, NORMAL);
    expectPixel(result->at(0, 0), PixelRGB<float>(0.0f));
    expectPixel(result->at(1, 0), PixelRGB<float>(0.25f));
}

TEST(BlendModesTest, RectangleBlendTouchesOnlyTheRectangle) {
    const _Size<int> size{8, 6};
    // Covers x 2 to 4 and y 1 to 4 in an 8 by 6 image, leaving untouched pixels on all four sides.
    const _Rect<int> rect{2, 1, 3, 4};
    const PixelRGB<float> t(0.8f), b(0.2f);
    for (BlendModeType mode : {NORMAL, MULTIPLY, HUE}) {
        // A created result holds top outside; a given one keeps its pixels.
        Image created;
        blendImages(filled(size, t), filled(size, b), created, nullptr, 1.0f, mode, rect);
        // No blend in this test yields -1, so a pixel that still holds it was not written.
        Image given = filled(size, PixelRGB<float>(-1.0f));
        blendImages(filled(size, t), filled(size, b), given, nullptr, 1.0f, mode, rect);
        // The expected value comes from a blend without a rectangle, so both ways must agree.
        const PixelRGB<float> inside = blendOne(t, b, mode);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const bool in = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
                SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << x << "," << y);
                expectPixel(created->at(x, y), in ? inside : t);
                expectPixel(given->at(x, y), in ? inside : PixelRGB<float>(-1.0f));
            }
    }
}

TEST(BlendModesTest, RectanglePastTheImageIsClipped) {
    const _Size<int> size{4, 4};
    for (BlendModeType mode : {NORMAL, SCREEN}) {
        // The rectangle {2, 2, 100, 100} is cut to the 2 by 2 corner, so (3, 3) is written and (1,
        // 1) is not.
        Image result = filled(size, PixelRGB<float>(-1.0f));
        blendImages(filled(size, PixelRGB<float>(1.0f)), filled(size, PixelRGB<float>(0.0f)), result, nullptr, 1.0f,
                    mode, {2, 2, 100, 100});
        expectPixel(result->at(1, 1), PixelRGB<float>(-1.0f));
        expectPixel(result->at(3, 3), PixelRGB<float>(1.0f));
        // Wholly outside: nothing is written (not the whole image).
        Image outside = filled(size, PixelRGB<float>(-1.0f));
        // The rectangle ends at -5, so clipping leaves it empty. That must not be taken for a call
        // without a rectangle, which blends the whole image.
        blendImages(filled(size, PixelRGB<float>(1.0f)), filled(size, PixelRGB<float>(0.0f)), outside, nullptr, 1.0f,
                    mode, {-10, -10, 5, 5});
        expectPixel(outside->at(0, 0), PixelRGB<float>(-1.0f));
    }
}

TEST(BlendModesTest, BadArgumentsAreReportedAndNothingIsBlended) {
    const Image top = filled({4, 3}, PixelRGB<float>(0.7f));
    const Image base = filled({4, 3}, PixelRGB<float>(0.1f));
    struct Case {
        const char* message;
        Image top, base, result;
        std::shared_ptr<MaskImage> mask;
        int mode;
    };
    // A differing profile and a differing size are both reported as different types; a mask is
    // checked against the image size, a given result against the profile.
    const Case cases[] = {
        {"Images have different types", top, filled({4, 3}, PixelRGB<float>(0.1f), SRGB), nullptr, nullptr, NORMAL},
        {"Images have different types", top, filled({4, 2}, PixelRGB<float>(0.1f)), nullptr, nullptr, MULTIPLY},
        {"Mask has wrong size!", top, base, nullptr, std::make_shared<MaskImage>(_Size<int>{3, 3}, 1.0f), NORMAL},
        {"Result Image has wrong type", top, base, filled({4, 3}, PixelRGB<float>(-1.0f), SRGB), nullptr, NORMAL},
    };
    for (const Case& c : cases) {
        // blendImages may replace the pointer it is given, so a local one is passed and then
        // compared with the row's: null has to stay null, and a given image keeps its -1 pixels.
        Image result = c.result;
        const std::string err = test::captureStderr(
            [&] { blendImages(c.top, c.base, result, c.mask, 1.0f, static_cast<BlendModeType>(c.mode)); });
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(result, c.result);
        if (result) expectPixel(result->at(0, 0), PixelRGB<float>(-1.0f));
    }
    // An unknown mode is handled differently from the rows above: it is reported, but a result is
    // still created and holds the top's pixels.
    for (int mode : {14, -1}) {
        Image result;
        const std::string err = test::captureStderr(
            [&] { blendImages(top, base, result, nullptr, 1.0f, static_cast<BlendModeType>(mode)); });
        EXPECT_NE(err.find("Not implemented blending mode!"), std::string::npos);
        ASSERT_TRUE(result);
        expectPixel(result->at(2, 2), PixelRGB<float>(0.7f));
    }
}

TEST(BlendModesTest, LayerBlendOfAPlainLayerCopiesTop) {
    const Image top = filled({3, 2}, {0.9f, 0.5f, 0.1f});
    top->setLoadState(QUARTER_LOADED);
    const Image base = filled({3, 2}, PixelRGB<float>(0.3f));
    // In place when the result has top's size.
    Image result = filled({3, 2}, PixelRGB<float>(0.0f), SRGB);
    const ImageDataRGBf* before = result.get();
    // The rectangle does not limit the copy, as (0, 0) lies outside it and still receives top. The
    // SRGB result, which blendImages would refuse, is accepted and takes over top's profile and
    // load state.
    blendLayerImages(top, base, result, 1.0f, NORMAL, nullptr, {1, 1, 1, 1});
    EXPECT_EQ(result.get(), before);
    EXPECT_EQ(result->colorProfileType(), TOLVA_RGB);
    EXPECT_EQ(result->getLoadState(), QUARTER_LOADED);
    expectPixel(result->at(0, 0), {0.9f, 0.5f, 0.1f});
    // Otherwise a full copy replaces it.
    Image other = filled({1, 1}, PixelRGB<float>(0.0f));
    blendLayerImages(top, base, other, 1.0f, NORMAL, nullptr);
    EXPECT_EQ(other->size(), top->size());
    // Anything else blends.
    Image blended;
    blendLayerImages(top, base, blended, 0.5f, NORMAL, nullptr);
    // Opacity 0.5 rules out the plain copy, so the red channel is 0.5 * 0.9 + 0.5 * 0.3 = 0.6.
    expectPixel(blended->at(2, 1), {0.6f, 0.4f, 0.2f});
}

TEST(BlendModesTest, BlendPixelMayWriteIntoItsInputs) {
    PixelRGB<float> top{0.8f, 0.4f, 0.2f}, base{0.5f, 0.5f, 0.5f};
    const auto multiply = [](float t, float b) { return t * b; };
    // The base is input and output at once, so its old value must be read before it is
    // overwritten: red is 0.5 * 0.5 + 0.5 * (0.8 * 0.5) = 0.45.
    blendPixel(&top, &base, &base, 0.5f, multiply);
    expectPixel(base, {0.45f, 0.35f, 0.3f});
    PixelRGB<float> self{0.5f, 0.2f, 1.0f};
    // With one pixel in all three roles at full opacity, each channel is squared: 0.2 becomes
    // 0.04.
    blendPixel(&self, &self, &self, 1.0f, multiply);
    expectPixel(self, {0.25f, 0.04f, 1.0f});
}
