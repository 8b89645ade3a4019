/*
 * Checks a blur built from guided-filter passes, in two layers. smartBlurPasses turns slider
 * values and image widths into radii and sigmas, and the first test pins those numbers. The
 * cascade test then takes its result as given and rebuilds the filtering by hand, so it proves the
 * order of the passes and the mix but not the radii. The remaining cases cover exact copies, a
 * shared buffer and passes that are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/detail/SmartBlurEffect.h"
#include "filters/GuidedFilter.h"

namespace vusk {
namespace {

using test::RgbImage;

struct Sliders {
    float amount, smooth, boost;
};

void set(SmartBlurEffect& effect, const Sliders& s) {
    test::setSlider(effect, "Amount", s.amount);
    test::setSlider(effect, "Smooth", s.smooth);
    test::setSlider(effect, "Boost", s.boost);
}

TEST(SmartBlurEffect, RadiiFollowTheSourceWidthAndSigmasTheSliders) {
    struct Case {
        const char* what;
        int inputWidth;
        int sourceWidth;  // 0: no source image
        int regionWidth;
        Sliders sliders;
        int narrow, medium, wide;  // truncated, as the filter takes them
        // In these cases a non-zero Smooth gives 0.0004 * value + 0.0004 and a non-zero Boost
        // 0.0008 * value + 0.0004, so Smooth 100 and Boost 50 both give 0.0404. A slider at 0
        // gives 0, which turns its passes off.
        float smoothSigma, boostSigma;
    };
    // Radii grow with input width * source width / region width: 600 * 6000 / 600 is 6000 again,
    // so the second row repeats the first row's radii, while 600 * 6000 / 3000 = 1200 gives 24 for
    // the wide one. With no source image or a region of width 0 the scale is 1.
    const Case cases[] = {
        {"6000 wide at full size", 6000, 6000, 6000, {50, 100, 0}, 5, 14, 122, 0.0404f, 0.0f},
        {"a region as wide as a tenth-size input", 600, 6000, 600, {50, 200, 100}, 5, 14, 122, 0.0804f, 0.0804f},
        {"half the source on 600 pixels", 600, 6000, 3000, {50, 100, 50}, 1, 2, 24, 0.0404f, 0.0404f},
        {"no source image", 1000, 0, 6000, {50, 0, 100}, 0, 2, 20, 0.0f, 0.0804f},
        {"region without width", 1000, 6000, 0, {50, 100, 0}, 0, 2, 20, 0.0404f, 0.0f},
    };
    for (const Case& c : cases) {
        SmartBlurEffect effect;
        set(effect, c.sliders);
        const auto in = test::makeImage(c.inputWidth, 1);
        const auto source = c.sourceWidth ? test::fakeSourceImage(c.sourceWidth, 4000) : nullptr;
        const SmartBlurPasses p =
            smartBlurPasses(test::callOn(in, {0, 0, c.regionWidth, 100}, source), effect.parameters());
        EXPECT_EQ(int(p.narrowRadius), c.narrow) << c.what;
        EXPECT_EQ(int(p.mediumRadius), c.medium) << c.what;
        EXPECT_EQ(int(p.wideRadius), c.wide) << c.what;
        EXPECT_NEAR(p.smoothSigma, c.smoothSigma, 1e-6f) << c.what;
        EXPECT_NEAR(p.boostSigma, c.boostSigma, 1e-6f) << c.what;
    }
}

// The cascade written out with the filter itself: two narrow passes, the wide
// one over their result, then the mix.
std::vector<PixelRGB<float>> cascade(const RgbImage& in, const SmartBlurPasses& p, float a) {
    std::vector<PixelRGB<float>> out(in.data(), in.data() + in.area());
    const std::size_t w = std::size_t(in.width()), h = std::size_t(in.height());
    // One sigma switches both narrow passes together. Each pass works in place, so the next one
    // filters its result.
    if (p.smoothSigma > 0) {
        guidedFilter(out.data(), out.data(), w, h, p.narrowRadius, p.smoothSigma);
        guidedFilter(out.data(), out.data(), w, h, p.mediumRadius, p.smoothSigma);
    }
    if (p.boostSigma > 0) guidedFilter(out.data(), out.data(), w, h, p.wideRadius, p.boostSigma);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The mix reads the untouched input: at a = 0.3 a source of 0.5 filtered to 0.4 becomes
        // 0.47.
        const PixelRGB<float>& s = in.data()[i];
        out[i] = {(out[i].r - s.r) * a + s.r, (out[i].g - s.g) * a + s.g, (out[i].b - s.b) * a + s.b};
    }
    return out;
}

TEST(SmartBlurEffect, RunsTheCascadeAndMixesByAmount) {
    // 1000 wide: radii 0, 2 and 20 at full size; a busy image with one strong edge.
    const auto in = test::makeImage(1000, 24, [](int x, int y) {
        // Green carries the bare step from 0.2 to 0.8 with no texture, which is why the edge
        // checks below read that channel.
        const float base = x < 500 ? 0.2f : 0.8f;
        return PixelRGB<float>(base + 0.05f * float((x * 7 + y * 3) % 5), base, base + 0.03f * float(y % 3));
    });
    const auto source = test::fakeSourceImage(1000, 24);
    // The three sets cover smoothing alone, both stages, and boost alone.
    for (const Sliders& s : {Sliders{100, 100, 0}, Sliders{60, 200, 100}, Sliders{30, 0, 70}}) {
        SmartBlurEffect effect;
        set(effect, s);
        auto ctx = test::callOn(in, in->rect(), source);
        ASSERT_TRUE(effect.processImage(ctx));
        const auto want = cascade(*in, smartBlurPasses(ctx, effect.parameters()), s.amount * 0.01f);
        for (std::size_t i = 0; i < want.size(); ++i) test::expectPixelNear(ctx.outImage->data()[i], want[i], 1e-5f);
        if (HasFailure()) FAIL() << s.amount << "/" << s.smooth << "/" << s.boost;
        // The texture is smoothed, the edge between the halves stays.
        EXPECT_NE(ctx.outImage->at(250, 10), in->at(250, 10));
        // Columns 480 and 520 lie 20 pixels from the edge, at the reach of the wide pass.
        EXPECT_LT(ctx.outImage->at(480, 10).g, 0.35f);
        EXPECT_GT(ctx.outImage->at(520, 10).g, 0.65f);
    }
}

TEST(SmartBlurEffect, WithoutSmoothOrBoostAmountGivesAnExactCopy) {
    const auto in = test::makeRandomImage(64, 40, 21);
    SmartBlurEffect effect;
    set(effect, {100, 0, 0});
    // The effect still asks to be run here, so processImage itself has to fill the output although
    // no pass filters anything.
    ASSERT_TRUE(effect.isNeedProcessing());
    auto ctx = test::callOn(in, in->rect(), test::fakeSourceImage(6000, 3750));
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << i;
}

TEST(SmartBlurEffect, OneBufferForInputAndOutputMixesWithTheSavedInput) {
    const auto in = test::makeRandomImage(300, 20, 22);
    SmartBlurEffect separate, shared;
    set(separate, {50, 150, 40});
    set(shared, {50, 150, 40});
    auto ctx = test::callOn(in);
    ASSERT_TRUE(separate.processImage(ctx));
    // The run in place overwrites its input, so it gets its own copy and in stays as the
    // reference.
    auto buffer = std::make_shared<RgbImage>(*in);
    EffectCallContext inPlace(buffer, buffer, nullptr, in->rect(), nullptr, nullptr);
    ASSERT_TRUE(shared.processImage(inPlace));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(buffer->data()[i], ctx.outImage->data()[i]) << i;
}

TEST(SmartBlurEffect, PassesTheFilterRefusesLeaveTheInput) {
    // A region a thousandth of the source's width makes every window far
    // wider than the image: each pass is refused and the input comes back,
    // never what the output held before.
    const auto in = test::makeRandomImage(40, 12, 23);
    struct Case {
        const char* what;
        Sliders sliders;
        bool shared;
    };
    const Case cases[] = {
        {"smooth and boost", {60, 100, 50}, false},
        {"boost alone", {60, 0, 80}, false},
        {"one buffer for input and output", {60, 100, 50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartBlurEffect effect;
        set(effect, c.sliders);
        auto input = std::make_shared<RgbImage>(*in);
        EffectCallContext ctx = test::callOn(input, {0, 0, 40, 12}, test::fakeSourceImage(40000000, 12000000));
        // The separate output starts at -3, so a pixel the effect left unwritten would stand out
        // against the input.
        ctx.outImage = c.shared ? input : test::makeImage(40, 12, PixelRGB<float>(-3.0f));
        ASSERT_TRUE(effect.processImage(ctx));
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << i;
    }
}

}  // namespace
}  // namespace vusk
