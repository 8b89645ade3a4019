// The brilliance and warmth and the warm skylight rules and their effects.
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTableRun.h"
#include "color/ColorConversions.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/color/BrillianceWarmthEffect.h"
#include "effects/color/WarmSkylightEffect.h"
#include "filters/ColorTemperature.h"

namespace vusk {
namespace {

using test::RgbImage;

std::shared_ptr<RgbImage> colourGrid() {
    return test::makeImage(9, 9, [](int x, int y) {
        return PixelRGB<float>(float(x) / 8.0f, float(y) / 8.0f, float((x * 5 + y * 2) % 9) / 8.0f);
    });
}

TEST(BrillianceWarmthEffect, BothZeroCopiesAndWarmthPicksItsRow) {
    const auto in = colourGrid();
    BrillianceWarmthEffect none;
    const auto out = test::processDirect(none, in);
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]);
    EXPECT_EQ(test::tableFills(&none), 0);

    struct Case {
        float slider;  // "Warmth"
        float w;       // its mapped value
        int row;       // kelvin of the table row
        float lightness;
    };
    for (const Case& c :
         {Case{100, 0.5f, 4800, 1.0f + 0.5f / 7.0f}, Case{-100, -0.25f, 8500, 1.0f}, Case{0, 0.0f, 6500, 1.0f}}) {
        const float s = warmthTerm(c.w);
        EXPECT_EQ(blackbodyTableIndex(warmthKelvin(s)), blackbodyTableIndex(float(c.row))) << c.slider;
        EXPECT_FLOAT_EQ(warmthLightnessFactor(c.w), c.lightness) << c.slider;
    }
    EXPECT_FLOAT_EQ(warmthKelvin(warmthTerm(0.5f)), 4875.0f);
}

TEST(BrillianceWarmthEffect, VividnessAloneStaysInTheCubeAndWarmthAloneShiftsTheWhite) {
    for (float v : {-1.0f, 1.0f, 2.0f}) {
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j)
                for (int k = 0; k <= 8; ++k) {
                    PixelRGB<float> c{i / 8.0f, j / 8.0f, k / 8.0f};
                    vividnessPixel(c, v);
                    for (float x : {c.r, c.g, c.b}) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << v;
                }
        // Greys keep their value: their chroma layer is mid grey.
        PixelRGB<float> grey{0.25f, 0.25f, 0.25f};
        vividnessPixel(grey, v);
        test::expectPixelNear(grey, {0.25f, 0.25f, 0.25f}, 1e-6f);
    }
    // Warming a grey makes it warmer (red over blue) at the same lightness.
    PixelRGB<float> grey{0.5f, 0.5f, 0.5f};
    warmthPixel(grey, warmthGains(warmthTerm(0.5f)), 1.0f);
    EXPECT_GT(grey.r, grey.b + 0.02f);
    float l0, l1, a, b;
    rgbToLabD50(&l0, &a, &b, 0.5f, 0.5f, 0.5f);
    rgbToLabD50(&l1, &a, &b, grey.r, grey.g, grey.b);
    EXPECT_NEAR(l1, l0, 0.05f);
}

// Exposes the settings a run reads, as the processor's settings file would fill them.
class SkylightWithSettings : public WarmSkylightEffect {
public:
    void put(const char* key, const std::string& value) { _settings.put(key, value); }
};

TEST(WarmSkylightEffect, EqualTemperaturesGiveUnitGains) {
    PropertyTree settings;
    settings.put("temperature", "7200");
    settings.put("saturation_correction", "not a number");
    const WarmSkylightParams p = warmSkylightParams(settings, 0.5f, 0.5f);
    test::expectPixelNear(p.whiteGains, {1, 1, 1}, 1e-6f);
    EXPECT_FLOAT_EQ(p.saturationCorrection, 1.3f);
    // The default white (6500 K against 7200 K) is warmer.
    const PixelRGB<float> warm = warmSkylightParams({}, 0.5f, 0.5f).whiteGains;
    EXPECT_GT(warm.r, warm.b);
}

TEST(WarmSkylightEffect, AmountZeroIsNearlyTheInputAndLumaIsKept) {
    const auto in = colourGrid();
    SkylightWithSettings none;
    test::setSlider(none, "Color correction", 60);
    const auto out = test::processDirect(none, in);
    // Only the colour-space round trips remain, whose constants agree to about 1e-3.
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(out->data()[i], in->data()[i], 5e-3f);

    // Without the lift the rule keeps the input's luma where nothing clips.
    WarmSkylightParams p = warmSkylightParams({}, 1.0f, 1.0f);
    p.restoreLightness = false;
    const PixelRGB<float> c{0.45f, 0.5f, 0.4f};
    const PixelRGB<float> o = warmSkylightPixel(p, c);
    float y0, y1, u, v;
    rgbToYuv(&y0, &u, &v, c.r, c.g, c.b);
    rgbToYuv(&y1, &u, &v, o.r, o.g, o.b);
    EXPECT_NEAR(y1, y0, 1e-5f);
    EXPECT_GT(o.r - o.b, c.r - c.b);
}

TEST(WarmSkylightEffect, VerboseLevelOneNamesTheRun) {
    SkylightWithSettings effect;
    test::setSlider(effect, "Amount", 50);
    const auto in = test::makeImage(7, 3, PixelRGB<float>(0.4f));
    testing::internal::CaptureStdout();
    test::processDirect(effect, in);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Running Warm Skylight"), std::string::npos);
    effect.put("verbose_level", "1");
    testing::internal::CaptureStdout();
    test::processDirect(effect, in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Running Warm Skylight effect on image 7 x 3\n");
}

TEST(WarmSkylightEffect, AChangedKeyActsAtTheNextStrengthChange) {
    const auto in = colourGrid();
    SkylightWithSettings effect;
    test::setSlider(effect, "Amount", 80);
    const auto before = test::processDirect(effect, in);
    effect.put("temperature", "7200");
    const auto same = test::processDirect(effect, in);
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(same->data()[i], before->data()[i]);
    EXPECT_EQ(test::tableFills(&effect), 1);
    test::setSlider(effect, "Amount", 81);
    const auto after = test::processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 2);
    EXPECT_NE(after->at(4, 4), before->at(4, 4));
    // Now with unit white gains only the chroma gain and the lift remain, so a grey stays grey.
    const PixelRGB<float> grey = test::processDirect(effect, test::makeImage(1, 1, PixelRGB<float>(0.5f)))->data()[0];
    EXPECT_EQ(test::tableFills(&effect), 2);
    EXPECT_NEAR(grey.r, grey.b, 1e-4f);
    EXPECT_GT(grey.g, 0.5f);
}

}  // namespace
}  // namespace vusk
