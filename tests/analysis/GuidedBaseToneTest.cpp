// The guided-base tone operators: their identities at amount 0, the doubled
// negative highlights, the detail mask's stretch and empty windows, the
// four-channel median and the 0-pixel calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/GuidedBaseTone.h"
#include "color/ColorConversions.h"
#include "filters/GuidedFilter.h"

using namespace vusk;

namespace {

using Image = std::vector<PixelRGB<float>>;

constexpr int kW = 32, kH = 24;

// Channels from -0.1 to 1.3, varying over the picture.
Image varied() {
    Image img(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img[y * kW + x] = {-0.1f + 1.4f * float((x * 7 + y * 3) % 17) / 16, 0.5f + 0.45f * std::sin(0.3f * x),
                               float(y) / kH};
    return img;
}

float saturation(const PixelRGB<float>& p) {
    float h, s, v;
    rgbToHsv(&h, &s, &v, std::max(p.r, 0.0f), std::max(p.g, 0.0f), std::max(p.b, 0.0f));
    return s;
}

}  // namespace

TEST(GuidedBaseToneTest, AmountZeroIdentities) {
    const Image src = varied();
    Image dst(src.size());
    applyLocalExposure(src.data(), dst.data(), kW, kH, 0.0f, 1.0f);
    EXPECT_EQ(dst, src) << "local exposure at 0 copies";
    applyHardLightContrast(src.data(), dst.data(), 0.0f, 1.0f, kW, kH);
    for (std::size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], clampValue(src[i])) << "hard light at 0 clamps";
    applyMidtoneDetailOverlay(dst.data(), src.data(), kW, kH, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(dst, src) << "overlay at 0";
    // A smoothing of 0 gives a guided filter without regularisation; the
    // overlay at 0 still returns the source.
    applyMidtoneDetailOverlay(dst.data(), src.data(), kW, kH, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(dst, src) << "overlay at 0 without smoothing";

    // Shadows and highlights at 0 give max(src, 0), values above 1 kept,
    // with the source's saturation.
    applyShadowsHighlights(src.data(), dst.data(), kW, kH, 0.0f, 0.0f, 1.0f, 1.0f);
    for (std::size_t i = 0; i < src.size(); ++i) {
        const PixelRGB<float>& s = src[i];
        EXPECT_NEAR(dst[i].r, std::max(s.r, 0.0f), 2e-3f) << i;
        EXPECT_NEAR(dst[i].g, std::max(s.g, 0.0f), 2e-3f) << i;
        EXPECT_NEAR(dst[i].b, std::max(s.b, 0.0f), 2e-3f) << i;
        EXPECT_NEAR(saturation(dst[i]), saturation(s), 1e-4f) << i;
    }
}

TEST(GuidedBaseToneTest, DarkeningWhereTheGainIsOneReturnsTheLightness) {
    // A channel of 0 inverts to 1, so the max-channel base is 1 everywhere.
    const Image src(kW * kH, PixelRGB<float>{0.0f, 0.3f, 0.6f});
    Image dst(src.size());
    applyLocalExposure(src.data(), dst.data(), kW, kH, -0.5f, 1.0f);
    for (const auto& p : dst) {
        ASSERT_NEAR(p.r, 0.0f, 2e-3f);
        ASSERT_NEAR(p.g, 0.3f, 2e-3f);
        ASSERT_NEAR(p.b, 0.6f, 2e-3f);
    }
    // Elsewhere a positive amount brightens and a negative one darkens.
    const Image grey(kW * kH, PixelRGB<float>{0.3f, 0.3f, 0.3f});
    applyLocalExposure(grey.data(), dst.data(), kW, kH, 0.8f, 1.0f);
    EXPECT_GT(dst[100].g, 0.35f);
    applyLocalExposure(grey.data(), dst.data(), kW, kH, -0.8f, 1.0f);
    EXPECT_LT(dst[100].g, 0.28f);
}

TEST(GuidedBaseToneTest, NegativeHighlightsCountDouble) {
    // On flat grey v the base is the inverted luma 0.9 (1 - v) and the
    // highlights pass alone acts (shadows 0); a negative amount h acts as 2 h.
    const float v = 0.8f;
    auto expected = [v](float h) {
        const float base = (1.0f - v) * 0.9f;
        const float k = 1.0f - 0.65f * h;
        const float gain = std::pow(base, (1.0f - k) * base + k - 1.0f);
        const float y = 1.0f - v;
        return 1.0f - y * ((1.0f - y) * (1.0f - gain) + gain);
    };
    const Image src(kW * kH, PixelRGB<float>{v, v, v});
    Image dst(src.size());
    struct Case {
        float highlights, actsAs;
    };
    for (const Case& c : {Case{-0.5f, -1.0f}, Case{0.5f, 0.5f}, Case{-0.25f, -0.5f}}) {
        applyShadowsHighlights(src.data(), dst.data(), kW, kH, c.highlights, 0.0f, 0.5f, 1.0f);
        EXPECT_NEAR(dst[kW * 5 + 7].g, expected(c.actsAs), 1e-4f) << c.highlights;
    }
}

TEST(GuidedBaseToneTest, DetailMaskStretchAndEmptyWindows) {
    const Image src = varied();
    std::vector<float> mask(src.size(), -1.0f);
    // Amount 0: no widening and no softening, so the mask is the stretched
    // detail itself.
    buildDetailMask(src.data(), mask.data(), kW, kH, 0.0f);
    Image smooth(src.size());
    fastGuidedFilter(src.data(), smooth.data(), kW, kH, 0.0f, 1.0f);
    int low = 0, high = 0, between = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const float d = std::max(
            {std::fabs(src[i].r - smooth[i].r), std::fabs(src[i].g - smooth[i].g), std::fabs(src[i].b - smooth[i].b)});
        const float m = clampUnit(0.2f * d * 30.0f);
        const float expected = m <= 0.25f ? 0.0f : m >= 0.75f ? 1.0f : 2.0f * (m - 0.5f) + 0.5f;
        ASSERT_NEAR(mask[i], expected, 1e-6f) << i;
        low += m <= 0.25f;
        high += m >= 0.75f;
        between += m > 0.3f && m < 0.7f;
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
    EXPECT_GT(between, 0);
    // At -0.2 and below both windows are empty: the mask is 0.
    for (float amount : {-0.2f, -1.0f}) {
        std::fill(mask.begin(), mask.end(), -1.0f);
        buildDetailMask(src.data(), mask.data(), kW, kH, amount);
        for (float m : mask) ASSERT_EQ(m, 0.0f) << amount;
    }
    // A wider amount only widens: every value stays in [0, 1].
    buildDetailMask(src.data(), mask.data(), kW, kH, 0.6f);
    for (float m : mask) ASSERT_TRUE(m >= 0.0f && m <= 1.0f);
}

TEST(GuidedBaseToneTest, FourChannelMedianRemovesAnOutlier) {
    constexpr int w = 6, h = 5;
    std::vector<std::uint8_t> src(w * h * 4), dst(src.size(), 0);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(40 + i % 4 * 10);
    for (int c = 0; c < 4; ++c) src[(2 * w + 3) * 4 + c] = 255;
    medianFilterFourChannel(dst.data(), src.data(), w, h, 1);
    for (std::size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], 40 + i % 4 * 10) << i;
}

TEST(GuidedBaseToneTest, NoPixelsLeaveTheDestinationUntouched) {
    const Image src(4, PixelRGB<float>{0.5f, 0.5f, 0.5f});
    Image dst(4, PixelRGB<float>{7.0f, 7.0f, 7.0f});
    std::vector<float> plane(4, 7.0f);
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
        applyLocalExposure(src.data(), dst.data(), w, h, 0.5f, 1.0f);
        applyShadowsHighlights(src.data(), dst.data(), w, h, 0.5f, 0.5f, 1.0f, 1.0f);
        applyHardLightContrast(src.data(), dst.data(), 0.5f, 1.0f, w, h);
        applyMidtoneDetailOverlay(dst.data(), src.data(), w, h, 0.5f, 1.0f, 1.0f);
        buildDetailMask(src.data(), plane.data(), w, h, 0.5f);
        computeLuma(src.data(), plane.data(), w, h);
    }
    EXPECT_EQ(dst, Image(4, PixelRGB<float>{7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(plane, std::vector<float>(4, 7.0f));
}
