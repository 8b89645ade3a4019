/*
 * Runs the depth effect on small synthetic images and checks pixels, cached work and region
 * arithmetic against values worked out in the tests. Sliders are set first, then a context
 * carrying the developed image, then processImage is called directly. The input feeds the blurred
 * overlay, while the developed image matters to the result through Shadows Repair. Comparisons by
 * memcmp demand identical bits, and those against a formula allow a small tolerance. The library
 * context is process-wide, so the test that needs another one sets it in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "color/FilterHelpers.h"
#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/DepthEffect.h"
#include "frame/Vusk.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using test::RgbImage;

// Replaces the effect's context on each call, so one effect can be run against different developed
// images. The check is an EXPECT because a gtest ASSERT returns without a value and cannot stand
// in a function that returns one.
std::shared_ptr<RgbImage> run(DepthEffect& effect, std::shared_ptr<const RgbImage> input,
                              std::shared_ptr<const RgbImage> developed) {
    effect.setContext(test::previewContext(std::move(developed)));
    EffectCallContext ctx = test::callOn(std::move(input));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(DepthEffect, AmountZeroIsAnExactCopyWithNoComputation) {
    auto input = test::makeRandomImage(20, 12, 4, -1.0f, 3.0f);
    // NaN and -0.0 show whether the pixels were copied or went through arithmetic: a clamp or an
    // addition could change either. They also call for memcmp below, since NaN is unequal to
    // itself and -0.0 equals 0.0 under ==.
    input->at(2, 3) = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 7.0f};
    DepthEffect effect;
    // Amount stays at its default of 0; the other sliders are moved to show that they cause no
    // work by themselves.
    test::setSlider(effect, "Smoothness", 40.0f);
    test::setSlider(effect, "Vividness", 80.0f);
    auto out = run(effect, input, input);
    EXPECT_EQ(std::memcmp(out->data(), input->data(), input->area() * sizeof(PixelRGB<float>)), 0);
    EXPECT_EQ(test::computations(&effect), 0u);
}

TEST(DepthEffect, BlurRadiusFollowsSmoothnessAndWidth) {
    struct Case {
        float smooth, scale;
        int width;
        int radius;
    };
    // The expected radius is trunc(smooth * scale * 9/1024 * width), but at least 1. For the first
    // case 0.1 * 9/1024 * 1000 = 0.88 truncates to 0 and is raised to 1; width 0 meets the same
    // floor.
    const Case cases[] = {
        {0.1f, 1.0f, 1000, 1},   // Smoothness -100 on 1000 pixels: 0 raised to 1
        {1.0f, 1.0f, 1024, 9},   // the default
        {2.0f, 1.0f, 1024, 18},  // Smoothness 100
        {1.0f, 4.0f, 1024, 36},  // a region a quarter of the picture
        {1.0f, 1.0f, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(depthBlurRadius(c.smooth, c.scale, c.width), c.radius) << c.width;
}

TEST(DepthEffect, TheBoxesOfTheBlurAreAboutTheBlurRadius) {
    struct Case {
        int r, box;
    };
    // The box is an odd number of pixels, 2 * box + 1, so its half width is compared with the
    // radius. The two agree up to 12 in these cases and differ by one at 13 and 25.
    const Case cases[] = {{1, 1}, {9, 9}, {12, 12}, {13, 14}, {25, 26}};
    for (const Case& c : cases)
        EXPECT_EQ((gaussianApproxBoxSize(static_cast<float>(c.r) * 2.5641026f) - 1) / 2, c.box) << c.r;
}

TEST(DepthEffect, FullAmountBlendsTheClampedInputOnItsGreyerBlurPlusTheExcess) {
    auto input = test::makeRandomImage(30, 20, 6, 0.0f, 1.5f);
    DepthEffect effect;
    test::setSlider(effect, "Amount", 100.0f);
    auto out = run(effect, input, input);
    auto clamped = input->copy();
    // The blur and the blend both work on the clamped picture. Blurring the raw input, which
    // reaches 1.5 here, would spread values above 1 into their neighbours and miss the expected
    // result.
    for (std::size_t i = 0; i < clamped->area(); ++i) clamped->data()[i] = clampValue(clamped->data()[i]);
    auto blur = test::makeImage(30, 20);
    // Smoothness 0 at 30 pixels: radius 1.
    gaussianApproxBlurIpp(blur->data(), clamped->data(), 30, 20, 2.5641026f);
    // The blurred value p, not the input o, picks the branch. With o = 0.5, p = 0.75 gives 1 - 2 *
    // 0.5 * 0.25 = 0.75 and p = 0.25 gives 2 * 0.5 * 0.25 = 0.25, so a mid grey takes the blur's
    // own value.
    auto blend = [](float o, float p) {
        const float r = p >= 0.5f ? 1.0f - 2.0f * (1.0f - o) * (1.0f - p) : 2.0f * o * p;
        return std::clamp(r, 0.0f, 1.0f);
    };
    for (std::size_t i = 0; i < input->area(); ++i) {
        const PixelRGB<float> P = blur->data()[i], O = clamped->data()[i], I = input->data()[i];
        // 40 % of the blur's colour is kept.
        const float Y = 0.299f * P.r + 0.587f * P.g + 0.114f * P.b;
        // Only the two colour differences are scaled by 0.4; Y is left as it is, so the overlay
        // gets greyer without getting darker or lighter, apart from the clamp that follows.
        const float Cb = (P.b - Y) * 0.565f * 0.4f, Cr = (P.r - Y) * 0.713f * 0.4f;
        const PixelRGB<float> V(std::clamp(Y + 1.403f * Cr, 0.0f, 1.0f),
                                std::clamp(Y - 0.344f * Cb - 0.714f * Cr, 0.0f, 1.0f),
                                std::clamp(Y + 1.77f * Cb, 0.0f, 1.0f));
        // What the clamp cut off is added after the blend. An input of 1.3 over a blur of 0.6
        // blends as 1.0 and comes out as 1.0 + 0.3 = 1.3.
        const PixelRGB<float> want(blend(O.r, V.r) + std::max(I.r - 1.0f, 0.0f),
                                   blend(O.g, V.g) + std::max(I.g - 1.0f, 0.0f),
                                   blend(O.b, V.b) + std::max(I.b - 1.0f, 0.0f));
        test::expectPixelNear(out->data()[i], want, 1e-5f);
    }
}

TEST(DepthEffect, APassInPlaceGivesTheSameResult) {
    // In place the excess above 1 is kept in a buffer; beside the input it is
    // read again from the input. Both must add back the same values.
    auto input = test::makeRandomImage(30, 20, 7, -0.2f, 1.8f);
    // One pixel mixes a NaN, a value with an excess of 1.5 and an ordinary value, so a NaN in one
    // channel must not lose the excess of another.
    input->at(4, 5) = {std::numeric_limits<float>::quiet_NaN(), 2.5f, 0.5f};
    DepthEffect separate, inPlace;
    for (DepthEffect* e : {&separate, &inPlace}) {
        test::setSlider(*e, "Amount", 70.0f);
        test::setSlider(*e, "Shadows Repair", 40.0f);
        e->setContext(test::previewContext(input));
    }
    const auto want = run(separate, input, input);
    auto shared = input->copy();
    // Input and output are the same buffer here. The developed image in the context is still the
    // untouched input, so both runs repair the shadows from the same values.
    EffectCallContext ctx(shared, shared, nullptr, shared->rect(), nullptr, nullptr);
    ASSERT_TRUE(inPlace.processImage(ctx));
    EXPECT_EQ(std::memcmp(shared->data(), want->data(), input->area() * sizeof(PixelRGB<float>)), 0);
    EXPECT_GT(want->at(4, 5).g, 1.0f) << "the excess is added back";
}

TEST(DepthEffect, ShadowsRepairZeroAppliesNoGain) {
    auto input = test::makeRandomImage(32, 24, 11, 0.0f, 0.5f);
    auto dark = test::makeRandomImage(32, 24, 12, 0.0f, 0.2f);
    auto other = test::makeRandomImage(32, 24, 13, 0.3f, 0.9f);
    struct Case {
        float repair;
        bool developedMatters;
    };
    // With the repair at 0 two very different developed images must give the same bits, which also
    // shows that the overlay is not built from the developed image. At 100 the results must
    // differ.
    for (const Case c : {Case{0.0f, false}, Case{100.0f, true}}) {
        SCOPED_TRACE(c.repair);
        DepthEffect a, b;
        for (DepthEffect* e : {&a, &b}) {
            test::setSlider(*e, "Amount", 100.0f);
            test::setSlider(*e, "Shadows Repair", c.repair);
        }
        auto outA = run(a, input, dark);
        auto outB = run(b, input, other);
        const bool same = std::memcmp(outA->data(), outB->data(), input->area() * sizeof(PixelRGB<float>)) == 0;
        EXPECT_EQ(same, !c.developedMatters);
        if (c.repair > 0.0f) {
            // The repair only lifts.
            auto plain = [&] {
                DepthEffect e;
                test::setSlider(e, "Amount", 100.0f);
                return run(e, input, dark);
            }();
            // The plain run differs from the first one only in having no repair, so a green value
            // below it would mean that the repair darkened a pixel. The margin of 1e-6 allows for
            // rounding.
            for (std::size_t i = 0; i < input->area(); ++i) ASSERT_GE(outA->data()[i].g, plain->data()[i].g - 1e-6f);
        }
    }
}

TEST(DepthEffect, OnlySmoothnessSelectsAnotherOverlay) {
    auto input = test::makeRandomImage(40, 20, 3);
    DepthEffect effect;
    effect.setContext(test::previewContext(input));
    struct Step {
        const char* slider;
        float value;
        std::size_t computations;
    };
    // The last column is the running total of overlay computations. Smoothness 100 asks for a
    // second radius and raises it to 2; going back to 0 must find the first overlay still kept, so
    // the total stays at 2.
    const Step steps[] = {{"Amount", 50, 1},         {"Brightness", 40, 1},  {"Warmth", -30, 1},
                          {"Shadows Repair", 60, 1}, {"Smoothness", 100, 2}, {"Vividness", -100, 2},
                          {"Smoothness", 0, 2}};
    // A region of a picture 16 times as wide: radius 5 at Smoothness 0, 11 at 100.
    const auto source = test::fakeSourceImage(40 * 16, 20 * 16);
    for (const Step& s : steps) {
        test::setSlider(effect, s.slider, s.value);
        EffectCallContext ctx = test::callOn(input, input->rect(), source);
        ASSERT_TRUE(effect.processImage(ctx));
        EXPECT_EQ(test::computations(&effect), s.computations) << s.slider << " " << s.value;
    }
}

TEST(DepthEffect, TheRegionGrowsByThreeBordersWithinTheRenderedImage) {
    auto settings = std::make_shared<ImageTransformSettings>();
    // A 2000-pixel canvas rendered at a twentieth: m = trunc(100 * 9/1024 * 0.05 * 2000) = 87.
    settings->canvasSize = {2000, 1600};
    settings->regionRect = {0.0f, 0.0f, 2000.0f, 1600.0f};
    settings->outputSize = {100, 80};
    auto additional = std::make_shared<EffectAdditionalSettings>(settings, true);
    DepthEffect effect;
    struct Case {
        const char* what;
        _Rect<int> out, in;
    };
    // Each side grows by 3 * 87 = 261 pixels before clipping to 100 x 80. The corner then covers
    // the whole image, while a region starting at x = 400 still begins at 139, past the right
    // edge, and must give the all-zero rectangle.
    const Case cases[] = {
        {"a corner", {0, 0, 10, 10}, {0, 0, 100, 80}},
        {"outside, far right", {400, 10, 20, 20}, {0, 0, 0, 0}},
        {"outside, far above", {10, -400, 20, 20}, {0, 0, 0, 0}},
    };
    // The effect is given these settings once. The later changes to the output size and the crop
    // go through the shared pointer and must take effect without another call here.
    effect.setAdditionalSettings(additional);
    for (const Case& c : cases) {
        EXPECT_EQ(effect.getInRectForOutRect(c.out), c.in) << c.what;
        EXPECT_EQ(effect.getOutRectForInRect(c.out), c.in) << c.what;
    }
    // Rendered at full size the border is 3 * 1757 pixels.
    settings->outputSize = {2000, 1600};
    EXPECT_EQ(effect.getInRectForOutRect({1990, 1590, 10, 10}), (_Rect<int>{0, 0, 2000, 1600}));
    // The grown region starts at 8000 - 5271 = 2729, beyond the width of 2000, so nothing is left
    // of it.
    EXPECT_EQ(effect.getInRectForOutRect({8000, 0, 10, 10}), (_Rect<int>{0, 0, 0, 0}));

    // A crop takes its width; without the layer's transform the region stays.
    settings->outputSize = {100, 80};
    settings->crop = CropDescription(0.0f, {0, 0, 400, 300});
    // m = trunc(100 * 9/1024 * 0.05 * 400) = 17.
    EXPECT_EQ(effect.getInRectForOutRect({60, 40, 10, 10}), (_Rect<int>{9, 0, 91, 80}));
    // The border is 3 * 17 = 51 pixels: the left edge goes from 98 to 47 and the top from 78 to
    // 27, while the right and bottom stay at the image's 100 and 80. That leaves 53 x 53.
    EXPECT_EQ(effect.getInRectForOutRect({98, 78, 2, 2}), (_Rect<int>{47, 27, 53, 53}));
    DepthEffect bare;
    EXPECT_EQ(bare.getInRectForOutRect({5, 6, 7, 8}), (_Rect<int>{5, 6, 7, 8}));
}

// Starts the library with the first application context and exits with 0
// when a new depth effect starts with "Shadows Repair" at 50, counted as its
// default.
[[noreturn]] void exitWithRepairDefaultCheck() {
    test::TempDir settings, resources;
    testing::internal::CaptureStdout();
    test::captureStderr([&] {
        vuskInit(SVuskContext(settings.path().string(), resources.path().string(), {}, APPLICATION_CONTEXT_1));
    });
    testing::internal::GetCapturedStdout();
    DepthEffect effect;
    const bool half = findParameter(effect.parameters(), "Shadows Repair")->value() == 50.0f;
    // The slider being at 50 is not enough: the effect must also count as idle there. _Exit ends
    // the child at once, without static destructors or exit handlers, so the code it reports comes
    // from this check.
    std::_Exit(half && !effect.isNeedProcessing() ? 0 : 1);
}

TEST(DepthEffect, ShadowsRepairDefaultsToHalfUnderTheFirstApplicationContext) {
    EXPECT_EQ(findParameter(DepthEffect().parameters(), "Shadows Repair")->value(), 0.0f);
    // The library context is process-wide: it is set in a child process only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style gtest starts the test program again for the child and runs this test
    // from its beginning, so the check for 0 above is made there too, before the library starts.
    // The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(exitWithRepairDefaultCheck(), testing::ExitedWithCode(0), "");
}

TEST(DepthEffect, InPlaceOnItsOwnDevelopedPictureAndOnAnyNumberOfThreadsGivesTheSameBits) {
    // Values past 1 take their excess back from the input, in place too.
    test::expectInPlaceAndAnyThreadsAlike(test::makeRandomImage(160, 90, 15, -0.2f, 1.6f),
                                          test::fakeSourceImage(160 * 4, 90 * 4), [] {
                                              // Each call builds a new effect with the same
                                              // sliders, so no overlay kept by an earlier effect
                                              // can hide a difference.
                                              auto effect = std::make_unique<DepthEffect>();
                                              test::setSlider(*effect, "Amount", 80.0f);
                                              test::setSlider(*effect, "Smoothness", 60.0f);
                                              test::setSlider(*effect, "Shadows Repair", 70.0f);
                                              test::setSlider(*effect, "Vividness", 30.0f);
                                              return effect;
                                          });
}

}  // namespace
}  // namespace vusk
