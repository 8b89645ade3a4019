/*
 * Checks the smart contrast effect in three stages: how the sliders become pivots and gains, how
 * pixels come out, and how often the lookup table is filled. The pixel tests take their expected
 * values from the same zones and per-pixel rule that the first stage examines. Table fills are
 * counted on one effect object, since the count belongs to the object.
 */
#include "common/WorkCountsOf.h"
#include "effects/tone/SmartContrastEffect.h"

#include <gtest/gtest.h>

#include <memory>

#include <utility>
#include <vector>

#include "effects/EffectRun.h"
#include "effects/EffectTestImages.h"

namespace {

using namespace vusk;
using namespace vusk::test;

std::unique_ptr<SmartContrastEffect> withSliders(const std::vector<std::pair<const char*, float>>& values) {
    auto e = std::make_unique<SmartContrastEffect>();
    for (const auto& [name, v] : values) findParameter(e->parameters(), name)->setValue(v);
    return e;
}

// Calls processImage directly with an empty region and no source image, so the input stands for
// itself. The output is a separate image, which leaves the input usable for the next run.
std::shared_ptr<RgbImage> process(Effect& e, const std::shared_ptr<const RgbImage>& in) {
    auto out = makeImage(in->width(), in->height());
    EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(e.processImage(ctx));
    return out;
}

TEST(SmartContrastEffect, ZonesOfTheSliders) {
    struct Case {
        std::vector<std::pair<const char*, float>> sliders;
        SmartContrastZones want;
    };
    // Pivots stay within 0 to 1. In the second case Highlights 50 is an amount of 0.5, doubled to
    // 1.0 by the pivot at its limit, so the gain is 1 + 0.7 * 1.0 = 1.7. In the last, MiddleM 50
    // moves the pivot from 0.5 to 0.75 and Midtones 40 gives 1 + 0.7 * 0.4 = 1.28.
    const Case cases[] = {
        {{}, {1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f}},
        // A highlight pivot past 1 raises the gain to twice the amount instead.
        {{{"MiddleH", 100}, {"Highlights", 50}}, {1.0f, 0.5f, 0.0f, 1.0f + 0.7f * 1.0f, 1.0f, 1.0f}},
        // A shadow pivot below 0 likewise.
        {{{"MiddleS", -100}, {"Shadows", 100}}, {1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f + 0.5f * 2.0f}},
        {{{"MiddleH", -100}, {"MiddleM", 50}, {"Midtones", 40}}, {0.0f, 0.75f, 0.0f, 1.0f, 1.28f, 1.0f}},
    };
    for (const Case& c : cases) {
        // The temporary effect lives until the end of this statement, which is long enough because
        // the zones are kept by value.
        const SmartContrastZones z = smartContrastZones(withSliders(c.sliders)->parameters());
        EXPECT_FLOAT_EQ(z.pivotHighlights, c.want.pivotHighlights);
        EXPECT_FLOAT_EQ(z.pivotMidtones, c.want.pivotMidtones);
        EXPECT_FLOAT_EQ(z.pivotShadows, c.want.pivotShadows);
        EXPECT_FLOAT_EQ(z.gainHighlights, c.want.gainHighlights);
        EXPECT_FLOAT_EQ(z.gainMidtones, c.want.gainMidtones);
        EXPECT_FLOAT_EQ(z.gainShadows, c.want.gainShadows);
    }
}

TEST(SmartContrastEffect, DefaultsAreTheIdentityIncludingTheResidual) {
    SmartContrastEffect e;
    // 1.5 and -0.2 lie outside the table's range; a lookup that only clamped would return 1 and 0.
    const auto in = rowImage({{1.5f, 0.5f, -0.2f}, {0.3f, 0.6f, 0.9f}, {0.0f, 1.0f, 0.25f}});
    const auto out = process(e, in);
    expectPixelNear(out->data()[0], {1.5f, 0.5f, -0.2f}, 1e-5f);
    expectPixelNear(out->data()[1], {0.3f, 0.6f, 0.9f}, 1e-5f);
    expectPixelNear(out->data()[2], {0.0f, 1.0f, 0.25f}, 1e-5f);
}

TEST(SmartContrastEffect, MidtonesSpreadAboutTheirPivot) {
    const auto ep = withSliders({{"Midtones", 100}});
    SmartContrastEffect& e = *ep;
    const SmartContrastZones z = smartContrastZones(e.parameters());
    // Grid colours, so the table holds the rule's own values; the residual rides on top.
    const auto out = process(e, rowImage({{0.25f, 0.5f, 0.75f}, {1.25f, 0.5f, -0.25f}}));
    expectPixelNear(out->data()[0], smartContrastPixel(z, {0.25f, 0.5f, 0.75f}), 1e-5f);
    // The second input clamps to (1, 0.5, 0), leaving a residual of (0.25, 0, -0.25) that is added
    // back after the lookup.
    const PixelRGB<float> m = smartContrastPixel(z, {1.0f, 0.5f, 0.0f});
    expectPixelNear(out->data()[1], {m.r + 0.25f, m.g, m.b - 0.25f}, 1e-5f);
    EXPECT_LT(out->data()[0].r, 0.25f);
    EXPECT_GT(out->data()[0].b, 0.75f);
    EXPECT_NEAR(out->data()[0].g, 0.5f, 1e-5f);
}

TEST(SmartContrastEffect, OneFillPerSetting) {
    SmartContrastEffect e;
    const auto in = rowImage({{0.3f, 0.3f, 0.3f}});
    // Going back to 0 costs a third fill, so a table is not kept once another setting has replaced
    // it.
    const float values[] = {0, 0, 40, 40, 0};
    const int fills[] = {1, 1, 2, 2, 3};
    for (int i = 0; i < 5; ++i) {
        findParameter(e.parameters(), "Shadows")->setValue(values[i]);
        process(e, in);
        EXPECT_EQ(test::tableFills(&e), fills[i]) << i;
    }
}

}  // namespace
