/*
 * Checks an effect that tints pixels with a colour given by hue and saturation, scaled to each
 * pixel's lightness and blended in by an amount. Tests set the four sliders through photoFilter,
 * run a tiny uniform image and compare one pixel with a value worked out beside it. The last
 * slider's default depends on process-wide library state, so that case runs in a child process.
 */
#include "effects/color/PhotoFilterEffect.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/EffectTestImages.h"
#include "color/ColorConversions.h"
#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "frame/Profiler.h"
#include "frame/Vusk.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// "Amount", "Hue", "Saturation", "PreserveLuminosity".
std::shared_ptr<Effect> photoFilter(float amount, float hue, float saturation, float preserve) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKPhotoFilterEffect, nullptr);
    // The values go in by position, so their order must match the effect's parameter list.
    const float values[] = {amount, hue, saturation, preserve};
    for (std::size_t i = 0; i < 4; ++i) effect->parameters()[i].setValue(values[i]);
    return effect;
}

TEST(PhotoFilter, FilterColourScaledToLightness) {
    // Lightness is the midpoint of the largest and smallest channel: (0.8, 0.2, 0.4) gives (0.8 +
    // 0.2) / 2 = 0.5, which the white filter shows directly. At half amount, grey 0.5 meets the
    // red filter (0.5, 0, 0) half-way, at (0.5, 0.25, 0.25).
    struct Case {
        const char* name;
        float amount, hue, saturation, preserve;
        PixelRGB<float> in, expected;
    } cases[] = {
        {"red on grey", 100, 0, 100, 0, PixelRGB<float>(0.5f), {0.5f, 0.0f, 0.0f}},
        {"half amount", 50, 0, 100, 0, PixelRGB<float>(0.5f), {0.5f, 0.25f, 0.25f}},
        {"green hue", 100, 120, 100, 0, PixelRGB<float>(0.4f), {0.0f, 0.4f, 0.0f}},
        {"white filter", 100, 0, 0, 0, {0.8f, 0.2f, 0.4f}, PixelRGB<float>(0.5f)},
        {"no amount", 0, 200, 50, 50, {1.5f, -0.2f, 0.3f}, {1.5f, -0.2f, 0.3f}},
    };
    for (const auto& c : cases) {
        auto effect = photoFilter(c.amount, c.hue, c.saturation, c.preserve);
        const auto out = runEffect(*effect, makeImage(2, 1, c.in));
        EXPECT_NEAR(out->data()[1].r, c.expected.r, 1e-5f) << c.name;
        EXPECT_NEAR(out->data()[1].g, c.expected.g, 1e-5f) << c.name;
        EXPECT_NEAR(out->data()[1].b, c.expected.b, 1e-5f) << c.name;
    }
}

TEST(PhotoFilter, PreservingLuminosityRestoresTheLightness) {
    // s = 0.625 on grey 0.5: the filter (1, 0.375, 0.375) scaled to 0.5, then
    // its lightness set back to 0.5.
    float r, g, b, h, s, l;
    hsvToRgb(&r, &g, &b, 0.0f, 0.625f, 1.0f);
    rgbToHsl(&h, &s, &l, r * 0.5f, g * 0.5f, b * 0.5f);
    PixelRGB<float> expected;
    // The scaled filter (0.5, 0.1875, 0.1875) has lightness 0.344 and HSL saturation 0.4545; at
    // lightness 0.5 it becomes about (0.727, 0.273, 0.273).
    hslToRgb(&expected.r, &expected.g, &expected.b, h, s, 0.5f);
    // Both settings must give the same pixel, so here the slider acts as a switch and not as a
    // strength.
    for (float preserve : {1.0f, 100.0f}) {
        const auto out = runEffect(*photoFilter(100, 0, 100, preserve), makeImage(1, 1, PixelRGB<float>(0.5f)));
        const PixelRGB<float> p = out->data()[0];
        EXPECT_NEAR(p.r, expected.r, 1e-5f);
        EXPECT_NEAR(p.g, expected.g, 1e-5f);
        EXPECT_NEAR((std::max({p.r, p.g, p.b}) + std::min({p.r, p.g, p.b})) * 0.5f, 0.5f, 1e-5f);
        EXPECT_GT(p.r, p.g);
        EXPECT_NEAR(p.g, p.b, 1e-6f);
    }
}

TEST(PhotoFilter, OnlyWeakFiltersClamp) {
    // Half-way towards the filter leaves a bright pixel above 1 unless clamped.
    const PixelRGB<float> bright(1.6f);
    // At hue 0 the filter's red is 1, scaled to 1.6, so red stays at 1.6 at half amount whatever
    // the saturation. Only clamping can bring it to 1, and the limit lies between saturation 10
    // and 11.
    struct Case {
        float saturation;
        bool clamped;
    } cases[] = {{0, true}, {10, true}, {11, false}, {100, false}};
    for (const auto& c : cases) {
        const auto out = runEffect(*photoFilter(50, 0, c.saturation, 0), makeImage(1, 1, bright));
        EXPECT_EQ(out->data()[0].r <= 1.0f, c.clamped) << c.saturation << " " << out->data()[0].r;
    }
}

// In a child process: under the first application context a new photo
// filter starts with "PreserveLuminosity" at 10, counted as its default.
[[noreturn]] void exitWithPreserveLuminosityDefaultCheck() {
    TempDir settings, resources;
    testing::internal::CaptureStdout();
    captureStderr([&] {
        vuskInit(SVuskContext(settings.path().string(), resources.path().string(), {}, APPLICATION_CONTEXT_1));
    });
    testing::internal::GetCapturedStdout();
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKPhotoFilterEffect, nullptr);
    // Value and default must both be 10; a value of 10 over another default would count as a
    // change by the user.
    const bool ten = effect->parameters()[3].defaultValue() == 10.0f && effect->parameters()[3].value() == 10.0f;
    // The exit code carries the result to the parent, and _Exit leaves at once without running
    // exit handlers or destructors.
    std::_Exit(ten ? 0 : 1);
}

TEST(PhotoFilter, PreserveLuminosityDefaultFollowsTheApplicationContext) {
    EXPECT_EQ(photoFilter(0, 0, 100, 0)->defaultParameters()[3].defaultValue(), 0.0f);
    // The library context is process-wide: setting it here would change the
    // defaults of every effect made later in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child starts the test program afresh, so it does not inherit
    // library state set by earlier tests.
    EXPECT_EXIT(exitWithPreserveLuminosityDefaultCheck(), testing::ExitedWithCode(0), "");
}

}  // namespace
