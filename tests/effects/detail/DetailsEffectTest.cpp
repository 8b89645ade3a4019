/*
 * Checks the details effect against planes and weights that the tests work out themselves, and
 * against its own runs by other routes. Most runs treat the picture as a region of a source 64
 * times as wide, which sets the width of the detail bands. computeDetailsPlanes supplies the luma
 * levels and the edge mask from which expected pixels are built. Runs in place, beside the input,
 * as a preview and as an export must agree exactly, while comparisons with a formula allow for
 * rounding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectTestImages.h"
#include "effects/detail/DetailsEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

constexpr int kW = 48, kH = 32;
// A source picture 64 times the region's width makes the band unit W = 2.
constexpr int kSourceWidth = kW * 64;
// 48 * 64 * 0.000656168 = 2.016. The tests pass this to computeDetailsPlanes, so it must equal the
// unit the effect derives from kSourceWidth; otherwise their planes would describe other bands
// than the effect used.
constexpr float kBandUnit = static_cast<float>(kW) * 64.0f * 0.000656168f;

// Sets a new context on each call and passes a source kSourceWidth pixels wide, so that the
// effect's bands match kBandUnit.
std::shared_ptr<RgbImage> run(DetailsEffect& effect, std::shared_ptr<const RgbImage> input,
                              std::shared_ptr<const RgbImage> developed) {
    effect.setContext(test::previewContext(std::move(developed)));
    EffectCallContext ctx = test::callOn(input, input->rect(), test::fakeSourceImage(kSourceWidth, kH * 64));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

// Soft shapes with fine texture, in [0, 1].
std::shared_ptr<RgbImage> texturedPicture() {
    // The base stays between 0.1 and 0.5 and the checkerboard adds at most 0.08, so no clamp is
    // reached. The board changes at every pixel, which puts detail into the finest band.
    return test::makeImage(kW, kH, [](int x, int y) {
        const float base = 0.3f + 0.2f * std::sin(x * 0.15f) * std::cos(y * 0.2f);
        const float fine = ((x + y) % 2) * 0.08f;
        return PixelRGB<float>(base + fine, 0.9f * base + fine, 0.7f * base + fine);
    });
}

TEST(DetailsEffect, NeutralBandsGiveTheInputWithNegativesAtZero) {
    auto input = test::makeRandomImage(kW, kH, 3, -0.5f, 2.0f);
    DetailsEffect effect;
    test::setSlider(effect, "Masking", 70.0f);
    // The developed image is textured and unrelated to the input. With the three band sliders at 0
    // none of that texture may reach the output, whatever the masking.
    auto out = run(effect, input, texturedPicture());
    for (std::size_t i = 0; i < input->area(); ++i) {
        const PixelRGB<float> p = input->data()[i];
        test::expectPixelNear(out->data()[i], {std::max(p.r, 0.0f), std::max(p.g, 0.0f), std::max(p.b, 0.0f)}, 2e-5f);
    }
}

TEST(DetailsEffect, InPlaceGivesTheSeparateOutputAboveOneAndBelowZero) {
    // Beside its input the effect reads it clamped and adds back what lay
    // above 1; in place it keeps that aside first. Both roads must agree to
    // the bit, on neutral and on strong bands.
    struct Case {
        float small, large;
    };
    const Case cases[] = {{0.0f, 0.0f}, {80.0f, -60.0f}};
    const auto input = test::makeRandomImage(kW, kH, 7, -0.5f, 2.5f);
    const auto developed = texturedPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.small);
        auto configure = [&](DetailsEffect& effect) {
            test::setSlider(effect, "Overall_Small_Detail", c.small);
            test::setSlider(effect, "Overall_Large_Detail", c.large);
            effect.setContext(test::previewContext(developed));
        };
        DetailsEffect apart;
        configure(apart);
        EffectCallContext separate = test::callOn(input, input->rect(), test::fakeSourceImage(kSourceWidth, kH * 64));
        ASSERT_TRUE(apart.processImage(separate));

        DetailsEffect inside;
        configure(inside);
        auto shared = input->copy();
        EffectCallContext inPlace = test::callOn(shared, shared->rect(), test::fakeSourceImage(kSourceWidth, kH * 64));
        // Writing over the input is set up by replacing the output that came with the call.
        inPlace.outImage = shared;
        ASSERT_TRUE(inside.processImage(inPlace));

        bool above = false;
        for (std::size_t i = 0; i < input->area(); ++i) {
            const PixelRGB<float> a = separate.outImage->data()[i], b = shared->data()[i];
            ASSERT_EQ(a.r, b.r) << i;
            ASSERT_EQ(a.g, b.g) << i;
            ASSERT_EQ(a.b, b.b) << i;
            // The input reaches 2.5, so some output must lie above 1. Otherwise two runs that both
            // lost the excess would still agree.
            above = above || a.r > 1.0f;
        }
        EXPECT_TRUE(above) << "no value above 1 came back";
    }
}

TEST(DetailsEffect, AnExportWorksItsBandsOutAsThePreviewsPlanesGiveThem) {
    // An export keeps nothing and works the levels and the mask out a band
    // of rows at a time; it must give a preview's result to the bit, in
    // place too, where the developed image may be the very buffer it writes.
    struct Case {
        const char* what;
        int w, h;
        bool inPlace, developedIsInput;
    };
    const Case cases[] = {
        {"many bands, the last one short", 23, 101, false, false},
        {"many bands, in place", 23, 101, true, false},
        {"many bands, in place over the developed image", 23, 101, true, true},
        {"one band shorter than the mask's margin", 40, 5, true, true},
        {"a last band of one row", 17, 97, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = test::makeRandomImage(c.w, c.h, 11, -0.3f, 1.6f);
        // When the developed image is the input, the preview still reads it unchanged, because it
        // writes to a separate output. That makes its result the reference for the export that
        // overwrites its own source.
        const auto developed = c.developedIsInput ? input : test::makeRandomImage(c.w, c.h, 12, 0.0f, 1.0f);
        const auto source = test::fakeSourceImage(c.w * 64, c.h * 64);
        auto configure = [&](DetailsEffect& effect) {
            test::setSlider(effect, "Overall_Small_Detail", 70.0f);
            test::setSlider(effect, "Overall_Medium_Detail", -40.0f);
            test::setSlider(effect, "Overall_Large_Detail", 55.0f);
            test::setSlider(effect, "HighlightsProtection", 30.0f);
        };
        DetailsEffect preview;
        configure(preview);
        preview.setContext(test::previewContext(developed));
        EffectCallContext kept = test::callOn(input, input->rect(), source);
        ASSERT_TRUE(preview.processImage(kept));

        DetailsEffect exported;
        configure(exported);
        auto context = test::previewContext(nullptr);
        context->exportMode = true;
        // The export works on its own copy, which an in-place run overwrites, so the input remains
        // as it was for the preview.
        auto image = input->copy();
        // With both flags set, input, output and developed image are one buffer. Rows already
        // written then no longer hold the developed values that a later band needs, so the export
        // has to set them aside in time.
        context->inImageDeveloped = c.developedIsInput ? image : developed;
        exported.setContext(context);
        EffectCallContext run = test::callOn(image, image->rect(), source);
        if (c.inPlace) run.outImage = image;
        ASSERT_TRUE(exported.processImage(run));
        // An empty cache confirms that the run kept no planes, as an export should.
        EXPECT_EQ(exported.cache().size(), 0u);
        for (std::size_t i = 0; i < input->area(); ++i) {
            const PixelRGB<float> a = kept.outImage->data()[i], b = run.outImage->data()[i];
            ASSERT_EQ(a.r, b.r) << i;
            ASSERT_EQ(a.g, b.g) << i;
            ASSERT_EQ(a.b, b.b) << i;
        }
    }
}

TEST(DetailsEffect, SmallDetailAtMinusHundredRemovesTheFinestBand) {
    // With the input equal to the developed image, the luma becomes L1 and
    // every channel follows the luma ratio, weighted by the mask.
    auto picture = texturedPicture();
    // Works from the same picture and band unit as the effect's run below, so levels and mask can
    // be compared pixel by pixel.
    const DetailsPlanes planes = computeDetailsPlanes(*picture, kBandUnit);
    struct Case {
        float masking;
        float (*weight)(float e);
    };
    // The weights are those of detailsMaskWeight for each masking value: at 0 the mask has no say,
    // at 80 the weight is the mask itself, and at 100 it is 0.4 of it.
    const Case cases[] = {
        {0.0f, [](float) { return 1.0f; }},
        {80.0f, [](float e) { return e; }},
        {100.0f, [](float e) { return 0.4f * e; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masking);
        DetailsEffect effect;
        test::setSlider(effect, "Overall_Small_Detail", -100.0f);
        test::setSlider(effect, "Masking", c.masking);
        auto out = run(effect, picture, picture);
        double removed = 0;
        for (std::size_t i = 0; i < picture->area(); ++i) {
            const float L0 = planes.levels[0]->data()[i], L1 = planes.levels[1]->data()[i];
            // The small constant keeps the division defined at black: with both levels at 0 the
            // ratio is 1 and the pixel stays as it is.
            const float ratio = (std::max(L1, 0.0f) + 1.5259022e-5f) / (std::max(L0, 0.0f) + 1.5259022e-5f);
            // The weight moves the gain from 1 towards the ratio. With L0 = 0.50 and L1 = 0.46 the
            // ratio is about 0.92, and a weight of 0.5 gives a gain of 0.96.
            const float g = 1.0f + (ratio - 1.0f) * c.weight(planes.edgeMask->data()[i]);
            const PixelRGB<float> p = picture->data()[i];
            test::expectPixelNear(out->data()[i], {p.r * g, p.g * g, p.b * g}, 2e-5f);
            removed += std::fabs(L0 - L1);
        }
        // If the two levels were equal, each gain would be 1 and an effect that did nothing would
        // pass, so the finest band must hold some detail on average.
        EXPECT_GT(removed / static_cast<double>(picture->area()), 1e-3) << "the finest band is empty";
    }
}

TEST(DetailsEffect, FullHighlightsProtectionLeavesBrightAreasAlone) {
    // Left half bright, right half dark, the same texture on both.
    auto picture = test::makeImage(kW, kH, [](int x, int y) {
        const float fine = ((x + y) % 2) * 0.1f;
        return PixelRGB<float>((x < kW / 2 ? 0.8f : 0.15f) + fine);
    });
    const DetailsPlanes planes = computeDetailsPlanes(*picture, kBandUnit);
    DetailsEffect effect;
    test::setSlider(effect, "Overall_Small_Detail", 100.0f);
    test::setSlider(effect, "Overall_Medium_Detail", -60.0f);
    test::setSlider(effect, "HighlightsProtection", 100.0f);
    // At masking 0 the weight is 1 everywhere, so it has to be the highlights protection that
    // holds the bright side still.
    test::setSlider(effect, "Masking", 0.0f);
    auto out = run(effect, picture, picture);
    int bright = 0, darkChanged = 0;
    for (std::size_t i = 0; i < picture->area(); ++i) {
        // The smoothed level decides which side a pixel belongs to, not its own value. Pixels
        // between 1/3 and 2/3, where the halves run into each other, are not checked.
        if (planes.levels[3]->data()[i] >= 2.0f / 3.0f) {
            ++bright;
            test::expectPixelNear(out->data()[i], picture->data()[i], 2e-5f);
        } else if (planes.levels[3]->data()[i] <= 1.0f / 3.0f &&
                   std::fabs(out->data()[i].g - picture->data()[i].g) > 1e-3f) {
            ++darkChanged;
        }
    }
    // Both counts must be above 0: the first shows that protected pixels were really compared, the
    // second that the bands were strong enough to change the unprotected side.
    EXPECT_GT(bright, 0);
    EXPECT_GT(darkChanged, 0) << "the protection reached the dark side";
}

TEST(DetailsEffect, MaskingWeights) {
    struct Case {
        float e, k, weight;
    };
    // Masking 0, 50, 80 and 100 map to k = -1, -0.9, 0 and 0.6.
    const Case cases[] = {{0.0f, -1.0f, 1.0f}, {0.7f, -1.0f, 1.0f}, {0.5f, -0.9f, 0.95f},
                          {0.3f, 0.0f, 0.3f},  {1.0f, 0.6f, 0.4f},  {0.5f, 0.6f, 0.2f}};
    // For k up to 0 the expected weights follow (1 + k) * e - k: e = 0.5 with k = -0.9 gives 0.05
    // + 0.9 = 0.95. Above 0 they follow (1 - k) * e, so the same e with k = 0.6 gives 0.2. Both
    // forms give e at k = 0, so the weight does not jump there.
    for (const Case& c : cases) EXPECT_NEAR(detailsMaskWeight(c.e, c.k), c.weight, 1e-6f) << c.e << " " << c.k;
}

}  // namespace
}  // namespace vusk
