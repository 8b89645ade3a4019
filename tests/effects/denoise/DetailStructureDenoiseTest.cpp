// The detail and structure denoisers: the guided base, the edge-masked gain
// and the clamped structure mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/denoise/DetailDenoiseEffect.h"
#include "effects/denoise/StructureDenoiseEffect.h"
#include "filters/EdgeMask.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::callOn;
using test::makeRandomImage;
using test::setSlider;

// Checks two effects that split an image into a guided-filter base and the difference from it,
// then scale that difference. The details effect works on luma under an edge mask and applies the
// result as one gain per pixel, with a radius that follows the width of the source picture; the
// structure effect works on each channel and clamps to 0 to 1. Tests set sliders, run the effect
// through a call context and compare with the input, with guidedFilter called directly, or with
// the two plane-based references near the end. Where the radius matters, a fake source image
// supplies the picture width.
std::shared_ptr<test::RgbImage> run(Effect& effect, const std::shared_ptr<const test::RgbImage>& in) {
    auto ctx = callOn(in);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(DenoiseDetailsAndStructure, RegisteredAndIdleAtDefaults) {
    for (const char* id : {effect_id::VUSKDenoiseDetailsEffect, effect_id::VUSKDenoiseStructureEffect}) {
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_TRUE(effect) << id;
        EXPECT_EQ(effect->parameters().size(), 3u) << id;
        EXPECT_FALSE(effect->isNeedProcessing()) << id;
    }
}

TEST(DenoiseDetails, RadiusFollowsThePictureWidth) {
    const struct {
        int width;
        float ratio;
        int radius;
    } cases[] = {{6000, 1.0f, 4}, {1500, 2.0f, 2}, {3000, 1.0f, 2}, {1386, 1.0f, 1}, {1385, 1.0f, 0}};
    // Width times ratio decides: 1500 at ratio 2 and 3000 at ratio 1 both give 2. The cast drops
    // the fraction, so the step from 1386 to 1385 falls from 1 to 0.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(detailDenoiseRadius(c.width, c.ratio)), c.radius) << c.width << " x " << c.ratio;
}

TEST(DenoiseDetails, ARadiusOfZeroPassesTheInput) {
    DenoiseDetailsEffect effect;
    // An Amount away from 0 asks for a change, so a passed input can only be due to the radius.
    setSlider(effect, "Amount", 80);
    const auto in = makeRandomImage(20, 10, 1);
    // 20 input pixels of a region 20 wide in a picture 1385 wide: radius 0.99.
    auto ctx = callOn(in, in->rect(), test::fakeSourceImage(1385, 700));
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(ctx.outImage->data()[i], in->data()[i], 1e-5f);
}

TEST(DenoiseDetails, AmountZeroKeepsAndLowProtectionChangesNothing) {
    const auto in = makeRandomImage(64, 48, 2);
    DenoiseDetailsEffect plain;
    // Amount stays at its default, which leaves the luma as it was; the gain is then 1 up to
    // rounding, hence a tolerance and not equal bits.
    const auto same = run(plain, in);
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(same->data()[i], in->data()[i], 1e-4f);

    // A picture 6000 wide gives radius 4 here.
    auto withProtection = [&](float protection) {
        DenoiseDetailsEffect effect;
        setSlider(effect, "Amount", 70);
        setSlider(effect, "Protection", protection);
        auto ctx = callOn(in, in->rect(), test::fakeSourceImage(6000, 4500));
        EXPECT_TRUE(effect.processImage(ctx));
        return ctx.outImage;
    };
    const auto none = withProtection(0);
    // The lower half of the Protection slider, up to 50, maps to 0, so these results must equal
    // those of 0 exactly.
    for (float protection : {30.0f, 50.0f}) {
        const auto out = withProtection(protection);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], none->data()[i]) << protection;
    }
    const auto full = withProtection(100);
    double diff = 0;
    // One channel is enough to see a difference, because the effect multiplies all three by the
    // same gain.
    for (std::size_t i = 0; i < in->area(); ++i) diff += std::fabs(full->data()[i].g - none->data()[i].g);
    EXPECT_GT(diff, 0.0);
}

TEST(DenoiseDetails, LowestAmountGivesTheBaseUnderAFullMask) {
    // "Masking" 0 makes the mask 1 everywhere; the luma then becomes the base.
    const auto in = test::checkerboard(48, 32, 3, 0.2f, 0.7f);
    DenoiseDetailsEffect effect;
    // The lowest Amount scales the difference from the base by 0, which leaves the base alone.
    setSlider(effect, "Amount", -100);
    setSlider(effect, "Masking", 0);
    auto ctx = callOn(in, in->rect(), test::fakeSourceImage(6000, 4000));
    ASSERT_TRUE(effect.processImage(ctx));
    std::vector<float> l(in->area()), base(in->area());
    for (std::size_t i = 0; i < in->area(); ++i) l[i] = luma(in->data()[i]);
    // The ratio is 6000 / 48 = 125, so width times ratio gives back the picture's 6000 and a
    // radius whose whole part is 4.
    guidedFilter(l.data(), base.data(), 48, 32, detailDenoiseRadius(48, 6000.0f / 48.0f), 0.05f);
    // The bound leaves room for the small constant in the gain: a luma of 0.2 over a base of 0.4
    // comes out as 0.2 * 0.4001 / 0.2001, about 0.3999.
    for (std::size_t i = 0; i < in->area(); ++i) EXPECT_NEAR(luma(ctx.outImage->data()[i]), base[i], 2e-3f) << i;
}

TEST(DenoiseStructure, RadiiOfTheRadiusSlider) {
    const struct {
        float radius;
        // The whole part of the radius. The slider is not linear: halfway between 61 and 109 would
        // be 85, but 50 gives 83.
        int pixels;
    } cases[] = {{0, 61}, {50, 83}, {100, 109}};
    for (const auto& c : cases) {
        DenoiseStructureEffect effect;
        setSlider(effect, "Radius", c.radius);
        EXPECT_EQ(static_cast<int>(structureDenoiseRadius(effect.parameters())), c.pixels) << c.radius;
    }
}

TEST(DenoiseStructure, MiddleAmountClampsTheInputAndZeroGivesTheGuidedImage) {
    // Values from -0.2 to 1.2 reach past both ends, so the clamp is really exercised.
    const auto in = makeRandomImage(40, 30, 4, -0.2f, 1.2f);
    const auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    DenoiseStructureEffect middle;
    setSlider(middle, "Radius", 20);
    // At the middle Amount the difference from the base is added back with a factor of 1, so the
    // base cancels out and the radius has no influence.
    const auto kept = run(middle, in);
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto p = in->data()[i];
        test::expectPixelNear(kept->data()[i], {clamp01(p.r), clamp01(p.g), clamp01(p.b)}, 1e-5f);
    }

    DenoiseStructureEffect flat;
    // Amount 0 drops the difference from the base, so only the clamped guided image remains.
    setSlider(flat, "Amount", 0);
    const auto out = run(flat, in);
    std::vector<PixelRGB<float>> guided(in->area());
    guidedFilter(in->data(), guided.data(), 40, 30, structureDenoiseRadius(flat.parameters()), 0.04f);
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto g = guided[i];
        test::expectPixelNear(out->data()[i], {clamp01(g.r), clamp01(g.g), clamp01(g.b)}, 1e-5f);
    }
}

TEST(DenoiseStructure, OutputStaysInsideZeroToOne) {
    const auto in = makeRandomImage(36, 28, 6, -0.5f, 1.5f);
    const struct { float amount, protection; } cases[] = {{0, 0}, {100, 0}, {100, 100}, {20, 100}, {75, 40}};
    for (const auto& c : cases) {
        DenoiseStructureEffect effect;
        setSlider(effect, "Amount", c.amount);
        setSlider(effect, "Protection", c.protection);
        const auto out = run(effect, in);
        for (std::size_t i = 0; i < in->area(); ++i)
            for (float v : {out->data()[i].r, out->data()[i].g, out->data()[i].b})
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c.amount << " " << c.protection << ": " << v;
    }
}

// What the effects gave before they wrote in place: the input copied, the
// base and the mask in planes of their own, the output written last.
std::shared_ptr<test::RgbImage> detailsAsPlanes(const test::RgbImage& in, float a, float p, float m, float radius) {
    const std::size_t n = in.area();
    std::vector<float> l(n), g(n), mask(n);
    for (std::size_t i = 0; i < n; ++i) l[i] = luma(in.data()[i]);
    const auto w = static_cast<std::size_t>(in.width()), h = static_cast<std::size_t>(in.height());
    guidedFilter(l.data(), g.data(), w, h, radius, 0.05f);
    // The masking value is turned round: masking 0 passes 1, which gives a mask of 1 everywhere.
    buildEdgeMask(l.data(), mask.data(), w, h, 1.0f - m);
    auto out = std::make_shared<test::RgbImage>(in.size(), TOLVA_RGB);
    for (std::size_t i = 0; i < n; ++i) {
        // Scales the distance from the base by a, then lets the mask choose how much of that
        // change to take. With l 0.5, g 0.4, a 4 and mask 0.5 this is (0.1 * 4 + 0.4 - 0.5) * 0.5
        // + 0.5 = 0.65. An a of 1 gives back l under any mask.
        const float y = std::max(0.0f, ((l[i] - g[i]) * a + g[i] - l[i]) * mask[i] + l[i]);
        const float l0 = l[i] >= 0.0f ? l[i] : 0.0f;
        // The small constant keeps the division defined at black: with y and l0 both 0 the
        // quotient is 1.
        const float q = (y + 0.0001f) / (l0 + 0.0001f);
        // Protection pulls the gain back towards 1, more so in bright pixels. For q 2, l0 0.25 and
        // p 1 the gain is 2 + 0.5 * (1 - 2) = 1.5.
        const float gain = q + std::sqrt(l0) * p * (1.0f - q);
        const PixelRGB<float> c = in.data()[i];
        out->data()[i] = {gain * c.r, gain * c.g, gain * c.b};
    }
    return out;
}

// The same for the structure effect: the guided image goes straight into the output, which then
// serves as the base and is overwritten value by value.
std::shared_ptr<test::RgbImage> structureAsPlanes(const test::RgbImage& in, float a, float p, float radius) {
    auto out = std::make_shared<test::RgbImage>(in.size(), TOLVA_RGB);
    guidedFilter(in.data(), out->data(), static_cast<std::size_t>(in.width()), static_cast<std::size_t>(in.height()),
                 radius, 0.04f);
    // The two branches meet at a = 0.5 with a factor of 1. Below it the factor falls to 0, above
    // it climbs three times as fast to 4: 0.3 gives 0.6 and 0.75 gives 2.5. The sums must stay as
    // written, since the results are compared by bits.
    const float g = a > 0.5f ? (a - 0.5f) * 3.0f + (a - 0.5f) * 3.0f + 1.0f : a + a;
    const float growth = p * 0.29999995f + 1.0f;
    // Walks the pixels as one run of floats, which relies on a pixel being exactly three packed
    // floats. The channels need no telling apart, as all get the same formula.
    const float* o = &in.data()->r;
    float* b = &out->data()->r;
    for (std::size_t f = 0; f < 3 * in.area(); ++f) {
        const float d = o[f] - b[f];
        // Protection draws the factor towards 1 by the root of the base. With g 4, p 1 and b 0.25
        // it is 0.5 * 1.3 * (1 - 4) + 4 = 2.05.
        const float s = std::sqrt(std::max(b[f], 0.0f)) * growth * (1.0f - g) + g;
        const float v = ((s * d - g * d) * p + g * d) + b[f];
        // Read before it is replaced, so writing over the base is fine. A NaN fails the comparison
        // and becomes 0.
        b[f] = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    }
    return out;
}

TEST(DenoiseDetailsAndStructure, InPlaceAndApartGiveTheBitsOfThePlanes) {
    // Sizes that cut the filters into several strips and rings of rows, with
    // values outside [0, 1]; the source 6000 wide gives the details a radius
    // of 4 times the region's scale.
    struct Case {
        const char* id;
        int width, height;
        float amount, protection, third;  // Masking or Radius
    };
    const Case cases[] = {
        {effect_id::VUSKDenoiseDetailsEffect, 301, 207, 100, 100, 100},
        {effect_id::VUSKDenoiseDetailsEffect, 301, 207, -100, 0, 0},
        {effect_id::VUSKDenoiseDetailsEffect, 45, 390, 30, 40, 35},
        {effect_id::VUSKDenoiseStructureEffect, 301, 207, 100, 100, 100},
        {effect_id::VUSKDenoiseStructureEffect, 260, 400, 0, 0, 0},
        {effect_id::VUSKDenoiseStructureEffect, 301, 207, 30, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.width << " x " << c.height << " " << c.amount << " "
                                          << c.protection << " " << c.third);
        const bool details = std::string(c.id) == effect_id::VUSKDenoiseDetailsEffect;
        const auto in = makeRandomImage(c.width, c.height, 11, -0.1f, 1.1f);
        const auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_TRUE(effect);
        // The in-place run further down depends on this promise.
        EXPECT_TRUE(effect->writesInPlace());
        setSlider(*effect, "Amount", c.amount);
        setSlider(*effect, "Protection", c.protection);
        setSlider(*effect, details ? "Masking" : "Radius", c.third);
        const auto source = test::fakeSourceImage(6000, 4000);
        // Gives the details reference the radius of a picture 6000 wide, matching the fake source
        // handed to the effect.
        const float ratio = 6000.0f / static_cast<float>(c.width);
        const auto& ps = effect->parameters();
        const auto want =
            details ? detailsAsPlanes(*in, mapParameterValue(ps, "Amount", 0.0f, 4.0f, 1.0f),
                                      mapParameterValue(ps, "Protection", 0.0f, 1.0f, 0.0f),
                                      mapParameterValue(ps, "Masking", 0.0f, 1.0f, 0.35f),
                                      detailDenoiseRadius(c.width, ratio))
                    : structureAsPlanes(*in, c.amount * 0.01f, mapParameterValue(ps, "Protection", 0.0f, 1.0f),
                                        structureDenoiseRadius(ps));
        auto apart = callOn(in, in->rect(), source);
        ASSERT_TRUE(effect->processImage(apart));
        EXPECT_EQ(std::memcmp(apart.outImage->data(), want->data(), want->sizeInBytes()), 0) << "apart";
        // In place runs on a copy, because the input was already used for the reference and must
        // not change under it.
        auto image = std::make_shared<test::RgbImage>(*in);
        // The same image is passed as input and output, so a pixel written too early would spoil
        // what the filters still have to read.
        EffectCallContext inPlace(image, image, nullptr, in->rect(), source, nullptr);
        ASSERT_TRUE(effect->processImage(inPlace));
        EXPECT_EQ(std::memcmp(image->data(), want->data(), want->sizeInBytes()), 0) << "in place";
    }
}

}  // namespace
}  // namespace vusk
