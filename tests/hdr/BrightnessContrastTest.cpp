/*
 * Checks the brightness and contrast step of the HDR merge in both directions: applying given
 * settings to pixels, and searching for the settings that bring a merged image close to a
 * reference. The first two tests probe the tone curve at single values. The others run the search
 * on small synthetic images; it returns contrast first and brightness second, and the tests check
 * its end values, its sign or its refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/BrightnessContrast.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

TEST(BrightnessContrast, NeutralSettingsKeepTheStandingContrast) {
    struct Case {
        float in, out;
    };
    // Zero settings are not an identity: 0.25 darkens to 0.5 * 0.5^1.1, about 0.233, and 0.75
    // mirrors it at about 0.767. Black, 0.5 and the values outside 0 to 1 stay put.
    const std::vector<Case> cases = {
        {0.5f, 0.5f},
        {0.25f, 0.5f * std::pow(0.5f, 1.1f)},
        {0.75f, 1.0f - 0.5f * std::pow(0.5f, 1.1f)},
        {1.5f, 1.5f},
        {-0.2f, -0.2f},
        {0.0f, 0.0f},
    };
    auto image = std::make_shared<test::RGBImage>(_Size<int>{static_cast<int>(cases.size()), 1}, SRGB);
    for (std::size_t i = 0; i < cases.size(); ++i) image->data()[i] = Px(cases[i].in);
    applyBrightnessContrast(image, 0.0f, 0.0f);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_NEAR(image->data()[i].g, cases[i].out, 2e-4f) << cases[i].in;
}

TEST(BrightnessContrast, BrightnessKeepsTheExcessAboveOne) {
    const BrightnessContrastCurves curves(-0.5f, 0.0f);
    // Only the part up to 1 goes through the brightness power; the contrast
    // step passes 1 + excess.
    EXPECT_NEAR(curves.tone(1.5f), 1.5f, 1e-6f);
    // At zero contrast 0.5 maps to itself, as the first test shows, so a shift here comes from
    // brightness alone.
    EXPECT_LT(curves.tone(0.5f), 0.5f);
    const BrightnessContrastCurves brighter(0.5f, 0.0f);
    EXPECT_GT(brighter.tone(0.5f), 0.5f);
}

TEST(BrightnessContrast, SearchResults) {
    const auto photo = test::solidImage(300, 200, Px(0.3f));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) photo->at(x, y) = {x / 300.0f, y / 200.0f, 0.5f};
    struct Case {
        const char* name;
        std::shared_ptr<test::RGBImage> reference, merged;
        float contrast, brightness;
    };
    // A range of 0.75 halved seven times leaves 0.75 / 128 = 0.005859375, which fits these values:
    // a lower end climbing towards 0 stops at -0.005859375, one climbing towards 0.75 at
    // 0.744140625. So even identical images do not give exact zeros.
    const std::vector<Case> cases = {
        {"identical images", photo, photo->copy({0, 0, 0, 0}), 0.0058593731f, -0.005859375f},
        // No grid rows: every error is not a number, only the lower ends move.
        {"grid without rows", test::solidImage(600, 1, Px(0.2f)), test::solidImage(600, 1, Px(0.2f)), 0.744140625f,
         -0.005859375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [contrast, brightness] = autoBrightnessContrast(c.reference, c.merged);
        EXPECT_FLOAT_EQ(contrast, c.contrast);
        EXPECT_FLOAT_EQ(brightness, c.brightness);
    }
}

TEST(BrightnessContrast, DarkerMergeGetsAPositiveBrightness) {
    const auto reference = test::solidImage(200, 100, Px(0.0f));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) reference->at(x, y) = Px(x / 200.0f);
    // The merge is the reference brightened; the search only looks down to -0.75.
    const auto merged = reference->copy({0, 0, 0, 0});
    applyBrightnessContrast(merged, 5.0f, -0.5f);
    const auto [contrast, brightness] = autoBrightnessContrast(reference, merged);
    EXPECT_LT(brightness, -0.1f);
    EXPECT_GE(contrast, 0.0f);
}

TEST(BrightnessContrast, ImagesOfDifferentSizesAreRefused) {
    const auto reference = test::solidImage(20, 10, Px(0.3f));
    const auto merged = test::solidImage(10, 10, Px(0.6f));
    // Starts away from zero so that the expected pair can only come from the call.
    std::pair<float, float> result{1.0f, 1.0f};
    const std::string log = test::captureLog([&] { result = autoBrightnessContrast(reference, merged); });
    EXPECT_EQ(result, (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_NE(log.find("autoBrightnessContrast"), std::string::npos) << log;
    EXPECT_EQ(merged->data()[0], Px(0.6f));
}

}  // namespace
}  // namespace vusk
