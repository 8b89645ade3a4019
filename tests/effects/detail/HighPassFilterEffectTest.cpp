/*
 * Checks the high pass filter, whose output is the input minus its gaussian blur plus 0.5.
 * highPassRadius scales the slider to the picture's size, and the radius then sets both the kernel
 * and sigma, so the tests rebuild the blur with gaussianBlurIpp from those two numbers. The
 * remaining cases cover a flat picture, radius 0, which copies the input, and equal bits in place
 * and across thread counts.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "color/FilterHelpers.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/HighPassFilterEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

std::shared_ptr<RgbImage> runHighPass(float slider, EffectCallContext ctx) {
    HighPassFilterEffect effect;
    test::setSlider(effect, "Radius", slider);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(HighPassFilterEffect, RadiusFollowsTheSourceWidthAndSmallRadiiBecomeOne) {
    struct Case {
        const char* what;
        int inputWidth;
        int sourceWidth;  // 0: no source image
        int regionWidth;
        float slider;
        float radius;
    };
    // The rows follow radius = slider * width / 1024, where width is the source's width times
    // input width over region width. For the third row that is 2048 * 512 / 1024 = 1024, so slider
    // 10 stays 10. Without a source or a region width the input's own width counts: 15 * 2048 /
    // 1024 = 30. A result between 0 and 1 is raised to 1, as 1 * 16 / 1024 is, but 0 stays 0
    // because it means no filtering.
    const Case cases[] = {
        {"full size 1024 wide", 1024, 1024, 1024, 30, 30.0f},
        {"preview a quarter of the source", 256, 1024, 1024, 30, 7.5f},
        {"region of half the source", 512, 2048, 1024, 10, 10.0f},
        {"tiny preview", 16, 1024, 1024, 1, 1.0f},
        {"slider at 0", 1024, 1024, 1024, 0, 0.0f},
        {"no source image", 2048, 0, 1024, 15, 30.0f},
        {"region without width", 2048, 4096, 0, 15, 30.0f},
    };
    for (const Case& c : cases) {
        const auto in = test::makeImage(c.inputWidth, 1);
        const auto source = c.sourceWidth ? test::fakeSourceImage(c.sourceWidth, 10) : nullptr;
        EXPECT_FLOAT_EQ(highPassRadius(test::callOn(in, {0, 0, c.regionWidth, 10}, source), c.slider), c.radius)
            << c.what;
    }
}

TEST(HighPassFilterEffect, IsTheInputLessAGaussianOfKernel61AtRadius30) {
    // 1024 wide at full size: r = 30, kernel 2 * 30 + 1, sigma 30 * 0.26013 = 7.80.
    const auto in = test::makeRandomImage(1024, 6, 3);
    const auto out = runHighPass(30, test::callOn(in, in->rect(), test::fakeSourceImage(1024, 6)));
    std::vector<PixelRGB<float>> blur(in->area());
    ASSERT_TRUE(gaussianBlurIpp(in->data(), blur.data(), in->size(), 3, 61, 7.8039014f));
    for (std::size_t i = 0; i < in->area(); ++i) {
        ASSERT_NEAR(out->data()[i].r, in->data()[i].r - blur[i].r + 0.5f, 1e-5f) << i;
        ASSERT_NEAR(out->data()[i].b, in->data()[i].b - blur[i].b + 0.5f, 1e-5f) << i;
    }
    // Not clamped: strong detail leaves [0, 1].
    float lo = 1.0f, hi = 0.0f;
    for (std::size_t i = 0; i < in->area(); ++i)
        lo = std::min(lo, out->data()[i].g), hi = std::max(hi, out->data()[i].g);
    EXPECT_LT(lo, 0.1f);
    EXPECT_GT(hi, 0.9f);
}

TEST(HighPassFilterEffect, TinyRadiusBlursWithKernel3) {
    const auto in = test::makeRandomImage(16, 9, 4);
    // The 16-pixel preview scales radius 1 to 0.016, which is raised to 1: kernel 2 * 1 + 1 = 3
    // and sigma 0.26013.
    const auto out = runHighPass(1, test::callOn(in, {0, 0, 1024, 576}, test::fakeSourceImage(1024, 576)));
    std::vector<PixelRGB<float>> blur(in->area());
    ASSERT_TRUE(gaussianBlurIpp(in->data(), blur.data(), in->size(), 3, 3, 0.26013005f));
    for (std::size_t i = 0; i < in->area(); ++i)
        ASSERT_NEAR(out->data()[i].g, in->data()[i].g - blur[i].g + 0.5f, 1e-6f) << i;
}

TEST(HighPassFilterEffect, FlatImageGivesMidGreyAndRadiusZeroCopies) {
    // The blur of a flat picture is the picture itself, so each channel comes out at 0.5 whatever
    // its level, 1.3 included.
    const auto flat = test::makeImage(40, 30, PixelRGB<float>(0.2f, 0.7f, 1.3f));
    for (float slider : {0.5f, 3.0f, 30.0f}) {
        const auto out = runHighPass(slider, test::callOn(flat));
        for (std::size_t i = 0; i < flat->area(); ++i) {
            ASSERT_FLOAT_EQ(out->data()[i].r, 0.5f) << slider;
            ASSERT_FLOAT_EQ(out->data()[i].g, 0.5f) << slider;
            ASSERT_FLOAT_EQ(out->data()[i].b, 0.5f) << slider;
        }
    }
    const auto in = test::makeRandomImage(40, 30, 8);
    // Subtracting an unblurred input from itself would give grey everywhere, so radius 0 has to
    // bypass the formula to return the picture.
    const auto copy = runHighPass(0, test::callOn(in));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(copy->data()[i], in->data()[i]);
}

TEST(HighPassFilterEffect, InPlaceAndOnAnyNumberOfThreadsGivesTheSameBits) {
    // 600 wide at full size: radius 30 gives kernel 37, taller than a stretch
    // of rows on one thread; several strips of columns.
    const auto in = test::makeRandomImage(600, 90, 5);
    const auto source = test::fakeSourceImage(600, 90);
    HighPassFilterEffect effect;
    EXPECT_TRUE(effect.writesInPlace());
    const auto want = runHighPass(30, test::callOn(in, in->rect(), source));
    for (int threads : {1, 3, 7, 15}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (inPlace ? ", in place" : ""));
            // A new copy for each pass, because an in-place run overwrites its input and the next
            // pass would filter a filtered picture.
            auto shared = in->copy();
            EffectCallContext ctx = test::callOn(shared, shared->rect(), source);
            // Presetting outImage to the input image is what makes the run in place.
            if (inPlace) ctx.outImage = shared;
            std::shared_ptr<RgbImage> got;
            // The arena caps how many threads the TBB work inside may use, so each count splits
            // the picture differently.
            tbb::task_arena(threads).execute([&] { got = runHighPass(30, ctx); });
            ASSERT_EQ(std::memcmp(got->data(), want->data(), in->area() * sizeof(PixelRGB<float>)), 0);
        }
    }
}

}  // namespace
}  // namespace vusk
