/*
 * Checks the tone steps of a photo development pipeline: contrast, luma changes, highlight and
 * shadow gains, over-range recovery, exposure and tone curves. Curve and pixel functions are
 * compared with known values first, then DevelopToneBase applies its settings to a synthetic
 * gradient image in place. Because the steps overwrite their input, tests keep a copy or build a
 * fresh image for the comparison. Some recovery steps come in pairs, where a first call moves the
 * image into a working domain and a second call brings it back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <random>

#include "filters/DevelopToneBase.h"

namespace vusk {
namespace {

TEST(DevelopToneSettings, Defaults) {
    const DevelopToneSettings s;
    EXPECT_EQ(s.temperature, 5000.0f);
    EXPECT_EQ(s.tint, 0.0f);
    EXPECT_EQ(s.exposure + s.exposureOffset + s.rawHighlights + s.highlights + s.rawShadows + s.shadows + s.contrast,
              0.0f);
    EXPECT_EQ(s.spareFactor1, 1.0f);
    EXPECT_EQ(s.spareFactor2, 1.0f);
    EXPECT_FALSE(s.spareFlag);
}

TEST(ContrastSCurve, ValueTable) {
    struct Case {
        float x, k, expected;
    };
    // The values inside 0 to 1 fit 0.5 * (2x)^(2^k) below the middle, mirrored above it. For x =
    // 0.25 and k = 1 that is 0.5 * 0.5^2 = 0.125, and for k = -1 it is 0.5 * sqrt(0.5) = 0.35355.
    // The points 0, 0.5 and 1 stay fixed, k = 0 changes nothing, and inputs outside the range pass
    // through.
    for (const Case& c : {Case{0.25f, 1.0f, 0.125f}, Case{0.75f, 1.0f, 0.875f}, Case{0.25f, -1.0f, 0.35355f},
                          Case{1.5f, 1.0f, 1.5f}, Case{-0.5f, 1.0f, -0.5f}, Case{0.5f, 3.0f, 0.5f},
                          Case{0.3f, 0.0f, 0.3f}, Case{0.0f, 2.0f, 0.0f}, Case{1.0f, 2.0f, 1.0f}})
        EXPECT_NEAR(contrastSCurve(c.x, c.k), c.expected, 1e-5f) << c.x << " " << c.k;
}

TEST(SetLuminance, ResultHasTheTargetLumaAndKeepsItsOwn) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> channel(-0.2f, 2.5f), target(-0.5f, 3.0f);
    for (int n = 0; n < 2000; ++n) {
        const PixelRGB<float> p{channel(rng), channel(rng), channel(rng)};
        const float t = target(rng);
        // The tolerance grows with the target once that exceeds one, because float rounding is
        // relative to size. Targets below zero are included and must be reached as well.
        EXPECT_NEAR(developLuma(setLuminance(p, t)), t, 2e-5f * std::max(1.0f, std::fabs(t)));
        const PixelRGB<float> same = setLuminance(p, developLuma(p));
        EXPECT_NEAR(same.r, p.r, 1e-4f);
        EXPECT_NEAR(same.g, p.g, 1e-4f);
        EXPECT_NEAR(same.b, p.b, 1e-4f);
    }
}

TEST(SetLuminance, ChromaFollowsDarkeningAndLagsBrightening) {
    const PixelRGB<float> p{0.6f, 0.3f, 0.2f};
    const float y = developLuma(p);
    // Halving the luma halves the chroma offsets.
    const PixelRGB<float> dark = setLuminance(p, y * 0.5f);
    EXPECT_NEAR(dark.r - y * 0.5f, (p.r - y) * 0.5f, 1e-4f);
    // Doubling it grows them by less than twice.
    const PixelRGB<float> bright = setLuminance(p, y * 2.0f);
    // The offset must land strictly between its old size and twice that: brightening adds some
    // colour, but less than scaling the pixel by two would.
    EXPECT_GT(bright.r - y * 2.0f, p.r - y);
    EXPECT_LT(bright.r - y * 2.0f, 2.0f * (p.r - y));
}

using ImageRGB = _ImageData<PixelRGB<float>>;

std::shared_ptr<ImageRGB> gradientImage(int w, int h) {
    auto img = std::make_shared<ImageRGB>(_Size<int>(w, h), TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Brightness rises along the diagonal while blue only waves between 0.1 and 0.5. At 64
            // x 48 the last pixel has t = 110 / 112, so red reaches 1.375 and the image holds
            // values above one.
            const float t = static_cast<float>(x + y) / static_cast<float>(w + h);
            img->at(x, y) = {t * 1.4f, t * 0.9f + 0.05f, 0.3f + 0.2f * std::sin(static_cast<float>(x))};
        }
    return img;
}

TEST(DevelopCurves, HighlightAndShadowCurveValues) {
    // An amount of 1 gives values below one and -1 gives values above one. This is the opposite
    // sense to settings.highlights, where a positive value brightens, so keep the two signs apart
    // when changing either.
    auto h1 = makeHighlightsCurve(1.0f);
    EXPECT_NEAR(h1->lookup(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(h1->lookup(0.5f), 0.7983f, 1e-3f);
    EXPECT_NEAR(h1->lookup(1.0f), 0.0025f, 5e-4f);
    EXPECT_NEAR(makeHighlightsCurve(-1.0f)->lookup(0.5f), 1.2527f, 1e-3f);
    const auto h0 = makeHighlightsCurve(0.0f);
    // Amount 0 must give exactly one in every entry, not just nearly, so that multiplying by the
    // curve leaves pixels as they are.
    for (float v : h0->values) ASSERT_EQ(v, 1.0f);

    auto s1 = makeShadowsCurve(1.0f);
    // The shadow gain starts at 50 for black and falls quickly, to about 1.4 at a quarter and to
    // exactly one in the last entries checked, so bright pixels are left alone.
    EXPECT_EQ(s1->values.front(), 50.0f);
    EXPECT_EQ(s1->values[16382], 1.0f);
    EXPECT_EQ(s1->values[16383], 1.0f);
    EXPECT_NEAR(s1->lookup(0.25f), 1.4020f, 1e-3f);
    EXPECT_NEAR(s1->lookup(0.5f), 1.1192f, 1e-3f);
}

TEST(DevelopToneBase, ConstructionAndLevel) {
    DevelopToneBase base;
    EXPECT_EQ(base.level, 1.0f);
    EXPECT_EQ(base.settings, DevelopToneSettings{});
    EXPECT_EQ(base.appliedSettings, DevelopToneSettings{});
    ASSERT_TRUE(base.colorLut && base.toneLut);
    EXPECT_NE(base.colorLut, base.toneLut);
    EXPECT_TRUE(base.colorLut->dirty && base.toneLut->dirty);
    EXPECT_EQ(DevelopToneBase::contrastCurve(true).knee, 0.85f);
    EXPECT_NEAR(DevelopToneBase::contrastCurve(true).lookup(0.25f), 0.125f, 1e-4f);
    EXPECT_NE(&DevelopToneBase::contrastCurve(true), &DevelopToneBase::contrastCurve(false));

    std::vector<PixelRGB<float>> px(1000, PixelRGB<float>{0.2f, 1.0f, 0.7f});
    EXPECT_EQ(DevelopToneBase::maxLevel(&px[0].r, px.size()), 1.0f);
    // The count passed is in pixels although the pointer is to a float. This sample is float 613 *
    // 3 + 1 = 1840, so a scan of only 1000 floats would miss it.
    px[613].g = 3.2f;
    EXPECT_EQ(DevelopToneBase::maxLevel(&px[0].r, px.size()), 3.2f);
}

TEST(DevelopToneBase, RecoverOverRange) {
    DevelopToneBase base;
    struct Case {
        float contrast;
        PixelRGB<float> expected;
    };
    // The contrast amount sets how much of the excess is removed. At 1, red drops from 2.5 to the
    // limit 2 and blue rises from -0.2 to 0; at 0.5 each goes half as far, to 2.25 and -0.1. Green
    // at 1.5 lies above one but below the limit and stays.
    for (const Case& c : {Case{1.0f, {2.0f, 1.5f, 0.0f}}, Case{0.5f, {2.25f, 1.5f, -0.1f}}}) {
        base.settings.contrast = c.contrast;
        PixelRGB<float> p{2.5f, 1.5f, -0.2f};
        base.recoverOverRange(&p, 1);
        EXPECT_NEAR(p.r, c.expected.r, 1e-5f);
        EXPECT_NEAR(p.g, c.expected.g, 1e-5f);
        EXPECT_NEAR(p.b, c.expected.b, 1e-5f);
    }
    // Values inside 0 to 1 follow the contrast curve instead: 0.25 moves to 0.35355 as in the
    // value table, and the middle stays put.
    base.settings.contrast = -1.0f;
    PixelRGB<float> q{0.25f, 0.5f, 0.75f};
    base.recoverOverRange(&q, 1);
    EXPECT_NEAR(q.r, 0.35355f, 1e-3f);
    EXPECT_NEAR(q.g, 0.5f, 1e-4f);
}

TEST(DevelopToneBase, ZeroAmountsLeaveImagesBitIdentical) {
    DevelopToneBase base;
    auto img = gradientImage(40, 30);
    auto original = img->copy();
    base.applyHighlights(img, 1.5f, 1.0f, true);
    base.applyShadows(img, 1.0f);
    base.recoverOverRange(img->data(), 1200);
    // Curves that are not flat are passed with an amount of zero, so any use of the gain would
    // show up. Both domain flags are set, which also rules out a round trip that leaves rounding
    // errors.
    applyHighlightRecovery(img, 2.0f, 1.0f, 0.0f, true, true, makeHighlightsCurve(1.0f));
    applyHighlightRecovery(img, 1.0f, 0.0f, true, true, makeShadowsCurve(1.0f));
    EXPECT_EQ(std::memcmp(img->data(), original->data(), img->sizeInBytes()), 0);
}

TEST(DevelopToneBase, HighlightsDarkenBrightAreasAndShadowsLiftDarkOnes) {
    DevelopToneBase base;
    auto img = gradientImage(64, 48);
    auto original = img->copy();
    // Taken from the untouched copy; for this gradient it is 1.375, from the red channel of the
    // last pixel.
    const float level = DevelopToneBase::maxLevel(&original->data()[0].r, 64 * 48);
    // A negative amount holds the highlights back, a positive one opens them up.
    base.settings.highlights = -1.0f;
    base.applyHighlights(img, level, 1.0f, true);
    const auto brightBefore = developLuma(original->at(60, 45));
    EXPECT_LT(developLuma(img->at(60, 45)), brightBefore);
    for (int i = 0; i < 64 * 48; ++i) ASSERT_GE(img->data()[i].r, 0.0f);
    // A new copy is needed because img has already been darkened, and a second pass on it would
    // mix the two effects.
    auto open = original->copy();
    base.settings.highlights = 1.0f;
    base.applyHighlights(open, level, 1.0f, false);
    EXPECT_GT(developLuma(open->at(60, 45)), brightBefore);

    auto dark = gradientImage(64, 48);
    base.settings.shadows = 1.0f;
    base.applyShadows(dark, 1.0f);
    // dark was built by the same gradient function at the same size, so original still serves as
    // its starting image.
    EXPECT_GT(developLuma(dark->at(2, 2)), developLuma(original->at(2, 2)));
}

TEST(DevelopToneBase, RawRecoveryStepsRoundTripTheirDomains) {
    // Between the two calls the image lives in the square-root domain.
    auto img = std::make_shared<ImageRGB>(_Size<int>(8, 8), PixelRGB<float>{4.0f, 0.25f, 0.0f}, TOLVA_RGB);
    auto flat = std::make_shared<grfx::curve_t>([](float) { return 1.0f; });
    // The flags true, false enter the square-root domain and stay there. Green 0.25 becomes 0.5,
    // but red 4.0 comes out at 1 rather than 2, so the entry step caps it.
    applyHighlightRecovery(img, 1.0f, 1.0f, true, false, flat);
    EXPECT_NEAR(img->at(3, 3).r, 1.0f, 1e-3f);
    EXPECT_NEAR(img->at(3, 3).g, 0.5f, 1e-3f);
    EXPECT_NEAR(img->at(3, 3).b, 0.0f, 1e-3f);
    // The flags false, true square the values back, so green returns to 0.25. This call is only
    // meaningful after the one above. Red is not checked because the cap has lost its original
    // value.
    applyHighlightRecovery(img, 1.0f, 1.0f, false, true, flat);
    EXPECT_NEAR(img->at(3, 3).g, 0.25f, 2e-3f);

    // A flat gain curve makes the level overload a normalise-and-restore.
    auto hl = std::make_shared<ImageRGB>(_Size<int>(8, 8), PixelRGB<float>{3.0f, 1.5f, 0.3f}, TOLVA_RGB);
    // Dividing by the level 3 brings red to 1, and the closing call multiplies it back to 3. The
    // two calls need the same level to cancel out.
    applyHighlightRecovery(hl, 3.0f, 1.0f, 1.0f, true, false, flat);
    EXPECT_NEAR(hl->at(0, 0).r, 1.0f, 1e-5f);
    applyHighlightRecovery(hl, 3.0f, 2.0f, 1.0f, false, true, flat);
    EXPECT_NEAR(hl->at(0, 0).r, 3.0f, 1e-4f);
    EXPECT_NEAR(hl->at(0, 0).b, 0.3f, 1e-4f);
}

TEST(HuePreservingCurve, GreyIdentityAndOrder) {
    const grfx::curve_ext_t square([](float x) { return x * x; });
    const grfx::curve_ext_t identity([](float x) { return x; });
    float r = 0.5f, g = 0.5f, b = 0.5f;
    applyCurveHuePreserving(r, g, b, square);
    // With all channels equal there is no spread between largest and smallest to divide by, so
    // grey must map straight through the curve, and exactly alike in each channel.
    EXPECT_EQ(r, square.evaluate(0.5f));
    EXPECT_EQ(g, r);
    EXPECT_EQ(b, r);
    // The first six rows are the six possible orders of three distinct channels, and the last has
    // two channels tied for the smallest.
    const std::array<std::array<float, 3>, 7> cases{{{0.9f, 0.5f, 0.1f},
                                                     {0.5f, 0.1f, 0.9f},
                                                     {0.9f, 0.1f, 0.5f},
                                                     {0.5f, 0.9f, 0.1f},
                                                     {0.1f, 0.5f, 0.9f},
                                                     {0.1f, 0.9f, 0.5f},
                                                     {0.7f, 0.2f, 0.2f}}};
    for (const auto& c : cases) {
        float x = c[0], y = c[1], z = c[2];
        applyCurveHuePreserving(x, y, z, identity);
        EXPECT_NEAR(x, c[0], 1e-6f);
        EXPECT_NEAR(y, c[1], 1e-6f);
        EXPECT_NEAR(z, c[2], 1e-6f);
        // With a real curve the extremes map through it, the middle stays in proportion.
        x = c[0], y = c[1], z = c[2];
        applyCurveHuePreserving(x, y, z, square);
        const float hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
        // For 0.9, 0.5 and 0.1 the largest result must be 0.81 and the smallest 0.01, whichever
        // channels hold them.
        EXPECT_NEAR(std::max({x, y, z}), square.evaluate(hi), 1e-6f);
        EXPECT_NEAR(std::min({x, y, z}), square.evaluate(lo), 1e-6f);
    }
}

TEST(DevelopCurves, RunFunctions) {
    const auto identity = std::make_shared<grfx::curve_ext_t>([](float x) { return x; });
    const auto half = std::make_shared<grfx::curve_ext_t>([](float x) { return 0.5f * x; });
    std::vector<PixelRGB<float>> px{{0.2f, -0.4f, std::nanf("")}, {0.8f, 0.4f, 0.6f}};
    // The curves run one after another on each channel, not one per channel, so red and green are
    // both halved: 0.2 becomes 0.1 and 0.4 becomes 0.2. Negative and NaN inputs must come out as
    // 0.
    applyDevelopCurves(px.data(), px.size(), {identity, half});
    EXPECT_NEAR(px[0].r, 0.1f, 1e-6f);
    EXPECT_EQ(px[0].g, 0.0f);
    EXPECT_EQ(px[0].b, 0.0f);
    EXPECT_NEAR(px[1].g, 0.2f, 1e-6f);

    DevelopToneSettings s;
    s.exposure = 1.0f;
    s.exposureOffset = 0.5f;
    PixelRGB<float> p(0.25f);
    // The two exposure settings add up to 1.5 stops, a gain of 2^1.5 or about 2.828, which takes
    // 0.25 to about 0.707. The halving curve below works on that result and gives about 0.354.
    applyDevelopExposure(s, &p, 1);
    EXPECT_NEAR(p.r, 0.25f * std::exp2(1.5f), 1e-6f);
    applyCurvePerChannel(*half, &p, 1);
    EXPECT_NEAR(p.g, 0.125f * std::exp2(1.5f), 1e-5f);

    PixelRGB<float> grey(0.5f), red{0.8f, 0.2f, 0.2f};
    // The first argument is changed in place and takes on the colour of the second, so the grey
    // pixel must end up with more red than blue.
    transferChroma(grey, red);
    EXPECT_GT(grey.r, grey.b);
}

}  // namespace
}  // namespace vusk
