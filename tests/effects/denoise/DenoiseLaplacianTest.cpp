// The Laplacian-pyramid denoise and its effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/denoise/DenoiseColor.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "effects/denoise/DenoiseLaplacianEffect.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::makeRandomImage;
using test::RgbImage;

// Runs the Laplacian-pyramid denoise on seeded random images and checks it mostly by comparing
// bits or the worst channel difference. The helper here writes into an image pre-filled with -3,
// so a pixel the denoise leaves unwritten shows up in the comparison. One group of tests drives
// the pyramid walk directly with level denoisers, another compares denoiseLaplacian with a
// reference built from that walk, and the last runs the effect through its sliders, where Boost
// sets the pyramid's depth. Several tests also check that the output differs from the input, as
// two plain copies would match each other too.
std::shared_ptr<RgbImage> denoised(const std::shared_ptr<const RgbImage>& in, float l, float c, float d, float b,
                                   float s) {
    auto out = makeImage(in->width(), in->height(), PixelRGB<float>(-3.0f));
    denoiseLaplacian(in, out, l, c, d, b, s);
    return out;
}

// The size test comes first because memcmp reads as many bytes from b as a holds. Bits are
// compared, not values, so 0 and -0 count as different.
bool samePixels(const RgbImage& a, const RgbImage& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

// Takes the largest absolute difference of a single channel, not a mean, so one bad pixel is
// enough to fail a bound. The loop runs over the area of a, so b must have at least as many
// pixels.
float worstChannelDifference(const RgbImage& a, const RgbImage& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.area(); ++i) {
        const PixelRGB<float> p = a.data()[i], q = b.data()[i];
        worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
    }
    return worst;
}

// The walk with the colour denoise of the full-size rebuild read row by row
// and the walk that holds that rebuild as an image give the same bits: at a
// blend of two levels, where the rows are read, and at depths that never
// read them; the level denoisers are the effect's own.
TEST(DenoiseLaplacian, TheRebuildDenoisedFromRowsGivesTheBitsOfTheRebuildHeld) {
    struct Case {
        const char* what;
        int w, h;
        float depth;
    };
    const Case cases[] = {
        {"two levels, blended", 140, 130, 1.5f},
        {"two levels, blended, odd sides", 131, 97, 1.25f},
        {"three levels, blended", 140, 130, 2.5f},
        {"two levels", 140, 130, 2.0f},
    };
    constexpr float kDenoise = 0.4f, kScale = 1.0f;
    const LevelDenoiser colour = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelRGB(level, kDenoise, kScale, 1.0f);
    };
    // Counts the calls of the row-reading denoiser, which tells which road the walk took; equal
    // bits alone could not show that.
    int rowsDenoised = 0;
    const RowsLevelDenoiser fromRows = [&](const LevelRows& rows, int w, int h) {
        ++rowsDenoised;
        return denoiseLevelRGBFromRows(rows, w, h, kDenoise, kScale, 1.0f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto in = makeRandomImage(c.w, c.h, 17);
        // The two outputs start from different values, -3 and -4, so a pixel that neither walk
        // writes makes the comparison fail instead of passing by chance.
        auto held = makeImage(c.w, c.h, PixelRGB<float>(-3.0f));
        auto read = makeImage(c.w, c.h, PixelRGB<float>(-4.0f));
        const auto one = denoiseAcrossPyramid(in, laplacianDepth(c.depth), 1.2f, colour, colour, held);
        rowsDenoised = 0;
        const auto two = denoiseAcrossPyramid(in, laplacianDepth(c.depth), 1.2f, colour, colour, read,
                                              CoarseLevels::inTurn, fromRows);
        ASSERT_TRUE(one && two);
        // Compares the pointers, not the pixels: the walk must return the very image it was
        // handed.
        EXPECT_EQ(two, read) << "the result lives in the caller's image";
        EXPECT_TRUE(samePixels(*one, *two));
        EXPECT_FALSE(samePixels(*two, *in));
        // Only the blends of two levels, 1.5 and 1.25, read the rows, and they do so once. Both
        // depths are exact in binary, so comparing floats with == holds here.
        EXPECT_EQ(rowsDenoised, c.depth == 1.5f || c.depth == 1.25f ? 1 : 0);
    }
}

// What denoiseLaplacian gave before its finest detail of two levels was
// denoised in the level's own channels: every level through denoiseLevelRGB,
// then the final smoothing and the luma and chroma mix.
std::shared_ptr<RgbImage> laplacianAsLevels(const std::shared_ptr<const RgbImage>& in, float luminosity, float color,
                                            float denoise, float boost) {
    const LevelDenoiser colour = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelRGB(level, denoise, 1.0f, 1.0f);
    };
    const RowsLevelDenoiser fromRows = [&](const LevelRows& rows, int w, int h) {
        return denoiseLevelRGBFromRows(rows, w, h, denoise, 1.0f, 1.0f);
    };
    auto out = makeImage(in->width(), in->height());
    // The third argument grows with the luminosity weight from 1 to 1.5; a luminosity of 0.7 gives
    // 1.35.
    const auto q = denoiseAcrossPyramid(in, laplacianDepth(boost), luminosity * 0.5f + 1.0f, colour, colour, out,
                                        CoarseLevels::inTurn, fromRows);
    // The smoothing has to come before the mix, which reads q. Of the luminosities tested, 0.7
    // takes this step and 0.3 does not.
    if (luminosity > 0.5f) finalPyramidSmoothing(*q);
    // q may be the same image as out: pixel i of q is read before pixel i of out is written, and
    // no other pixel is touched. The arithmetic must keep its form, since the result is compared
    // by bits and (o - p) * 1 + p can round to something other than o.
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> p = in->data()[i];
        const LumaChroma a = toLumaChroma(p), b = toLumaChroma(q->data()[i]);
        // Each weight moves from the input at 0 to the denoised value at 1. With luminosity 0.7,
        // an input luma of 0.5 and a denoised one of 0.4 give (0.4 - 0.5) * 0.7 + 0.5 = 0.43.
        const PixelRGB<float> o =
            fromLumaChroma((b.y - a.y) * luminosity + a.y, (b.cb - a.cb) * color + a.cb, (b.cr - a.cr) * color + a.cr);
        // The change weighted by the scale, 1.
        out->data()[i] = {(o.r - p.r) * 1.0f + p.r, (o.g - p.g) * 1.0f + p.g, (o.b - p.b) * 1.0f + p.b};
    }
    return out;
}

TEST(DenoiseLaplacian, TheFinestDetailDenoisedInItsChannelsGivesTheBitsOfTheLevelsDenoisedApart) {
    // Two levels (the finest of the wide fixture in two tiles, the second
    // reading the border of the first), odd sides, with and without the
    // final smoothing, in place and apart; a blend and three levels keep
    // their road.
    struct Case {
        int w, h;
        float luminosity, boost;
    };
    const Case cases[] = {
        {1100, 80, 0.7f, 2.0f}, {131, 97, 0.3f, 2.0f}, {140, 130, 0.7f, 1.5f}, {140, 130, 0.7f, 3.0f}};
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " luminosity " << c.luminosity << " boost "
                                              << c.boost << (inPlace ? " in place" : ""));
            const auto in = makeRandomImage(c.w, c.h, 23);
            const auto want = laplacianAsLevels(in, c.luminosity, 0.6f, 0.3f, c.boost);
            // In place, the denoise works on a copy, so that the input stays whole for the last
            // comparison below.
            std::shared_ptr<RgbImage> got = inPlace ? std::make_shared<RgbImage>(*in) : makeImage(c.w, c.h);
            denoiseLaplacian(inPlace ? got : in, got, c.luminosity, 0.6f, 0.3f, c.boost, 1.0f);
            EXPECT_TRUE(samePixels(*got, *want));
            // Guards against both roads merely copying the input, which would satisfy the check
            // above.
            EXPECT_FALSE(samePixels(*got, *in));
        }
    }
}

TEST(DenoiseLaplacian, SettingsThatLeaveNothingToDoGiveAnExactCopy) {
    struct Case {
        const char* what;
        int w, h;
        float b, s;
    };
    // The smallest side allowed rises with the number of levels: 100 rows are too few for three
    // levels here, while 96 rows are enough for two in the test of the input chroma. A boost of
    // 0.0008 falls under the cutoff of 0.001 and leaves no level at all.
    const Case cases[] = {
        {"boost 0", 96, 96, 0.0f, 1.0f},
        {"boost within 0.001 of 0", 96, 96, 0.0008f, 1.0f},
        {"narrower than 64 with two levels", 63, 128, 2.0f, 1.0f},
        {"lower than 64 with three levels", 256, 100, 3.0f, 1.0f},
        {"scale 0", 96, 96, 1.0f, 0.0f},
        {"negative scale", 96, 96, 2.5f, -2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto in = makeRandomImage(c.w, c.h, 7);
        // Both weights are 1 and the denoise is 0.5, so the copy can only come from the boost, the
        // size or the scale of the case.
        EXPECT_TRUE(samePixels(*denoised(in, 1.0f, 1.0f, 0.5f, c.b, c.s), *in));
    }
}

// With both weights 0 the mix returns the input's own luma and chroma, so what remains is the
// rounding of the way to luma and chroma and back. That is why a small bound is used and not equal
// bits.
TEST(DenoiseLaplacian, NoLumaOrChromaWeightOnlyRoundsThroughTheColourConversion) {
    const auto in = makeRandomImage(128, 128, 8);
    for (float b : {1.0f, 2.0f, 2.5f}) EXPECT_LT(worstChannelDifference(*denoised(in, 0, 0, 0.3f, b, 1), *in), 1e-3f);
}

TEST(DenoiseLaplacian, OneImageAsInputAndOutputGivesTheSameResultAsTwo) {
    const auto in = makeRandomImage(140, 130, 9);
    // A deep copy taken before the run, to show afterwards that the input was not written.
    const RgbImage before(*in);
    const auto apart = denoised(in, 0.7f, 0.5f, 0.1f, 2.5f, 1.0f);
    EXPECT_TRUE(samePixels(*in, before)) << "the pyramid is built in the output, never in the input";
    auto same = std::make_shared<RgbImage>(*in);
    denoiseLaplacian(same, same, 0.7f, 0.5f, 0.1f, 2.5f, 1.0f);
    EXPECT_TRUE(samePixels(*same, *apart));
    EXPECT_GT(worstChannelDifference(*apart, *in), 0.01f) << "the settings change the image";
}

TEST(DenoiseLaplacian, NoColourStrengthKeepsTheInputChroma) {
    const auto in = makeRandomImage(128, 96, 10);
    const auto out = denoised(in, 1.0f, 0.0f, 0.3f, 2.0f, 1.0f);
    // The two maxima are kept apart because they face opposite bounds: luma must change by more
    // than 0.01, while chroma may only move by the rounding of the conversions.
    float lumaChange = 0.0f, chromaChange = 0.0f;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const LumaChroma a = toLumaChroma(in->data()[i]), b = toLumaChroma(out->data()[i]);
        lumaChange = std::max(lumaChange, std::fabs(a.y - b.y));
        chromaChange = std::max({chromaChange, std::fabs(a.cb - b.cb), std::fabs(a.cr - b.cr)});
    }
    EXPECT_GT(lumaChange, 0.01f);
    EXPECT_LT(chromaChange, 1e-3f);
}

TEST(DenoiseLaplacian, BoostSelectsTheDepthAndTheBlend) {
    struct Case {
        float boost, b;
        int levels;
        float fraction;
    };
    // The slider is linear in two parts: up to 50 it gains one level per 25, above that one per
    // 50, so 40 gives 1.6 and 75 gives 2 + 25 / 50 = 2.5. The level count is the depth rounded up
    // and the fraction is what lies above the whole part: 1.6 means two levels and a fraction of
    // 0.6.
    const Case cases[] = {
        {0, 0.0f, 0, 0.0f},  {10, 0.4f, 1, 0.4f}, {25, 1.0f, 1, 0.0f},  {40, 1.6f, 2, 0.6f},
        {50, 2.0f, 2, 0.0f}, {75, 2.5f, 3, 0.5f}, {100, 3.0f, 3, 0.0f},
    };
    DenoiseLaplacianEffect effect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boost);
        test::setSlider(effect, "Boost", c.boost);
        const float b = laplacianBoostDepth(effect.parameters());
        EXPECT_NEAR(b, c.b, 1e-5f);
        const LaplacianDepth depth = laplacianDepth(b);
        EXPECT_EQ(depth.levels, c.levels);
        EXPECT_NEAR(depth.fraction, c.fraction, 1e-5f);
    }
    // Without this cutoff a depth a hair above 2, as rounding can produce, would build a third
    // level that adds next to nothing.
    EXPECT_EQ(laplacianDepth(2.0005f).levels, 2) << "a fraction of 0.001 or less counts as none";
    EXPECT_FALSE(laplacianDepth(2.0005f).blended);
    EXPECT_EQ(laplacianDepth(0.0009f).levels, 0);
    // NaN must end as no levels, since converting it to an integer is undefined.
    EXPECT_EQ(laplacianDepth(NAN).levels, 0);
    EXPECT_EQ(laplacianDepth(1e30f).levels, 64) << "a huge depth stays a valid level count";
}

TEST(DenoiseLaplacianEffect, LuminosityAboveAQuarterSwitchesOnTheFinalSmoothing) {
    const auto in = makeRandomImage(64, 64, 12);
    struct Case {
        float luminosity;
        bool smooths;
    };
    for (const Case c : {Case{25, false}, Case{26, true}, Case{0, false}, Case{100, true}}) {
        DenoiseLaplacianEffect effect;
        test::setSlider(effect, "Luminosity", c.luminosity);
        test::setSlider(effect, "Boost", 25);
        // The counter keeps running across effects, so only its growth during this run is
        // compared.
        const std::uint64_t before = test::finalPyramidSmoothings();
        test::runEffect(effect, in);
        EXPECT_EQ(test::finalPyramidSmoothings() - before, c.smooths ? 1u : 0u) << c.luminosity;
    }
}

TEST(DenoiseLaplacianEffect, RunsThroughTheFactoryWithItsParameters) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDenoiseLaplacianEffect, nullptr);
    ASSERT_NE(effect, nullptr);
    struct Case {
        const char* name;
        float def;
        bool hidden;
    };
    const Case cases[] = {{"Luminosity", 0, false}, {"Color", 0, false}, {"Boost", 50, false}, {"Denoise", 16, true}};
    // Must be fatal, because the loop below indexes four parameters.
    ASSERT_EQ(effect->parameters().list.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Parameter& p = effect->parameters().list[i];
        EXPECT_EQ(p.name(), cases[i].name);
        EXPECT_EQ(p.defaultValue(), cases[i].def);
        EXPECT_EQ(p.isHidden(), cases[i].hidden);
    }
    // Boost and Denoise are not 0 by default, yet the effect is idle: with Luminosity and Color at
    // 0 the mix would return the input.
    EXPECT_FALSE(effect->isNeedProcessing());
    const auto in = makeRandomImage(70, 70, 13);
    test::setSlider(*effect, "Boost", 0);
    // Luminosity gives the effect something to mix, so the exact copy below is due to Boost 0
    // alone.
    test::setSlider(*effect, "Luminosity", 80);
    EXPECT_TRUE(samePixels(*test::runEffect(*effect, in), *in)) << "Boost 0 copies";
}

TEST(DenoiseLaplacianEffect, AnEmptyRegionCountsAsTheWholeInput) {
    const auto in = makeRandomImage(80, 80, 14);
    DenoiseLaplacianEffect effect;
    test::setSlider(effect, "Luminosity", 60);
    test::setSlider(effect, "Color", 40);
    test::setSlider(effect, "Boost", 25);
    auto whole = test::callOn(in, in->rect());
    // A width of 0 is enough to make the region empty, even with a height of 80.
    auto empty = test::callOn(in, _Rect<int>(0, 0, 0, 80));
    ASSERT_TRUE(effect.processImageWrapper(whole));
    ASSERT_TRUE(effect.processImageWrapper(empty));
    EXPECT_TRUE(samePixels(*empty.outImage, *whole.outImage));
}

TEST(DenoiseLaplacianEffect, LowersTheNoiseOfARealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto clean = test::loadPhoto(path.string(), 256);
    const auto noisy = test::withNoise(*clean, 0.05f, 21);
    DenoiseLaplacianEffect effect;
    test::setSlider(effect, "Luminosity", 60);
    test::setSlider(effect, "Color", 100);
    test::setSlider(effect, "Denoise", 20);
    const auto out = test::runEffect(effect, noisy);
    // The error is measured against the clean photo, so detail lost to blurring counts as well as
    // noise left over. The noise alone has an rms near 0.05, which puts the limit near 0.035.
    EXPECT_LT(test::rmsDifference(*out, *clean), 0.7 * test::rmsDifference(*noisy, *clean));
}

}  // namespace
}  // namespace vusk
