// The vignette: blend modes, the outline's weight, crop modes, off-centre
// and tiny frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "color/SCurve.h"
#include "effects/EffectTestImages.h"
#include "effects/vignette/VignetteEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using test::makeImage;
using test::setSlider;

// The NaN fill also guards the exact comparisons below: NaN equals nothing, so a pixel the effect
// skipped fails there too. The region places the input within a source picture of the given size.
std::shared_ptr<test::RgbImage> run(VignetteEffect& effect, const std::shared_ptr<const test::RgbImage>& in,
                                    _Rect<int> region, _Size<int> source) {
    // Unwritten pixels stay NaN.
    auto out = makeImage(in->width(), in->height(), PixelRGB<float>(std::numeric_limits<float>::quiet_NaN()));
    EffectCallContext ctx(in, out, nullptr, region, test::fakeSourceImage(source.width, source.height), nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    return out;
}

std::shared_ptr<test::RgbImage> runWhole(VignetteEffect& effect, const std::shared_ptr<const test::RgbImage>& in) {
    return run(effect, in, in->rect(), in->size());
}

// Looking at green is enough, since the three channels are prefilled together. A failed assertion
// leaves only this function, so the calling test goes on with its next case.
void expectAllWritten(const test::RgbImage& out, const char* what) {
    for (std::size_t i = 0; i < out.area(); ++i)
        ASSERT_TRUE(std::isfinite(out.data()[i].g)) << what << ": pixel " << i << " not written";
}

TEST(Vignette, RegisteredWithNineParameters) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKVignetteEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->parameters().size(), 9u);
    // Freshly made, the effect has nothing to do, so a caller may skip it.
    EXPECT_FALSE(effect->isNeedProcessing());
}

TEST(Vignette, AmountZeroCopies) {
    VignetteEffect effect;
    setSlider(effect, "Roundness", 60);
    setSlider(effect, "Inner Light", 80);
    // The values run past both ends of 0 to 1, so even a plain clamp would break the exact
    // comparison. Roundness and Inner Light are set to show that they do nothing without an
    // amount.
    const auto in = test::makeRandomImage(40, 30, 2, -0.2f, 1.4f);
    const auto out = runWhole(effect, in);
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]);
}

TEST(Vignette, DarkModeAndAmountPickTheBlend) {
    // A grey corner far outside the smallest ellipse has weight 1.
    const float c = 0.5f;
    // The strength is the cube of the amount: 80 gives 0.512. For a grey of 0.5, multiplying gives
    // 0.488 * 0.5 = 0.244 and the brightening blend gives 1 - 0.5 * 0.488 = 0.756.
    const float s = 0.8f * 0.8f * 0.8f;
    // The grey is squeezed to 0.9c + 0.05 before the inverse curve, which keeps it off the ends 0
    // and 1; the outer factor and offset undo that. With strength 0 the whole expression returns
    // c.
    const float sCurve =
        1.1111112f * applySCurve(applyInverseSCurve(0.9f * c + 0.050000012f) * (1.0f - 0.45f * s)) - 0.05555557f;
    // For negative amounts DarkMode switches from the S-curve to plain multiplication at exactly
    // 10, which is why 9.9 and 10 are both listed. Positive amounts give the same brightening
    // blend at DarkMode 0 and 50.
    const struct {
        float darkMode, amount, corner;
    } cases[] = {
        {0, -80, sCurve},
        {9.9f, -80, sCurve},
        {10, -80, (1 - s) * c},
        {100, -80, (1 - s) * c},
        {0, 80, 1 - (1 - c) * (1 - s)},
        {50, 80, 1 - (1 - c) * (1 - s)},
    };
    const auto in = makeImage(100, 60, PixelRGB<float>(c));
    for (const auto& k : cases) {
        VignetteEffect effect;
        setSlider(effect, "DarkMode", k.darkMode);
        setSlider(effect, "Amount", k.amount);
        setSlider(effect, "Vignette Size", 0);
        const auto out = runWhole(effect, in);
        EXPECT_NEAR(out->at(0, 0).g, k.corner, 1e-4f) << k.darkMode << " " << k.amount;
        EXPECT_NEAR(out->at(99, 59).g, k.corner, 1e-4f) << k.darkMode << " " << k.amount;
        // The centre keeps its value.
        EXPECT_EQ(out->at(50, 30).g, c);
    }
}

TEST(Vignette, AnOutlinePixelWeighsAHalfAtTheDefaults) {
    VignetteEffect effect;
    // DarkMode 50 selects the multiplying blend, and an amount of -100 has strength 1, so an
    // output of 0.5 means a weight of 0.5.
    setSlider(effect, "DarkMode", 50);
    setSlider(effect, "Amount", -100);
    // Multiplying white by 1 - weight shows the weight.
    const auto out = runWhole(effect, makeImage(100, 60, PixelRGB<float>(1.0f)));
    // The ends of the ellipse's axes on the left and top edges.
    EXPECT_NEAR(out->at(0, 30).g, 0.5f, 0.02f);
    EXPECT_NEAR(out->at(50, 0).g, 0.5f, 0.02f);
}

TEST(Vignette, CentresOutsideTheImageStillWriteEveryPixel) {
    // An offset of 100 moves the centre to the picture's edge. In the region run below, Offset X
    // 100 puts it at x = 160 of the picture, well to the right of the region, which ends at 94, so
    // mirroring about the centre cannot reach the pixels from both sides.
    const struct { float x, y; } offsets[] = {{100, 0}, {-100, -100}, {100, 100}, {0, -100}, {-60, 35}};
    const auto in = test::makeRandomImage(64, 40, 3);
    for (const auto& o : offsets) {
        VignetteEffect effect;
        setSlider(effect, "Amount", -70);
        setSlider(effect, "Offset X", o.x);
        setSlider(effect, "Offset Y", o.y);
        expectAllWritten(*runWhole(effect, in), "whole");
        // A region of a larger picture.
        expectAllWritten(*run(effect, in, {30, 20, 64, 40}, {160, 100}), "region");
    }
}

TEST(Vignette, OffsetXOfOneHundredCentresOnTheRightEdge) {
    VignetteEffect effect;
    setSlider(effect, "DarkMode", 50);
    setSlider(effect, "Amount", -100);
    setSlider(effect, "Offset X", 100);
    const auto out = runWhole(effect, makeImage(100, 60, PixelRGB<float>(1.0f)));
    EXPECT_NEAR(out->at(99, 30).g, 1.0f, 1e-6f);
    // With the centre on the right edge, the weight must grow steadily towards the left along the
    // middle row.
    EXPECT_GT(out->at(99, 30).g, out->at(50, 30).g);
    EXPECT_GT(out->at(50, 30).g, out->at(0, 30).g);
}

TEST(Vignette, CropModeMattersOnlyForRotatedCropsFromTenToUnderTwenty) {
    const auto in = test::makeRandomImage(100, 60, 4);
    auto settings = std::make_shared<ImageTransformSettings>();
    settings->canvasSize = {120, 80};
    settings->crop = CropDescription(0.2f, {10, 10, 100, 60});
    const auto additional = std::make_shared<EffectAdditionalSettings>(settings, false);
    // Each call makes its own effect but shares the settings, so the mode is the only thing that
    // differs between two results. The crop is turned by 0.2 and covers 100 x 60 of the 120 x 80
    // canvas.
    auto withCropMode = [&](float mode) {
        VignetteEffect effect;
        setSlider(effect, "Amount", -80);
        setSlider(effect, "CropMode", mode);
        effect.setAdditionalSettings(additional);
        return run(effect, in, {0, 0, 100, 60}, {120, 80});
    };
    const auto plain = withCropMode(0);
    const auto rotated = withCropMode(10);
    expectAllWritten(*rotated, "rotated");
    // Just below, at and far above the interval's ends: 5, 20 and 50 must equal mode 0 exactly,
    // while 19.9 further down must equal mode 10. Together they fix the interval as 10 up to but
    // not including 20.
    for (float mode : {5.0f, 20.0f, 50.0f}) {
        const auto out = withCropMode(mode);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], plain->data()[i]) << mode;
    }
    const auto alsoRotated = withCropMode(19.9f);
    double diff = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        ASSERT_EQ(alsoRotated->data()[i], rotated->data()[i]);
        diff += std::fabs(rotated->data()[i].g - plain->data()[i].g);
    }
    // Without this check the test would also pass if the crop mode had no effect at all.
    EXPECT_GT(diff, 0.0);
}

TEST(Vignette, FramesOfAFewPixelsCopy) {
    // A strong amount is set on purpose: at these sizes the effect must return the input exactly,
    // and because the output starts as NaN it has to write the copy itself.
    for (int side : {1, 3, 9}) {
        VignetteEffect effect;
        setSlider(effect, "Amount", -90);
        const auto in = test::makeRandomImage(side, side, 5);
        const auto out = runWhole(effect, in);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]) << side;
    }
}

}  // namespace
}  // namespace vusk
