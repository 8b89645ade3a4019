#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/GuidedMidtoneDetail.h"
#include "filters/GuidedTone.h"

using namespace vusk;

namespace {

using Image = std::vector<PixelRGB<float>>;

// Soft colour gradients with some texture, running from below 0 to above 2.
Image texturedImage(int w, int h, float lo, float hi) {
    Image img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = static_cast<float>(x) / (w - 1);
            const float tex = 0.05f * std::sin(0.9f * x) * std::cos(0.7f * y);
            img[y * w + x] = PixelRGB<float>(lo + (hi - lo) * t + tex, lo + (hi - lo) * (1.0f - t) + tex,
                                             0.5f * (lo + hi) + (hi - lo) * 0.3f * std::sin(0.1f * y) + tex);
        }
    return img;
}

float limit(float v, float hi) { return v > 0.0f ? std::min(v, hi) : 0.0f; }

void expectPixelsNear(const Image& a, const Image& b, double tolerance, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i].r, b[i].r, tolerance) << what << " pixel " << i;
        ASSERT_NEAR(a[i].g, b[i].g, tolerance) << what << " pixel " << i;
        ASSERT_NEAR(a[i].b, b[i].b, tolerance) << what << " pixel " << i;
    }
}

}  // namespace

TEST(GuidedMidtoneDetailTest, AmountZeroAndFlatImagesReturnTheSourceLimitedToTwo) {
    constexpr int W = 80, H = 40;
    const Image src = texturedImage(W, H, -0.5f, 2.5f);
    Image dst(src.size()), expected(src.size());
    for (std::size_t i = 0; i < src.size(); ++i)
        expected[i] = PixelRGB<float>(limit(src[i].r, 2.0f), limit(src[i].g, 2.0f), limit(src[i].b, 2.0f));
    guidedMidtoneDetailFilter(dst.data(), src.data(), W, H, 0.0f, 1.0f, 1.0f);
    expectPixelsNear(dst, expected, 0.0, "amount 0");

    // A flat image has detail 0.5 everywhere, whose overlay changes nothing.
    for (float v : {0.3f, 0.8f, 2.7f}) {
        const Image flat(src.size(), PixelRGB<float>(v));
        guidedMidtoneDetailFilter(dst.data(), flat.data(), W, H, 1.0f, 1.0f, 1.0f);
        expectPixelsNear(dst, Image(src.size(), PixelRGB<float>(limit(v, 2.0f))), 1e-5, "flat");
    }
}

TEST(GuidedMidtoneDetailTest, StrengthensMidtoneDetailOnly) {
    constexpr int W = 128, H = 64;
    // Mid grey with fine texture on the left, dark with the same texture on the right.
    Image src(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src[y * W + x] = PixelRGB<float>((x < W / 2 ? 0.5f : 0.1f) + 0.05f * ((x + y) % 2));
    Image dst(src.size());
    guidedMidtoneDetailFilter(dst.data(), src.data(), W, H, 1.0f, 1.0f, 1.0f);
    double changeMid = 0.0;
    for (int y = 8; y < H - 8; ++y)
        for (int x = 8; x < W / 2 - 16; ++x) changeMid += std::fabs(dst[y * W + x].g - src[y * W + x].g);
    EXPECT_GT(changeMid, 1.0) << "midtone texture is not touched";
    for (const auto& p : dst) ASSERT_TRUE(p.r >= 0.0f && p.r <= 2.0f);
}

TEST(GuidedToneTest, HsvSectorConversions) {
    struct Case {
        float r, g, b, h, s, v;
    };
    const Case cases[] = {{1, 0, 0, 0, 1, 1},
                          {0, 1, 0, 2, 1, 1},
                          {0, 0, 1, 4, 1, 1},
                          {1, 0, 1, 5, 1, 1},
                          {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
                          {0, 0, 0, 0, 0, 0},
                          {0.8f, 0.4f, 0.2f, 1.0f / 3.0f, 0.75f, 0.8f}};
    for (const Case& c : cases) {
        float h, s, v, r, g, b;
        rgbToHsvSectors(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-6) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
        hsvSectorsToRgb(h, s, v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
    float r, g, b;
    for (float hue : {0.0f, 3.3f, 5.9f, -1.0f, 1.0e30f}) {
        hsvSectorsToRgb(hue, 0.0f, 0.7f, &r, &g, &b);
        EXPECT_TRUE(r == 0.7f && g == 0.7f && b == 0.7f) << hue;
    }
    // Hues outside [0, 6) wrap by whole turns; huge ones end in bounded time.
    hsvSectorsToRgb(8.0f, 1.0f, 1.0f, &r, &g, &b);
    EXPECT_TRUE(r == 0.0f && g == 1.0f && b == 0.0f);
    hsvSectorsToRgb(1.0e30f, 1.0f, 1.0f, &r, &g, &b);
    EXPECT_TRUE(std::isfinite(r) && std::isfinite(g) && std::isfinite(b));
}

TEST(GuidedToneTest, SkinSmoothWithoutShadowsOrHighlightsReturnsTheSource) {
    constexpr int W = 90, H = 50;
    // Channels above 1 are set aside by the dark-tone pass and come back.
    const Image src = texturedImage(W, H, 0.05f, 1.4f);
    Image dst(src.size());
    guidedSkinSmooth(src.data(), dst.data(), W, H, 0.0f, 0.0f, 1.0f, 1.0f);
    // Exponent 0 everywhere: what remains are the YCbCr round trips, whose
    // four-digit coefficients invert each other to about 1e-4.
    expectPixelsNear(dst, src, 5e-4, "skin smooth 0/0");
}

TEST(GuidedToneTest, SkinSmoothKeepsGreysGreyAndMovesTheDarkTones) {
    constexpr int W = 64, H = 64;
    Image src(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src[y * W + x] = PixelRGB<float>(x < W / 2 ? 0.15f : 0.75f);
    Image dst(src.size());
    guidedSkinSmooth(src.data(), dst.data(), W, H, 0.8f, 0.0f, 1.0f, 1.0f);
    for (const auto& p : dst) ASSERT_TRUE(p.r == p.g && p.g == p.b);
    EXPECT_GT(std::fabs(dst[H / 2 * W + 4].r - 0.15f), 0.01f) << "the dark half is not changed";
}

TEST(GuidedToneTest, SingleGuidedPassesAtAmountZero) {
    constexpr int W = 70, H = 30;
    const Image src = texturedImage(W, H, 0.05f, 0.95f);
    Image dst(src.size());
    guidedShadowLift(src.data(), dst.data(), W, H, 0.0f, 1.0f, 1.0f, 1.0f);
    expectPixelsNear(dst, src, 1e-6, "shadow lift");
    // The luma remap is the identity at amount 0; what remains is the YCbCr
    // round trip and the saturation hand-back.
    guidedHighlightPass(src.data(), dst.data(), W, H, 0.0f, 1.0f, 1.0f);
    expectPixelsNear(dst, src, 2e-3, "highlight pass");
}

TEST(GuidedToneTest, ZeroMaskLeavesPixelsUnchanged) {
    // A white source has an inverted-luma mask of 0 in the first pass and a
    // shadow-lift mask of 0: those passes leave it as it is.
    constexpr int W = 24, H = 16;
    const Image src(W * H, PixelRGB<float>(1.0f));
    Image dst(src.size());
    guidedShadowLift(src.data(), dst.data(), W, H, 0.9f, 1.0f, 1.0f, 1.0f);
    expectPixelsNear(dst, src, 0.0, "shadow lift of white");
}
