/*
 * Tests the stages that compress a high dynamic range picture in place: a luminance setter, a gain
 * curve, tone and detail passes, and two passes steered by a per-pixel weight. Most stages run
 * alone on tiny images with worked-out results. One test then runs the whole HDRCompressionEffect
 * and compares it with its stages called by hand in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "color/Curve.h"
#include "hdr/HDRCompression.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

// Traced for the first case: luminance 0.299 * 0.5 = 0.1495 rises to 0.18, a gain of 1.20, while
// red's distance from it grows from 0.3505 to 0.3903, a gain of 1.11. In the third case 0.2484 is
// halved to 0.1242 and so is each channel. In the last, 1.0011 rises to 1.5 and 0.4989 is added to
// each channel.
TEST(HDRCompression, SetPixelLuminanceKeepsTheChromaDirection) {
    struct Case {
        Px pixel;
        float target;
        Px expected;
    };
    const std::vector<Case> cases = {
        // Strongly coloured and brightened: less chroma gain than luminance gain.
        {{0.5f, 0.0f, 0.0f}, 0.18f, {0.5703f, 0.0135f, 0.0135f}},
        // Grey stays grey.
        {Px(0.2f), 0.35f, Px(0.35f)},
        // Darkening keeps the chroma proportional.
        {{0.4f, 0.2f, 0.1f}, 0.1242f, {0.2f, 0.1f, 0.05f}},
        // Both above the knee: the chroma is kept as it is.
        {{1.2f, 0.9f, 1.0f}, 1.5f, {1.2f + 0.4989f, 0.9f + 0.4989f, 1.0f + 0.4989f}},
    };
    for (const Case& c : cases) {
        const Px got = setPixelLuminance(c.pixel, c.target);
        EXPECT_NEAR(got.r, c.expected.r, 2e-4f);
        EXPECT_NEAR(got.g, c.expected.g, 2e-4f);
        EXPECT_NEAR(got.b, c.expected.b, 2e-4f);
        // Whatever happens to the chroma, the luminance must hit the target, so this tolerance is
        // tighter than the one for the channels.
        EXPECT_NEAR(0.299f * got.r + 0.587f * got.g + 0.114f * got.b, c.target, 1e-5f);
    }
}

// The gain falls as the input rises, reaches exactly 1 at 1 and stays there, so highlights aren't
// lifted. Input 0 is a special case with gain 0, although values just above it get the largest
// gains.
TEST(HDRCompression, GainCurve) {
    struct Case {
        float x;
        float gain;
        float tolerance;
    };
    for (const Case& c :
         {Case{1.0f / 16382.0f, 6.03f, 0.01f}, Case{0.01f, 2.33f, 0.01f}, Case{0.1f, 1.47f, 0.01f},
          Case{0.5f, 1.07f, 0.01f}, Case{1.0f, 1.0f, 0.0f}, Case{3.0f, 1.0f, 0.0f}, Case{0.0f, 0.0f, 0.0f}})
        EXPECT_NEAR(hdrCompressionGain(c.x), c.gain, c.tolerance) << c.x;
    // Tabulated with the knee at 0.85, values above 1 get slightly less than 1.
    const grfx::curve_ext_t curve(hdrCompressionGain);
    EXPECT_NEAR(curve.evaluate(0.85f), 1.0045f, 1e-3f);
    EXPECT_NEAR(curve.evaluate(2.0f), 0.970f, 1e-3f);
}

// Uniform grey 0.1 shows the curve at work: its gain of 1.47 gives about 0.147. A black pixel amid
// grey must come out slightly above 0 even though the curve gives 0 for it, while an image that is
// black throughout must stay exactly 0.
TEST(HDRCompression, FirstTonePass) {
    struct Case {
        const char* name;
        float field;
        float centre;
        float low, high;  // the centre pixel after the pass
    };
    for (const Case& c :
         {Case{"uniform grey", 0.1f, 0.1f, 0.1465f, 0.1475f}, Case{"black amid grey", 0.3f, 0.0f, 1e-6f, 0.01f},
          Case{"all black", 0.0f, 0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        std::vector<Px> image(64 * 64, Px(c.field));
        image[32 * 64 + 32] = Px(c.centre);
        hdrTonePasses(image.data(), 64, 64, -50.0f, 64.0f / 1024.0f, 1);
        const Px p = image[32 * 64 + 32];
        EXPECT_GE(p.g, c.low);
        EXPECT_LE(p.g, c.high);
        EXPECT_FLOAT_EQ(p.r, p.b) << "grey stays grey";
    }
}

// A small scene with colour and values above 1.
std::vector<Px> scene() {
    std::vector<Px> image(48 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image[y * 48 + x] = {0.02f + x / 30.0f, 0.05f + y / 40.0f, 0.3f * ((x + y) % 7) / 7.0f};
    return image;
}

// Null weights switch off both weight passes. The comparison is exact, so the effect must run the
// same passes in the same order with the same scale; even a changed order of float operations
// could fail it.
TEST(HDRCompression, WithoutWeightsOnlyToneAndDetailRun) {
    const float scale = 48.0f / 1024.0f;
    std::vector<Px> effect = scene();
    HDRCompressionEffect(effect.data(), nullptr, 48, 32, -50.0f, 1.0f, scale);
    std::vector<Px> stages = scene();
    hdrTonePasses(stages.data(), 48, 32, -50.0f, scale);
    hdrDetailPass(stages.data(), 48, 32, scale);
    for (std::size_t i = 0; i < effect.size(); ++i) EXPECT_EQ(effect[i], stages[i]) << i;
    for (const Px& p : effect) EXPECT_TRUE(p.r >= 0.0f && p.g >= 0.0f && p.b >= 0.0f);
}

TEST(HDRCompression, FirstWeightPassMarksPixelsBelowTheThreshold) {
    // Influence 0 puts the threshold at 1; a scale this small leaves the mask
    // unblurred, so pixels at or above 1 take the weight as their value.
    std::vector<Px> image = {Px(0.2f), Px(0.99f), Px(1.0f), Px(1.7f)};
    const std::vector<float> weights(4, 0.5f);
    hdrFirstWeightPass(image.data(), weights.data(), 4, 1, 0.0f, 0.001f);
    // The value 1.0 tests the boundary: it is not below the threshold and is replaced, while 0.99
    // is kept.
    const std::vector<float> expected = {0.2f, 0.99f, 0.5f, 0.5f};
    for (std::size_t i = 0; i < image.size(); ++i) EXPECT_FLOAT_EQ(image[i].g, expected[i]) << i;
}

// Weight 0 and weights of 1 or more leave the value alone. Weight 0.5 lifts 0.1 to 0.15994 but
// leaves 0.8 as it is, because the pass may not darken. A negative value comes out as 0.
TEST(HDRCompression, SecondWeightPassOnlyBrightens) {
    struct Case {
        float weight;
        float value;
        float expected;
    };
    for (const Case& c : {Case{1.0f, 0.1f, 0.1f}, Case{2.0f, 0.1f, 0.1f}, Case{0.5f, 0.1f, 0.15994f},
                          Case{0.0f, 0.4f, 0.4f}, Case{0.5f, 0.8f, 0.8f}, Case{0.5f, -0.1f, 0.0f}}) {
        std::vector<Px> image = {Px(c.value)};
        hdrSecondWeightPass(image.data(), &c.weight, 1, 1);
        EXPECT_NEAR(image[0].g, c.expected, 1e-4f) << c.weight << " " << c.value;
    }
}

// One pixel is allocated, so a pass that ignored the zero width or height would show up as a
// changed value.
TEST(HDRCompression, ZeroSizeDoesNothing) {
    std::vector<Px> image = {Px(0.3f)};
    HDRCompressionEffect(image.data(), nullptr, 0, 1, -50.0f, 1.0f, 1.0f);
    HDRCompressionEffect(image.data(), nullptr, 1, 0, -50.0f, 1.0f, 1.0f);
    EXPECT_EQ(image[0], Px(0.3f));
}

}  // namespace
}  // namespace vusk
