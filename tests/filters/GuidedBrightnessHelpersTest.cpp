/*
 * Checks the helpers around a guided brightness change: the tone curve per channel and on
 * lightness, the detour through a half-size image, the detail boost and the bright pixel factor.
 * Expected values are worked out in the tests from the formulas, or from guidedFilter for the
 * boost. Several cases pin down edges: channel values over one, images too small to halve, an
 * empty callback and an empty image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "color/ColorConversions.h"
#include "filters/GuidedBrightnessHelpers.h"
#include "filters/GuidedFilter.h"

namespace vusk {
namespace {

using ARGB = PixelARGB<float>;

// Red rises and blue falls with x while green rises with y, so a swapped axis or channel shows. At
// 10 by 8 the largest channel value is 0.6.
std::vector<ARGB> ramp(int w, int h) {
    std::vector<ARGB> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] = ARGB(0.5f, 0.1f + 0.05f * x, 0.2f + 0.03f * y, 0.6f - 0.02f * x);
    return px;
}

TEST(GuidedBrightnessHelpersTest, BrightnessCurvePerChannel) {
    struct Case {
        float k, exponent;
    };
    // The exponent is 1 / (1 - 0.7k) for k from 0 up and 1 - 0.7|k| below, so k = 0.5 gives 1 /
    // 0.65. With k = 1 a value of 0.5 becomes 1 - 0.5^3.33, about 0.90.
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f / 0.3f}, Case{-1.0f, 0.3f}, Case{0.5f, 1.0f / 0.65f}}) {
        const std::vector<PixelRGB<float>> src = {{0.1f, 0.5f, 0.9f}, {0.0f, 1.0f, 0.25f}};
        std::vector<PixelRGB<float>> dst(2);
        applyBrightnessCurve(src.data(), dst.data(), 2, 1, c.k, false);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(dst[i].r, 1.0f - std::pow(1.0f - src[i].r, c.exponent), 1e-6f) << c.k;
            EXPECT_NEAR(dst[i].g, 1.0f - std::pow(1.0f - src[i].g, c.exponent), 1e-6f) << c.k;
            EXPECT_NEAR(dst[i].b, 1.0f - std::pow(1.0f - src[i].b, c.exponent), 1e-6f) << c.k;
        }
    }
}

TEST(GuidedBrightnessHelpersTest, BrightnessCurveOnLightness) {
    for (float k : {1.0f, -1.0f, 0.0f}) {
        const std::vector<ARGB> src = {{0.3f, 0.2f, 0.5f, 0.7f}};
        std::vector<ARGB> dst(1);
        applyBrightnessCurve(src.data(), dst.data(), 1, 1, k, true);
        float h, s, l, eh, es, el;
        rgbToHsl(&h, &s, &l, src[0].r, src[0].g, src[0].b);
        // The result is converted back to HSL, because only lightness should follow the curve
        // while hue stays put.
        rgbToHsl(&eh, &es, &el, dst[0].r, dst[0].g, dst[0].b);
        const float e = k >= 0.0f ? 1.0f / (1.0f - 0.7f * std::fabs(k)) : 1.0f - 0.7f * std::fabs(k);
        EXPECT_NEAR(el, 1.0f - std::pow(1.0f - l, e), 2e-3f) << k;
        EXPECT_NEAR(eh, h, 0.5f) << k;
        // The source alpha is 0.3, so this form writes an opaque alpha and does not carry the
        // source's over.
        EXPECT_EQ(dst[0].a, 1.0f);
    }
}

TEST(GuidedBrightnessHelpersTest, ExcessOverOneIsKeptOnBothPaths) {
    for (bool hsl : {false, true}) {
        // The pixels come in pairs that differ only in what exceeds 1. The curve treats 1.4 like
        // 1.0 and the excess is added back, so the outputs of the first pair differ by 0.4 in red.
        const std::vector<ARGB> src = {
            {0.0f, 1.4f, 0.5f, 0.2f}, {0.0f, 1.0f, 0.5f, 0.2f}, {0.0f, 0.3f, 2.5f, 1.25f}, {0.0f, 0.3f, 1.0f, 1.0f}};
        std::vector<ARGB> dst(4);
        applyBrightnessCurve(src.data(), dst.data(), 4, 1, 0.6f, hsl);
        EXPECT_NEAR(dst[0].r - dst[1].r, 0.4f, 1e-6f) << hsl;
        EXPECT_NEAR(dst[0].g - dst[1].g, 0.0f, 1e-6f) << hsl;
        EXPECT_NEAR(dst[2].g - dst[3].g, 1.5f, 1e-6f) << hsl;
        EXPECT_NEAR(dst[2].b - dst[3].b, 0.25f, 1e-6f) << hsl;
    }
}

TEST(GuidedBrightnessHelpersTest, HalfResolutionWithANoOpCallbackKeepsTheImage) {
    const int w = 5, h = 4;
    const std::vector<ARGB> image = ramp(w, h);
    std::vector<ARGB> out(image.size());
    std::vector<ARGB> seen;
    int seenW = 0, seenH = 0;
    applyAtHalfResolution(image.data(), out.data(), w, h, [&](ARGB* in, ARGB* o, int hw, int hh) {
        EXPECT_EQ(in, o);
        seenW = hw;
        seenH = hh;
        seen.assign(in, in + hw * hh);
    });
    ASSERT_EQ(seenW, 2);
    ASSERT_EQ(seenH, 1);
    // The reduced pixels are columns 0 and 2 of the first row, taken exactly and not averaged.
    EXPECT_EQ(seen[0], image[0]);
    EXPECT_EQ(seen[1], image[2]);
    // The unsampled pixels must come back too: an unchanged reduced image means a gain of 1
    // everywhere.
    for (std::size_t i = 0; i < image.size(); ++i) {
        EXPECT_NEAR(out[i].a, image[i].a, 1e-6f);
        EXPECT_NEAR(out[i].r, image[i].r, 1e-6f);
        EXPECT_NEAR(out[i].g, image[i].g, 1e-6f);
        EXPECT_NEAR(out[i].b, image[i].b, 1e-6f);
    }
}

TEST(GuidedBrightnessHelpersTest, HalfResolutionCarriesAGainBackInPlace) {
    const int w = 12, h = 8;
    std::vector<ARGB> image(static_cast<std::size_t>(w) * h, ARGB(1.0f, 0.2f, 0.4f, 0.8f));
    applyAtHalfResolution(image.data(), image.data(), w, h, [](ARGB* in, ARGB*, int hw, int hh) {
        // The guard adds 1e-4 to both sides of the ratio: (0.8001 + 0.0001) / (0.4 + 0.0001) = 2.
        // Without the extra term here the gain would fall short by more than the tolerance below
        // allows.
        for (int i = 0; i < hw * hh; ++i) in[i].g = in[i].g * 2.0f + 1e-4f;  // gain exactly 2 with the guard
    });
    for (const ARGB& p : image) {
        EXPECT_NEAR(p.g, 0.8f, 1e-6f);
        EXPECT_NEAR(p.r, 0.2f, 1e-6f);
    }
}

TEST(GuidedBrightnessHelpersTest, HalfResolutionRefusalsWriteNothing) {
    const std::vector<ARGB> image = ramp(5, 4);
    std::vector<ARGB> out(image.size(), ARGB(9.0f, 9.0f, 9.0f, 9.0f));
    // An empty std::function throws when called, and the output must still be untouched at that
    // point.
    EXPECT_THROW(applyAtHalfResolution(image.data(), out.data(), 5, 4, HalfResolutionCallback{}),
                 std::bad_function_call);
    EXPECT_EQ(out[0], ARGB(9.0f, 9.0f, 9.0f, 9.0f));
    struct Case {
        int w, h;
    };
    // A side of 0 or 1 leaves nothing to halve, so the call returns without running the callback.
    for (const Case c : {Case{1, 4}, Case{0, 0}, Case{5, 1}}) {
        bool called = false;
        applyAtHalfResolution(image.data(), out.data(), c.w, c.h, [&](ARGB*, ARGB*, int, int) { called = true; });
        EXPECT_FALSE(called) << c.w << "x" << c.h;
        EXPECT_EQ(out[0], ARGB(9.0f, 9.0f, 9.0f, 9.0f));
    }
}

TEST(GuidedBrightnessHelpersTest, DetailBoostAboutTheGuidedBase) {
    const std::size_t w = 16, h = 12;
    std::vector<float> plane(w * h);
    // Columns 0 to 8 are flat at 0.5 and the rest carry a sine, so the plane has both a part
    // without detail and one with it.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = 0.5f + 0.3f * std::sin(0.7f * i) * ((i % w) > 8);
    std::vector<float> base(plane.size());
    // The boost below gets 0.3 and 0.5 and must turn them into this radius of 3 and sigma of 0.05
    // for the two bases to agree.
    guidedFilter(plane.data(), base.data(), w, h, 10.0f * 0.3f, 0.1f * 0.5f);

    std::vector<float> same = plane;
    guidedDetailBoost(same.data(), w, h, 0.0f, 0.3f, 0.5f);
    std::vector<float> doubled = plane;
    guidedDetailBoost(doubled.data(), w, h, 1.0f, 0.3f, 0.5f);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        EXPECT_NEAR(same[i], plane[i], 1e-6f);
        // An amount of 1 doubles the distance from the base, and 0 keeps the plane: the factor on
        // the detail is 1 + amount.
        EXPECT_NEAR(doubled[i] - base[i], 2.0f * (plane[i] - base[i]), 1e-5f);
    }
}

TEST(GuidedBrightnessHelpersTest, BrightPixelFactorNeedsAPixelAtOne) {
    std::vector<ARGB> argb = ramp(10, 8);
    std::vector<PixelRGB<float>> rgb(argb.size());
    for (std::size_t i = 0; i < argb.size(); ++i) rgb[i] = {argb[i].r, argb[i].g, argb[i].b};
    EXPECT_EQ(estimateBrightPixelFactor(argb.data(), 10, 8, 1.0f), 0.0f);
    EXPECT_EQ(estimateBrightPixelFactor(rgb.data(), 10, 8, 1.0f), 0.0f);
    EXPECT_EQ(estimateBrightPixelFactor(rgb.data(), 0, 0, 1.0f), 0.0f);
    // One bright pixel: both forms agree and give a finite value.
    argb[30].g = 1.2f;
    // The same pixel is raised in both images, so the two overloads see equal colours and must
    // return the same float.
    rgb[30].g = 1.2f;
    const float a = estimateBrightPixelFactor(argb.data(), 10, 8, 1.0f);
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_EQ(estimateBrightPixelFactor(rgb.data(), 10, 8, 1.0f), a);
}

}  // namespace
}  // namespace vusk
