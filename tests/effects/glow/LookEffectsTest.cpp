// The glow, Orton, fog and soft focus effects on small hand-made images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../EffectRun.h"
#include "common/TestUtil.h"
#include "effects/glow/FogFilterEffect.h"
#include "effects/glow/GlowEffect.h"
#include "effects/glow/LookHelpers.h"
#include "effects/glow/OrtonFilterEffect.h"
#include "effects/glow/SoftFocusFilterEffect.h"
#include "filters/ShadowHighlightCurves.h"
#include "frame/EffectIds.h"
#include "processing/ImageTransformSettings.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// Each effect with its variant parameter (none for the glow) and the values
// that select each variant.
struct Variant {
    const char* id;
    const char* typeName;  // empty: no variants
    float typeValue;
};

const std::vector<Variant> kVariants = {
    {effect_id::VUSKGlowEffect, "", 0.0f},
    {effect_id::VUSKOrtonFilterEffect, "OrtonType", 0.0f},
    {effect_id::VUSKOrtonFilterEffect, "OrtonType", 10.0f},
    {effect_id::VUSKFogFilterEffect, "FogType", 0.0f},
    {effect_id::VUSKFogFilterEffect, "FogType", 10.0f},
    {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 0.0f},
    {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 10.0f},
    {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 20.0f},
};

std::shared_ptr<Effect> makeVariant(const Variant& v, float amount) {
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(v.id, nullptr);
    if (!effect) return nullptr;
    if (*v.typeName) setSlider(*effect, v.typeName, v.typeValue);
    setSlider(*effect, "Amount", amount);
    return effect;
}

std::string describe(const Variant& v) {
    return std::string(v.id) + " " + v.typeName + "=" + std::to_string(v.typeValue);
}

// Values outside [0, 1] on purpose: the effects must pass them or clamp them
// as they say.
std::shared_ptr<RgbImage> wideRangeImage(int w, int h) {
    return makeImage(w, h, [](int x, int y) {
        const float t = static_cast<float>(x + 3 * y) / 20.0f;
        return PixelRGB<float>(t * 1.6f - 0.3f, 0.5f + 0.4f * std::sin(t * 5.0f), 1.0f - t);
    });
}

std::shared_ptr<const EffectAdditionalSettings> placement(_Size<int> output, _Rect<float> region) {
    auto t = std::make_shared<ImageTransformSettings>();
    t->canvasSize = output;
    t->outputSize = output;
    t->regionRect = region;
    return std::make_shared<EffectAdditionalSettings>(t, false);
}

}  // namespace

TEST(LookEffectsTest, EveryEffectIsRegisteredAndAmountZeroCopiesExactly) {
    const auto input = wideRangeImage(23, 17);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(describe(v));
        auto effect = makeVariant(v, 0.0f);
        ASSERT_TRUE(effect);
        const auto out = runEffect(*effect, input);
        for (unsigned long long i = 0; i < input->area(); ++i) ASSERT_EQ(out->data()[i], input->data()[i]) << i;
    }
}

TEST(LookEffectsTest, AnyAmountKeepsTheSizeAndGivesNumbersWithOrWithoutASourceOrRegion) {
    const auto input = makeRandomImage(40, 30, 7);
    const auto second = makeRandomImage(20, 15, 8);
    // No source picture, an empty region and a thumbnail: the scale falls back to 1.
    const _Rect<int> regions[] = {{0, 0, 40, 30}, {0, 0, 0, 0}, {0, 0, -5, 30}};
    for (const Variant& v : kVariants)
        for (const _Rect<int>& region : regions)
            for (bool withSecond : {false, true}) {
                SCOPED_TRACE(describe(v) + " region w " + std::to_string(region.width) +
                             (withSecond ? " with second" : ""));
                auto effect = makeVariant(v, 60.0f);
                EffectCallContext ctx = callOn(input, region, fakeSourceImage(400, 300), withSecond ? second : nullptr);
                if (region.width <= 0) ctx.image = nullptr;
                ASSERT_TRUE(effect->processImage(ctx));
                ASSERT_EQ(ctx.outImage->size(), input->size());
                double change = 0;
                for (unsigned long long i = 0; i < input->area(); ++i) {
                    const PixelRGB<float> p = ctx.outImage->data()[i];
                    ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << i;
                    change += std::fabs(p.g - input->data()[i].g);
                }
                EXPECT_GT(change, 0.0);
            }
}

TEST(LookEffectsTest, TypeValuesSelectTheirVariantOrFailWithAReason) {
    struct Case {
        const char* id;
        const char* typeName;
        float value;
        bool runs;
        const char* message;
    };
    const Case cases[] = {
        {effect_id::VUSKOrtonFilterEffect, "OrtonType", 4.9f, true, ""},
        {effect_id::VUSKOrtonFilterEffect, "OrtonType", 5.0f, true, ""},
        {effect_id::VUSKOrtonFilterEffect, "OrtonType", 14.9f, true, ""},
        {effect_id::VUSKOrtonFilterEffect, "OrtonType", 15.0f, false,
         "\"OrtonType\" 15 selects no Orton type: values from 0 to below 15 do"},
        {effect_id::VUSKOrtonFilterEffect, "OrtonType", 100.0f, false,
         "\"OrtonType\" 100 selects no Orton type: values from 0 to below 15 do"},
        {effect_id::VUSKFogFilterEffect, "FogType", 4.9f, true, ""},
        {effect_id::VUSKFogFilterEffect, "FogType", 5.0f, true, ""},
        {effect_id::VUSKFogFilterEffect, "FogType", 14.9f, true, ""},
        {effect_id::VUSKFogFilterEffect, "FogType", 15.0f, false,
         "\"FogType\" 15 selects no fog type: values from 0 to below 15 do"},
        {effect_id::VUSKFogFilterEffect, "FogType", 100.0f, false,
         "\"FogType\" 100 selects no fog type: values from 0 to below 15 do"},
        {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 4.0f, true, ""},
        {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 5.0f, true, ""},
        {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 24.0f, true, ""},
        {effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 25.0f, false,
         "\"SoftFocusType\" 25 selects no soft-focus type: values from 0 to below 25 do"},
    };
    const auto input = makeRandomImage(24, 16, 3);
    // The variant a value selects gives the output of the value at the
    // middle of its band: 0, 10 or 20.
    std::string reason;
    const auto outputAt = [&](const char* id, const char* typeName, float value, bool& ok, std::string& err) {
        auto effect = makeVariant({id, typeName, value}, 80.0f);
        auto out = makeImage(input->width(), input->height(), PixelRGB<float>(-7.0f));
        EffectCallContext ctx(input, out, nullptr, input->rect(), nullptr, nullptr);
        err = captureStderr([&] { ok = effect->processImage(ctx); });
        reason = effect->failureReason();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.value));
        bool ok = false;
        std::string err;
        const auto out = outputAt(c.id, c.typeName, c.value, ok, err);
        EXPECT_EQ(ok, c.runs);
        if (!c.runs) {
            // The reason in words for the user, no guard line on the terminal.
            EXPECT_EQ(reason, c.message);
            EXPECT_EQ(err, "");
            // The output is left as it was.
            EXPECT_EQ(out->data()[0], PixelRGB<float>(-7.0f));
            continue;
        }
        bool refOk = false;
        const float middle = std::round(c.value * 0.1f) * 10.0f;
        const auto ref = outputAt(c.id, c.typeName, middle, refOk, err);
        for (unsigned long long i = 0; i < input->area(); ++i) ASSERT_EQ(out->data()[i], ref->data()[i]) << i;
        // Neighbouring variants differ.
        const float other = middle == 0.0f ? 10.0f : middle - 10.0f;
        const auto different = outputAt(c.id, c.typeName, other, refOk, err);
        bool differs = false;
        for (unsigned long long i = 0; i < input->area(); ++i) differs |= !(different->data()[i] == out->data()[i]);
        EXPECT_TRUE(differs);
    }
}

TEST(LookEffectsTest, RegionMappingGrowsByTheMarginAndClipsToTheRenderedImage) {
    // Rendered at 1000 x 800 from a region of 250 x 400 base pixels:
    // Orton margin trunc(100 * 1000 / 250) = 400; fog margin
    // round(1000 * max(4, 2) * 4 / 255) = round(62.745) = 63.
    const auto zoomed = placement({1000, 800}, {0.0f, 0.0f, 250.0f, 400.0f});
    struct Case {
        const char* id;
        _Rect<int> in, want;
    };
    const Case cases[] = {
        {effect_id::VUSKOrtonFilterEffect, {450, 350, 100, 100}, {50, 0, 900, 800}},
        {effect_id::VUSKOrtonFilterEffect, {0, 0, 10, 10}, {0, 0, 410, 410}},
        {effect_id::VUSKOrtonFilterEffect, {1500, 0, 10, 10}, {0, 0, 0, 0}},
        {effect_id::VUSKFogFilterEffect, {450, 350, 100, 100}, {387, 287, 226, 226}},
        {effect_id::VUSKFogFilterEffect, {990, 790, 10, 10}, {927, 727, 73, 73}},
        {effect_id::VUSKFogFilterEffect, {-200, -200, 50, 50}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.in.x));
        auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        effect->setAdditionalSettings(zoomed);
        EXPECT_EQ(effect->getInRectForOutRect(c.in), c.want);
        EXPECT_EQ(effect->getOutRectForInRect(c.in), c.want);
    }

    FogFilterEffect fog;
    fog.setAdditionalSettings(zoomed);
    EXPECT_NEAR(fog.rectMargin(), 1000.0f * 4.0f * 4.0f / 255.0f, 1e-3f);

    // Without a placement, or with a region of no width or height, nothing
    // can be scaled: the rectangle comes back as it was.
    const std::shared_ptr<const EffectAdditionalSettings> unplaced[] = {
        nullptr,
        std::make_shared<EffectAdditionalSettings>(nullptr, false),
        placement({1000, 800}, {0.0f, 0.0f, 0.0f, 400.0f}),
        placement({1000, 800}, {0.0f, 0.0f, 250.0f, 0.0f}),
    };
    const _Rect<int> rect{10, 20, 30, 40};
    for (const char* id : {effect_id::VUSKOrtonFilterEffect, effect_id::VUSKFogFilterEffect})
        for (std::size_t k = 0; k < std::size(unplaced); ++k) {
            SCOPED_TRACE(std::string(id) + " case " + std::to_string(k));
            auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
            effect->setAdditionalSettings(unplaced[k]);
            EXPECT_EQ(effect->getInRectForOutRect(rect), rect);
        }
}

TEST(LookEffectsTest, ReducedSizesWithASecondInput) {
    struct Case {
        _Size<int> in;
        bool second;
        _Size<int> want;
    };
    const Case cases[] = {
        {{4000, 3000}, true, {1600, 1200}},  {{1000, 800}, true, {512, 409}}, {{500, 400}, true, {500, 400}},
        {{4000, 3000}, false, {4000, 3000}}, {{3000, 1}, true, {1200, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(lookReducedSize(c.in, c.second), c.want) << c.in.width;
}

TEST(LookEffectsTest, GlowWorkFactor) {
    struct Case {
        int radius, w, h;
        float want;
    };
    const Case cases[] = {
        {0, 4000, 3000, 1.0f},     // no radius: full size
        {100, 4000, 3000, 0.4f},   // 512 / 4000 is below the floor
        {10, 1000, 800, 0.7f},     // the reduced radius stays at 7 pixels
        {100, 1000, 800, 0.512f},  // a longer side of 512
        {50, 300, 200, 1.0f},      // small images are not reduced
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(glowWorkFactor(c.radius, c.w, c.h), c.want) << c.radius << " " << c.w;
}

TEST(LookEffectsTest, GlowThresholdAndExcess) {
    struct Case {
        const char* what;
        float brightness, warmth, smoothness;
        std::vector<float> greys;
        std::vector<float> want;  // empty: expect the input back
    };
    const Case cases[] = {
        // Threshold 1 lets nothing through.
        {"threshold 1", -100.0f, 50.0f, 50.0f, {0.2f, 0.6f, 1.0f, 0.9f}, {}},
        // A mean equal to the threshold 0.5 adds nothing.
        {"mean at threshold", 0.0f, 50.0f, 50.0f, {0.5f, 0.5f, 0.5f}, {}},
        // 2.0 is clamped to 1, a screen of 1 stays 1 and the excess comes back.
        {"excess kept", 100.0f, 0.0f, -100.0f, {2.0f}, {2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlowEffect glow;
        setSlider(glow, "Amount", 100.0f);
        setSlider(glow, "Brightness", c.brightness);
        setSlider(glow, "Warmth", c.warmth);
        setSlider(glow, "Smoothness", c.smoothness);
        const auto input = greyRow(c.greys);
        const auto out = runEffect(glow, input);
        for (std::size_t i = 0; i < c.greys.size(); ++i) {
            const float want = c.want.empty() ? c.greys[i] : c.want[i];
            expectPixelNear(out->data()[i], PixelRGB<float>(want), 1e-6f);
        }
    }
    // Above the threshold the picture does glow.
    GlowEffect glow;
    setSlider(glow, "Amount", 100.0f);
    const auto out = runEffect(glow, greyRow({0.8f, 0.8f}));
    EXPECT_GT(out->data()[0].g, 0.8f + 1e-3f);
}

// A picture whose red channel goes above 1 at one pixel of every seventh row
// (of none with rows 0): the in-place glow keeps only those rows' excess.
namespace {
std::shared_ptr<RgbImage> sparseHighlights(int w, int h, int every) {
    return makeImage(w, h, [every](int x, int y) {
        const float t = static_cast<float>(x * y % 17) / 16.0f;
        const bool high = every > 0 && y % every == 3 && x == 5;
        return PixelRGB<float>(high ? 1.7f : t, 1.0f - t, 0.5f);
    });
}
}  // namespace

// The glow gives the same bits whether the output is the input's storage or
// an image apart, the highlights above 1 included, for a wide and a narrow
// blur, a picture at or below 1 and one with the excess in a few rows.
TEST(LookEffectsTest, GlowInPlaceEqualsApart) {
    struct Case {
        const char* what;
        int width, height;
        float smoothness, brightness;
        int highRowsEvery;  // -1: the wide-range picture
    };
    const Case cases[] = {
        {"wide blur", 60, 40, 80.0f, 20.0f, -1},
        {"narrow blur", 30, 20, -100.0f, -40.0f, -1},
        {"picture at or below 1", 40, 30, 30.0f, 0.0f, 0},
        {"excess in a few rows", 40, 30, 60.0f, 10.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlowEffect glow;
        setSlider(glow, "Amount", 70.0f);
        setSlider(glow, "Smoothness", c.smoothness);
        setSlider(glow, "Brightness", c.brightness);
        setSlider(glow, "Warmth", 30.0f);
        const auto picture = [&] {
            return c.highRowsEvery < 0 ? wideRangeImage(c.width, c.height)
                                       : sparseHighlights(c.width, c.height, c.highRowsEvery);
        };
        const auto input = picture();
        EffectCallContext apart = callOn(input);
        ASSERT_TRUE(glow.processImage(apart));
        auto shared = input->copy();
        EffectCallContext inPlace(shared, shared, nullptr, shared->rect(), nullptr, nullptr);
        ASSERT_TRUE(glow.processImage(inPlace));
        ASSERT_EQ(std::memcmp(shared->data(), apart.outImage->data(), shared->sizeInBytes()), 0);
        // The input of the run apart is left as it was.
        const auto again = picture();
        EXPECT_EQ(std::memcmp(input->data(), again->data(), input->sizeInBytes()), 0);
    }
}

TEST(LookEffectsTest, FogRanges) {
    const auto input = wideRangeImage(30, 20);
    struct Case {
        float type, amount, lo, hi;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 0.8f, 1.0f}, {10.0f, 100.0f, 0.54f, 0.94f}, {0.0f, 30.0f, 0.0f, 1.0f},
        {10.0f, 30.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},      {10.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " amount " + std::to_string(c.amount));
        auto fog = makeVariant({effect_id::VUSKFogFilterEffect, "FogType", c.type}, c.amount);
        EffectCallContext ctx = callOn(input, input->rect(), fakeSourceImage(300, 200));
        ASSERT_TRUE(fog->processImage(ctx));
        for (unsigned long long i = 0; i < input->area(); ++i)
            for (float v : {ctx.outImage->data()[i].r, ctx.outImage->data()[i].g, ctx.outImage->data()[i].b}) {
                ASSERT_GE(v, c.lo - 1e-6f) << i;
                ASSERT_LE(v, c.hi + 1e-6f) << i;
            }
    }
}

TEST(LookEffectsTest, OrtonScreenMultiplyKeepsTheExcessThePowerCurvesDoNot) {
    // Blue -0.3 and blue 0 clamp and prefilter alike, so the screen-multiply
    // outputs differ by the excess alone; red 1.5 keeps its excess 0.5 on top
    // of a blend in [0, 1]. The power curves mix from the raw input and end in
    // [0, 1] at full amount.
    const std::vector<PixelRGB<float>> pixels = {{1.5f, 0.5f, -0.3f}, {1.5f, 0.2f, -0.3f}, {0.9f, 0.4f, -0.3f}};
    std::vector<PixelRGB<float>> zeroBlue = pixels;
    for (PixelRGB<float>& p : zeroBlue) p.b = 0.0f;
    const auto input = rowImage(pixels);
    auto screen = makeVariant({effect_id::VUSKOrtonFilterEffect, "OrtonType", 0.0f}, 100.0f);
    auto power = makeVariant({effect_id::VUSKOrtonFilterEffect, "OrtonType", 10.0f}, 100.0f);
    const auto kept = runEffect(*screen, input);
    const auto keptZero = runEffect(*screen, rowImage(zeroBlue));
    const auto mixed = runEffect(*power, input);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(kept->data()[i].b, keptZero->data()[i].b - 0.3f, 1e-6f);
        if (pixels[i].r > 1.0f) {
            EXPECT_GE(kept->data()[i].r, pixels[i].r - 1.0f - 1e-6f);
            EXPECT_LE(kept->data()[i].r, pixels[i].r + 1e-6f);
        }
        for (float v : {mixed->data()[i].r, mixed->data()[i].g, mixed->data()[i].b}) {
            EXPECT_GE(v, -1e-6f);
            EXPECT_LE(v, 1.0f + 1e-6f);
        }
    }
}

TEST(LookEffectsTest, SoftFocusScreenOnMidGreyGivesPointSevenBeforeItsCurves) {
    // Uniform grey: the blur is the image, s = 0.75 and v = 0.7; the closing
    // curves then see a median of 0.5.
    const auto input = makeImage(16, 12, PixelRGB<float>(0.5f));
    auto soft = makeVariant({effect_id::VUSKSoftFocusFilterEffect, "SoftFocusType", 0.0f}, 100.0f);
    const auto out = runEffect(*soft, input);
    auto want = makeImage(16, 12, PixelRGB<float>(0.7f));
    applyShadowHighlightCurves(want->data(), want->data(), 16, 12, -0.1f, 0.2f, medianLuminance(input), true);
    for (unsigned long long i = 0; i < input->area(); ++i) expectPixelNear(out->data()[i], want->data()[i], 1e-5f);
}

TEST(LookEffectsTest, MedianLuminance) {
    struct Case {
        std::vector<float> greys;
        float want;
    };
    const Case cases[] = {{{0.0f, 0.0f, 0.0f}, 0.0f},
                          {{0.7f}, 0.0f},
                          {{0.51f, 0.51f, 0.51f, 0.51f}, 130.0f / 256.0f},
                          {{0.1f, 0.9f, 0.9f, 0.9f}, 230.0f / 256.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(medianLuminance(greyRow(c.greys)), c.want) << c.greys.size();
}
