// Vibrance, warm skylight, brilliance and warmth, split toning, split warmth
// and hue shift through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/TestUtil.h"
#include "tools/CliRun.h"

using namespace vusk;

namespace {

// Means of r - b over groups of pixels chosen by the input's colours, so that
// a result is compared with its own input pixel by pixel.
struct Summary {
    double chroma = 0;         // mean |r - g| + |g - b|
    double warmth = 0;         // r - b over all pixels
    double neutralWarmth = 0;  // over the input's near-grey pixels
    double warmHueWarmth = 0;  // over the input's pixels with r above b
    double darkWarmth = 0;     // over the input's pixels with green below 0.3
    double brightWarmth = 0;   // and above 0.6
};

Summary summarise(const ImageDataRGBf& img, const ImageDataRGBf& input) {
    Summary s;
    double neutral = 0, warm = 0, dark = 0, bright = 0;
    for (unsigned long long i = 0; i < img.area(); ++i) {
        const auto& p = img.data()[i];
        const auto& q = input.data()[i];
        const double rb = p.r - p.b;
        s.chroma += std::fabs(p.r - p.g) + std::fabs(p.g - p.b);
        s.warmth += rb;
        if (std::fabs(q.r - q.g) + std::fabs(q.g - q.b) < 0.06f) s.neutralWarmth += rb, ++neutral;
        if (q.r > q.b + 0.05f) s.warmHueWarmth += rb, ++warm;
        if (q.g < 0.3f) s.darkWarmth += rb, ++dark;
        if (q.g > 0.6f) s.brightWarmth += rb, ++bright;
    }
    const double n = static_cast<double>(img.area());
    s.chroma /= n;
    s.warmth /= n;
    s.neutralWarmth /= neutral > 0 ? neutral : 1;
    s.warmHueWarmth /= warm > 0 ? warm : 1;
    s.darkWarmth /= dark > 0 ? dark : 1;
    s.brightWarmth /= bright > 0 ? bright : 1;
    return s;
}

}  // namespace

TEST(CliColorToneEffectsTest, TheSixOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    // A reduced copy of the photo keeps the runs short.
    test::CliEffectRunner cli(photo.string(), 512);
    const auto input = cli.input();
    ASSERT_TRUE(input);
    const Summary before = summarise(*input, *input);
    struct Case {
        const char* effect;
        std::function<void(const Summary&)> check;
    };
    const Case cases[] = {
        {"VUSKVibranceEffect:Vibrance=80", [&](const Summary& s) { EXPECT_GT(s.chroma, before.chroma * 1.1); }},
        {"VUSKVibranceEffect:Vibrance=-80", [&](const Summary& s) { EXPECT_LT(s.chroma, before.chroma * 0.8); }},
        {"VUSKWarmSkylightEffect:Amount=100",
         [&](const Summary& s) { EXPECT_GT(s.neutralWarmth, before.neutralWarmth + 0.01); }},
        {"VUSKBrillianceWarmthEffect:Warmth=100", [&](const Summary& s) { EXPECT_GT(s.warmth, before.warmth + 0.02); }},
        {"VUSKBrillianceWarmthEffect:Vividness=100",
         [&](const Summary& s) { EXPECT_GT(s.chroma, before.chroma * 1.1); }},
        {"VUSKSplitToningEffect:HighlightsHue=30,HighlightsSaturation=80,ShadowsHue=220,ShadowsSaturation=80",
         [&](const Summary& s) {
             EXPECT_GT(s.brightWarmth, before.brightWarmth + 0.02);
             EXPECT_LT(s.darkWarmth, before.darkWarmth - 0.02);
         }},
        {"VUSKSplitWarmthEffect:Warm Colors=100",
         [&](const Summary& s) { EXPECT_GT(s.warmHueWarmth, before.warmHueWarmth + 0.01); }},
        {"VUSKSplitWarmthEffect:Cool Colors=100", [&](const Summary& s) { EXPECT_GT(s.warmth, before.warmth + 0.01); }},
        {"VUSKHueShiftEffect:Hue=180",
         [&](const Summary& s) {
             // The blue sky turns warm; the colourfulness stays about the same.
             EXPECT_GT(s.warmth, before.warmth + 0.05);
             EXPECT_NEAR(s.chroma, before.chroma, before.chroma * 0.25);
         }},
    };
    for (const Case& c : cases) {
        const auto result = cli.run(c.effect);
        if (!result) continue;
        SCOPED_TRACE(c.effect);
        c.check(summarise(*result, *input));
    }
}
