/*
 * Checks the in-place warmth and vibrance adjustments and the conversions between RGB and
 * normalised HSL against fixed expected pixels. Small wrappers turn the pointer-based functions
 * into ones that take and return a three-float array, so cases can be written inline. The vibrance
 * tests measure saturation and lightness through the same HSL conversion, so when several tests
 * fail together the HSL ones are the place to start.
 */
#include "color/PixelAdjustments.h"

#include <gtest/gtest.h>

#include <array>

#include "color/ColorConversions.h"

namespace {

using namespace vusk;
using Triple = std::array<float, 3>;

// The pixel is taken by value: applyWarmth overwrites the copy's channels through the pointers,
// and the caller's pixel stays as it was for comparison.
Triple warmth(Triple p, float amount) {
    applyWarmth(&p[0], &p[1], &p[2], amount);
    return p;
}

Triple vibrance(Triple p, float amount) {
    applyVibrance(&p[0], &p[1], &p[2], amount);
    return p;
}

Triple hsl(Triple p) {
    Triple o{};
    rgbToHslNormalized(p[0], p[1], p[2], &o[0], &o[1], &o[2]);
    return o;
}

float saturationOf(const Triple& p) { return hsl(p)[1]; }

TEST(Warmth, KnownPixels) {
    struct Case {
        Triple in;
        float amount;
        Triple out;
    };
    // Cool soft light of 0.5: 0.25 (1 - 2k) + k per channel.
    const auto cool = [](float k) { return 0.5f + 0.4f * (0.25f * (1.0f - 2.0f * k) + k - 0.5f); };
    // An amount of 0.5 lands halfway between the input and the full effect: white's red becomes (1
    // + 0.9764706) / 2 = 0.9882353.
    const Case cases[] = {
        {{0.3f, 0.6f, 0.9f}, 0.0f, {0.3f, 0.6f, 0.9f}},
        {{1.0f, 1.0f, 1.0f}, 1.0f, {0.9764706f, 0.9411765f, 0.7137255f}},
        {{0.5f, 0.5f, 0.5f}, -1.0f, {cool(0.1254902f), cool(0.2509804f), cool(1.0f)}},
        {{1.0f, 1.0f, 1.0f}, 0.5f, {0.9882353f, 0.9705882f, 0.8568627f}},
        // Not clamped: the excess is scaled along.
        {{2.0f, 0.0f, -1.0f}, 1.0f, {2.0f * 0.9764706f, 0.0f, -0.7137255f}},
    };
    for (const auto& c : cases) {
        const Triple got = warmth(c.in, c.amount);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-6f) << "amount " << c.amount << " ch " << i;
    }
    const Triple coolGrey = warmth({0.5f, 0.5f, 0.5f}, -1.0f);
    EXPECT_NEAR(coolGrey[0], 0.4250980f, 1e-6f);
    EXPECT_NEAR(coolGrey[1], 0.4501961f, 1e-6f);
    EXPECT_NEAR(coolGrey[2], 0.6f, 1e-6f);
    EXPECT_EQ(warmth({0.3f, 0.6f, 0.9f}, 0.0f), (Triple{0.3f, 0.6f, 0.9f}));
}

TEST(HslNormalized, KnownPixels) {
    struct Case {
        Triple in, out;
    };
    // Hue is a fraction of a full turn with red at 0. In the last pixel green is largest, so hue
    // is (2 + (0.3 - 0.2) / 0.2) / 6 = 5/12 and saturation is 0.2 / (0.4 + 0.2) = 1/3.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.5f}},
        {{0.0f, 1.0f, 0.0f}, {1.0f / 3.0f, 1.0f, 0.5f}},
        {{0.0f, 0.0f, 1.0f}, {2.0f / 3.0f, 1.0f, 0.5f}},
        {{1.0f, 0.0f, 0.5f}, {5.5f / 6.0f, 1.0f, 0.5f}},
        {{0.4f, 0.4f, 0.4f}, {0.0f, 0.0f, 0.4f}},
        // Lightness above 0.5 divides by 2 - max - min.
        {{1.0f, 1.0f, 0.5f}, {1.0f / 6.0f, 1.0f, 0.75f}},
        {{0.2f, 0.4f, 0.3f}, {5.0f / 12.0f, 1.0f / 3.0f, 0.3f}},
    };
    for (const auto& c : cases) {
        const Triple got = hsl(c.in);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.out[i], 1e-6f) << c.in[0] << "," << c.in[1] << "," << c.in[2] << " ch " << i;
    }
}

TEST(HslNormalized, RoundTrip) {
    const Triple pixels[] = {
        {0.1f, 0.5f, 0.9f}, {0.9f, 0.2f, 0.3f}, {0.6f, 0.6f, 0.1f}, {0.25f, 0.25f, 0.25f}, {0.95f, 0.7f, 0.8f}};
    for (const auto& p : pixels) {
        const Triple h = hsl(p);
        Triple back{};
        hslNormalizedToRgb(h[0], h[1], h[2], &back[0], &back[1], &back[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-5f) << p[0] << "," << p[1] << "," << p[2];
    }
}

TEST(Vibrance, NeutralAmountAndGreysAreUnchanged) {
    const Triple pixels[] = {{0.1f, 0.5f, 0.9f}, {0.9f, 0.2f, 0.3f}, {0.2f, 0.7f, 0.3f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& p : pixels) {
        // The neutral amount is 0.375, not 0: the next test shows 0 taking saturation away and
        // 0.75 adding it.
        const Triple got = vibrance(p, 0.375f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], p[i], 1e-5f);
    }
    // Greys must come back exactly, even at amounts far from neutral, because they have no
    // saturation to scale.
    for (float amount : {0.0f, 0.75f}) EXPECT_EQ(vibrance({0.4f, 0.4f, 0.4f}, amount), (Triple{0.4f, 0.4f, 0.4f}));
}

TEST(Vibrance, MovesSaturationButSparesReds) {
    // This pixel's saturation is (0.7 - 0.2) / (0.7 + 0.2), about 0.556, so the boost must pass
    // 0.606 and the cut must fall below 0.456.
    const Triple blue{0.2f, 0.4f, 0.7f};
    EXPECT_GT(saturationOf(vibrance(blue, 0.75f)), saturationOf(blue) + 0.05f);
    EXPECT_LT(saturationOf(vibrance(blue, 0.0f)), saturationOf(blue) - 0.1f);
    // A pure-red hue has zero weight: the boost leaves it alone.
    const Triple red{0.7f, 0.3f, 0.3f};
    const Triple boosted = vibrance(red, 0.75f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(boosted[i], red[i], 1e-5f);
    // Lightness is kept.
    EXPECT_NEAR(hsl(vibrance(blue, 0.75f))[2], hsl(blue)[2], 1e-6f);
}

}  // namespace
