// The fine and coarse denoise effects and the blend back they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "effects/denoise/DenoiseBlendBack.h"
#include "effects/denoise/DenoiseCoarseEffect.h"
#include "effects/denoise/DenoiseEffect.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "filters/GuidedFilter.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::makeRandomImage;
using test::RgbImage;

TEST(DenoiseBlendBack, WeightFollowsHowMuchNarrowerTheSourceIsThanTheRegion) {
    struct Case {
        int sourceWidth, regionWidth;
        float k;
    };
    // The values follow (1 - sourceWidth / regionWidth)^1.2: 500 of 1000 gives 0.5^1.2 = 0.435,
    // and 250 of 1000 gives 0.75^1.2 = 0.708. Small gaps are cut to 0: a gap of 0.1 still counts
    // (0.0631), one of 0.09 does not. A source wider than the region gives 0 as well.
    const Case cases[] = {
        {1000, 1000, 0.0f},  {900, 1000, 0.0631f}, {910, 1000, 0.0f}, {500, 1000, 0.435f},
        {250, 1000, 0.708f}, {2000, 1000, 0.0f},   {500, 0, 0.0f},  // an empty region counts as scale 1
    };
    const auto in = makeImage(8, 8);
    for (const Case& c : cases) {
        // The region may be far wider than the 8 x 8 input because only the weight is computed
        // here and no pixels are processed.
        const auto ctx = test::callOn(in, _Rect<int>(0, 0, c.regionWidth, 8), test::fakeSourceImage(c.sourceWidth, 8));
        EXPECT_NEAR(blendBackWeight(ctx), c.k, 5e-4f) << c.sourceWidth << " / " << c.regionWidth;
    }
    EXPECT_EQ(blendBackWeight(test::callOn(in, in->rect())), 0.0f) << "no source picture counts as scale 1";
}

TEST(DenoiseBlendBack, StrengthCurveIsThePowerOneAndAHalf) {
    DenoiseEffect effect;
    struct Case {
        float fine, strength;
    };
    // The slider is scaled to 0..1 before the power is taken: 50 becomes 0.5^1.5 = 0.35355, so the
    // lower half of the slider acts more gently than a linear one would.
    for (const Case c : {Case{0, 0.0f}, Case{50, 0.35355f}, Case{100, 1.0f}}) {
        test::setSlider(effect, "Fine", c.fine);
        EXPECT_NEAR(denoiseStrength(effect.parameters(), "Fine"), c.strength, 1e-5f);
    }
}

TEST(DenoiseEffects, BothComeFromTheFactoryWithOneSliderAtZero) {
    struct Case {
        const char* id;
        const char* slider;
    };
    for (const Case c :
         {Case{effect_id::VUSKDenoiseEffect, "Fine"}, Case{effect_id::VUSKDenoiseCoarseEffect, "Coarse"}}) {
        SCOPED_TRACE(c.id);
        auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_NE(effect, nullptr);
        // Must stop the test on failure, since the lines below index the first entry of the list.
        ASSERT_EQ(effect->parameters().list.size(), 1u);
        EXPECT_EQ(effect->parameters().list[0].name(), c.slider);
        EXPECT_EQ(effect->parameters().list[0].defaultValue(), 0.0f);
        EXPECT_FALSE(effect->isNeedProcessing());
        const auto in = makeRandomImage(40, 30, 3);
        auto ctx = test::callOn(in);
        // One column wider than the input, which is enough for the call to be refused.
        ctx.outImage = makeImage(41, 30);
        EXPECT_FALSE(effect->processImageWrapper(ctx)) << "an output of another size is refused";
    }
}

TEST(DenoiseEffects, ANarrowSourceBlendsTheInputBack) {
    // A source picture half as wide as the region: k = 0.5^1.2 of the input
    // comes back over the denoised result.
    const auto in = makeRandomImage(48, 40, 4, 0.1f, 0.9f);
    for (const char* id : {effect_id::VUSKDenoiseEffect, effect_id::VUSKDenoiseCoarseEffect}) {
        SCOPED_TRACE(id);
        auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        test::setSlider(*effect, effect->parameters().list[0].name(), 70);
        // The two calls differ only in the source picture. Without one the weight is 0, so this
        // output is the pure denoised result that the expected blend is computed from.
        auto whole = test::callOn(in, in->rect());
        auto narrow = test::callOn(in, in->rect(), test::fakeSourceImage(24, 20));
        ASSERT_TRUE(effect->processImageWrapper(whole));
        ASSERT_TRUE(effect->processImageWrapper(narrow));
        const float k = std::pow(0.5f, 1.2f);
        for (std::size_t i = 0; i < in->area(); ++i) {
            // With k = 0.435, an input of 0.8 and a denoised value of 0.6 must give 0.2 * 0.435 +
            // 0.6 = 0.687. Green stands for the three channels here.
            const float d = whole.outImage->data()[i].g, c = in->data()[i].g;
            ASSERT_NEAR(narrow.outImage->data()[i].g, (c - d) * k + d, 1e-5f) << i;
        }
    }
}

TEST(DenoiseCoarseEffect, UniformInputComesBackUnchanged) {
    // The base equals the input and the detail layer is mid-grey without
    // chroma, so nothing is added back.
    for (PixelRGB<float> fill : {PixelRGB<float>(0.5f), PixelRGB<float>(0.2f, 0.6f, 0.9f)}) {
        const auto in = makeImage(50, 40, fill);
        DenoiseCoarseEffect effect;
        test::setSlider(effect, "Coarse", 80);
        const auto out = test::runEffect(effect, in);
        for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(out->data()[i], fill, 1e-5f);
    }
}

TEST(DenoiseCoarseEffect, ClipsTheResultToTheUnitRange) {
    // Red alternates between -0.4 and 1.6 from pixel to pixel, and blue between 0.8 and 1.2 in
    // stripes four pixels wide. The input therefore leaves the range at both ends, in fine and in
    // broader detail.
    const auto in = makeImage(32, 32, [](int x, int y) {
        return PixelRGB<float>((x + y) % 2 ? 1.6f : -0.4f, 0.5f, (x / 4) % 2 ? 1.2f : 0.8f);
    });
    DenoiseCoarseEffect effect;
    test::setSlider(effect, "Coarse", 50);
    const auto out = test::runEffect(effect, in);
    for (std::size_t i = 0; i < out->area(); ++i) {
        const PixelRGB<float> p = out->data()[i];
        for (float v : {p.r, p.g, p.b}) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v << " at " << i;
    }
}

TEST(DenoiseEffects, InputAndOutputMayBeOneImage) {
    // With a narrow source (a blend back toward the input) and without; the
    // wide fixture makes two tiles of the fine denoise, the second reading
    // the border the first has denoised.
    struct Case {
        int w, h;
        int sourceWidth;  // 0: none
    };
    // In the first row the source is half as wide as the region, so the blend needs the original
    // input after the denoise has produced its result. This is where writing into the input too
    // early would show.
    const Case cases[] = {{40, 36, 20}, {40, 36, 0}, {1100, 40, 0}};
    for (const Case& c : cases) {
        const auto in = makeRandomImage(c.w, c.h, 5);
        for (const char* id : {effect_id::VUSKDenoiseEffect, effect_id::VUSKDenoiseCoarseEffect}) {
            SCOPED_TRACE(::testing::Message() << id << " " << c.w << " x " << c.h << " source " << c.sourceWidth);
            auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
            test::setSlider(*effect, effect->parameters().list[0].name(), 60);
            const auto source = c.sourceWidth > 0 ? test::fakeSourceImage(c.sourceWidth, c.sourceWidth) : nullptr;
            // A separate copy, because the in-place run overwrites its input while the reference
            // run still needs the untouched pixels.
            auto same = std::make_shared<RgbImage>(*in);
            EffectCallContext ctx(same, same, nullptr, same->rect(), source, nullptr);
            EffectCallContext ref(in, makeImage(c.w, c.h), nullptr, in->rect(), source, nullptr);
            ASSERT_TRUE(effect->processImageWrapper(ctx));
            ASSERT_TRUE(effect->processImageWrapper(ref));
            EXPECT_EQ(std::memcmp(same->data(), ref.outImage->data(), same->sizeInBytes()), 0);
        }
    }
}

TEST(DenoiseEffect, GivesTheBitsOfPackedPlanesBesideASmoothedCopy) {
    // What the fine denoise gave before it worked in the picture's channels:
    // the smoothed copy in an image of its own, the guide its luma, the
    // channels denoised in packed planes.
    for (const auto& size : {std::pair{300, 200}, std::pair{1100, 40}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // The values reach a little outside 0..1 on purpose: the guide is clamped below but the
        // channels are not, and the effect has to treat them the same way.
        const auto in = makeRandomImage(w, h, 8, -0.05f, 1.05f);
        const std::size_t n = in->area();
        auto want = makeImage(w, h);
        // The wanted image first holds the smoothed copy, from which the guide is taken, and is
        // overwritten with the denoised channels further down. The guide must therefore be
        // complete before that. The filter settings have to agree with those of the effect, since
        // the final comparison is bitwise.
        guidedFilter(in->data(), want->data(), static_cast<std::size_t>(w), static_cast<std::size_t>(h), 10.0f, 0.14f);
        std::vector<float> guide(n), r(n), g(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            guide[i] = std::clamp(luma(want->data()[i]), 0.0f, 1.0f);
            r[i] = in->data()[i].r;
            g[i] = in->data()[i].g;
            b[i] = in->data()[i].b;
        }
        float* planes[3] = {r.data(), g.data(), b.data()};
        DenoiseEffect effect;
        test::setSlider(effect, "Fine", 70);
        // The planes are both input and output, so they are denoised in place. The strength is
        // read from the effect's own slider, 0.7^1.5 = 0.586, so both ways use the same value.
        denoiseWithHIFilter(planes, guide.data(), planes, 3, w, h, denoiseStrength(effect.parameters(), "Fine"),
                            nullptr, false);
        for (std::size_t i = 0; i < n; ++i) want->data()[i] = {r[i], g[i], b[i]};
        const auto out = test::runEffect(effect, in);
        EXPECT_EQ(std::memcmp(out->data(), want->data(), want->sizeInBytes()), 0);
    }
}

TEST(DenoiseEffects, LowerTheNoiseOfARealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto clean = test::loadPhoto(path.string(), 256);
    // Noise is added to a known picture so that the error can be measured against the original.
    // Blurring away real detail raises this error too, so smoothing alone does not pass.
    const auto noisy = test::withNoise(*clean, 0.05f, 22);
    // The error of the luma alone: the coarse effect leaves the chroma of its
    // detail layer as it is, so only the luma part of the noise can go.
    auto lumaRms = [&clean](const RgbImage& a) {
        double sum = 0;
        for (std::size_t i = 0; i < a.area(); ++i) {
            const PixelRGB<float> p = a.data()[i], c = clean->data()[i];
            const double d = 0.299 * (p.r - c.r) + 0.587 * (p.g - c.g) + 0.114 * (p.b - c.b);
            sum += d * d;
        }
        return std::sqrt(sum / static_cast<double>(a.area()));
    };
    struct Case {
        const char* id;
        float slider;  // near where the patch threshold meets a noise of 0.05
        bool lumaOnly;
    };
    for (const Case c :
         {Case{effect_id::VUSKDenoiseEffect, 25, false}, Case{effect_id::VUSKDenoiseCoarseEffect, 20, true}}) {
        SCOPED_TRACE(c.id);
        auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        test::setSlider(*effect, effect->parameters().list[0].name(), c.slider);
        const auto out = test::runEffect(*effect, noisy);
        // Either way at least 30 percent of the error has to go. Judging the coarse effect by the
        // error over the colour channels would count chroma noise that it leaves in place.
        if (c.lumaOnly)
            EXPECT_LT(lumaRms(*out), 0.7 * lumaRms(*noisy));
        else
            EXPECT_LT(test::rmsDifference(*out, *clean), 0.7 * test::rmsDifference(*noisy, *clean));
    }
}

}  // namespace
}  // namespace vusk
