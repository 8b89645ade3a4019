/*
 * Checks an effect that stretches the luma of an image from its measured range to 0..1 and leaves
 * the chroma alone. The range comes from the second input of the call if there is one, otherwise
 * from the image itself. The slider blends between the unchanged and the stretched luma, with
 * negative amounts going the opposite way. Grey ramps of 1001 columns make expected values easy to
 * read off: from 0.1 to 0.6, column x holds 0.1 + 0.0005x. Edge cases are a flat range, an image
 * too small to measure and an output of the wrong size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/ContrastAutoEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::callOn;
using test::greyRamp;
using test::setSlider;

TEST(ContrastAutoEffect, RegisteredWithOneSlider) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKContrastAutoEffect", nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<ContrastAutoEffect>(effect));
    EXPECT_EQ(effect->id(), "VUSKContrastAutoEffect");
    ASSERT_EQ(effect->parameters().size(), 1u);
    const Parameter& p = effect->parameters()[0];
    EXPECT_EQ(p.name(), "ContrastAuto");
    EXPECT_EQ(p.minValue(), -100.0f);
    EXPECT_EQ(p.maxValue(), 100.0f);
    EXPECT_EQ(p.defaultValue(), 0.0f);
    EXPECT_FALSE(p.isHidden());
}

TEST(ContrastAutoEffect, FullAmountStretchesAGreyRampToTheUnitRange) {
    const auto in = greyRamp(1001, 3, 0.1f, 0.6f);
    ContrastAutoEffect effect;
    setSlider(effect, "ContrastAuto", 100.0f);
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    const auto& out = *ctx.outImage;
    EXPECT_NEAR(out.at(0, 1).g, 0.0f, 0.01f);
    // Column 500 holds 0.35, the middle of the ramp, and (0.35 - 0.1) / 0.5 = 0.5. The tolerance
    // of 0.01 leaves room for levels measured slightly inside the ends.
    EXPECT_NEAR(out.at(500, 1).g, 0.5f, 0.01f);
    EXPECT_NEAR(out.at(1000, 1).g, 1.0f, 0.01f);
    // Grey stays grey; nothing is clipped.
    for (int x = 0; x <= 1000; x += 100) {
        EXPECT_NEAR(out.at(x, 2).r, out.at(x, 2).g, 1e-5f);
        EXPECT_NEAR(out.at(x, 2).b, out.at(x, 2).g, 1e-5f);
    }
    EXPECT_LT(out.at(0, 0).g, 0.0f + 1e-3f);
}

TEST(ContrastAutoEffect, AmountsBlendLinearly) {
    const auto in = greyRamp(1001, 1, 0.1f, 0.6f);
    const float Y = in->at(200, 0).g;
    float stretched = 0.0f;
    // 100 has to come first: its result is the stretched value from which the expected results of
    // the other amounts are computed.
    for (float v : {100.0f, 0.0f, -50.0f, -100.0f}) {
        ContrastAutoEffect effect;
        setSlider(effect, "ContrastAuto", v);
        auto ctx = callOn(in);
        ASSERT_TRUE(effect.processImage(ctx));
        const float got = ctx.outImage->at(200, 0).g;
        if (v == 100.0f) stretched = got;
        const float a = v / 100.0f;
        // At -100 the factor is -1, and the luma moves as far from its start as at 100, but in the
        // other direction.
        EXPECT_NEAR(got, Y + (stretched - Y) * a, 1e-5f) << v;
    }
}

TEST(ContrastAutoEffect, ZeroIsTheChromaRoundTrip) {
    const auto in = test::makeImage(3, 1, [](int x, int) {
        const PixelRGB<float> px[] = {{1, 0, 0}, {0.3f, 0.3f, 0.3f}, {0.2f, 0.5f, 0.9f}};
        return px[x];
    });
    ContrastAutoEffect effect;
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    const auto& out = *ctx.outImage;
    EXPECT_NEAR(out.at(0, 0).r, 1.0f, 1e-4f);
    // Even at amount 0 each pixel goes to luma and chroma and back, which isn't exact for
    // saturated colours: pure red returns with small residues in green and blue. The blue one is
    // negative, so the result isn't clamped at 0. Grey has no chroma and comes back within 1e-6.
    EXPECT_NEAR(out.at(0, 0).g, 0.00014f, 2e-5f);
    EXPECT_NEAR(out.at(0, 0).b, -0.00047f, 2e-5f);
    EXPECT_NEAR(out.at(1, 0).r, 0.3f, 1e-6f);
    EXPECT_NEAR(out.at(1, 0).g, 0.3f, 1e-6f);
    EXPECT_NEAR(out.at(1, 0).b, 0.3f, 1e-6f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((&out.at(2, 0).r)[c], (&in->at(2, 0).r)[c], 1e-3f);
}

TEST(ContrastAutoEffect, SecondInputGivesTheRange) {
    const auto in = greyRamp(1001, 1, 0.1f, 0.6f);
    const auto measured = greyRamp(1001, 1, 0.2f, 0.4f);
    ContrastAutoEffect effect;
    setSlider(effect, "ContrastAuto", 100.0f);
    auto ctx = callOn(in, measured);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_NEAR(ctx.outImage->at(200, 0).g, 0.0f, 0.01f);   // 0.2
    EXPECT_NEAR(ctx.outImage->at(600, 0).g, 1.0f, 0.01f);   // 0.4
    // The second input sets only the range, 0.2 to 0.4, and the result isn't clamped to 1: (0.6 -
    // 0.2) / 0.2 = 2.
    EXPECT_NEAR(ctx.outImage->at(1000, 0).g, 2.0f, 0.02f);  // 0.6, beyond the range
}

TEST(ContrastAutoEffect, FlatMeasurementLeavesTheLumaAlone) {
    const auto in = greyRamp(11, 1, 0.1f, 0.6f);
    // Black measures (0, 0); a uniform grey one step of 2/65535 wide.
    for (float grey : {0.0f, 0.5f}) {
        // A range of no or almost no width gives nothing to stretch, and dividing by it would blow
        // the luma up or give no finite number.
        const auto flat = test::makeImage(8, 8, [=](int, int) { return PixelRGB<float>(grey); });
        ContrastAutoEffect effect;
        setSlider(effect, "ContrastAuto", 100.0f);
        auto ctx = callOn(in, flat);
        ASSERT_TRUE(effect.processImage(ctx));
        for (int x = 0; x < 11; ++x) EXPECT_NEAR(ctx.outImage->at(x, 0).g, in->at(x, 0).g, 1e-6f) << grey;
    }
}

// A picture too small for its levels (they leave out a pixel at each end)
// keeps its luma for every amount, where a stretch between two of its four
// pixels sent a 2 x 2 photo to black (or white for a negative amount); from
// 16 x 16 pixels on it is stretched.
TEST(ContrastAutoEffect, APictureTooSmallForItsLevelsStaysAsItIs) {
    const auto colours = [](int w, int h) {
        return test::makeImage(w, h, [=](int x, int y) {
            // t counts the pixels from 0 up to just below 1, so no two pixels of a picture are
            // alike and a stretch would show.
            const float t = static_cast<float>(y * w + x) / static_cast<float>(w * h);
            return PixelRGB<float>(0.2f + 0.5f * t, 0.25f + 0.4f * t, 0.3f + 0.35f * t);
        });
    };
    struct Case {
        int width, height;
        bool stretched;
    };
    // The limit lies between 255 pixels (15 x 17) and 256 (16 x 16).
    for (const Case& c :
         {Case{1, 1, false}, Case{2, 2, false}, Case{1, 7, false}, Case{15, 17, false}, Case{16, 16, true}}) {
        const auto in = colours(c.width, c.height);
        // Amount 0 already makes the chroma round trip, so this run, and not the input, is what an
        // unstretched picture has to equal exactly.
        ContrastAutoEffect untouched;
        auto plain = callOn(in);
        ASSERT_TRUE(untouched.processImage(plain));
        for (float amount : {100.0f, 30.0f, -100.0f}) {
            const std::string what =
                std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(amount);
            ContrastAutoEffect effect;
            setSlider(effect, "ContrastAuto", amount);
            auto ctx = callOn(in);
            ASSERT_TRUE(effect.processImage(ctx));
            bool same = true, black = true, white = true;
            for (std::size_t i = 0; i < in->area(); ++i) {
                const PixelRGB<float>& p = ctx.outImage->data()[i];
                same = same && p == plain.outImage->data()[i];
                black = black && std::max({p.r, p.g, p.b}) <= 0.0f;
                white = white && std::min({p.r, p.g, p.b}) >= 1.0f;
            }
            EXPECT_EQ(same, !c.stretched) << what;
            EXPECT_FALSE(black) << what;
            EXPECT_FALSE(white) << what;
        }
    }
}

TEST(ContrastAutoEffect, OutputOfAnotherSizeIsRefused) {
    const auto in = greyRamp(10, 2, 0.1f, 0.6f);
    ContrastAutoEffect effect;
    EffectCallContext ctx(in, std::make_shared<test::RgbImage>(_Size<int>(5, 2), SRGB), nullptr, in->rect(), nullptr,
                          nullptr);
    bool ok = true;
    const std::string err = test::captureStderr([&] { ok = effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
}

TEST(ContrastAutoEffect, RealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    // A dim, lifted rendering of the photo: its levels run from about 0.1 to 0.7.
    auto in = test::loadPhoto(path.string(), 640);
    for (std::size_t i = 0; i < in->area(); ++i) {
        auto& p = in->data()[i];
        // Maps 0..1 to 0.1..0.7, which leaves room for a stretch at both ends.
        p = {p.r * 0.6f + 0.1f, p.g * 0.6f + 0.1f, p.b * 0.6f + 0.1f};
    }
    ContrastAutoEffect effect;
    setSlider(effect, "ContrastAuto", 100.0f);
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    auto luma = [](const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; };
    // Each minimum starts high and each maximum low, so that the first pixels replace them.
    float lowIn = 1, highIn = 0, lowOut = 1, highOut = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto& a = in->data()[i];
        const auto& b = ctx.outImage->data()[i];
        ASSERT_TRUE(std::isfinite(b.r) && std::isfinite(b.g) && std::isfinite(b.b));
        // Only the luma moves: every channel shifts by the same amount.
        ASSERT_NEAR(b.r - a.r, b.g - a.g, 2e-3f);
        ASSERT_NEAR(b.b - a.b, b.g - a.g, 2e-3f);
        lowIn = std::min(lowIn, luma(a)), highIn = std::max(highIn, luma(a));
        lowOut = std::min(lowOut, luma(b)), highOut = std::max(highOut, luma(b));
    }
    EXPECT_GE(lowIn, 0.099f);
    EXPECT_LT(lowOut, 0.02f);
    // An input range of at most about 0.6 stretched to 1 grows by a factor of at least 1.67, so
    // 1.5 leaves a margin.
    EXPECT_GT(highOut - lowOut, (highIn - lowIn) * 1.5f);
    EXPECT_LT(highOut, 1.01f);
}

}  // namespace
}  // namespace vusk
