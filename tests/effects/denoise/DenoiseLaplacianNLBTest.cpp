// The Laplacian-pyramid non-local Bayes denoise and its effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/WorkCountsOf.h"
#include "effects/denoise/DenoiseLaplacianNLB.h"
#include "effects/denoise/DenoiseLaplacianNLBEffect.h"
#include "effects/denoise/DenoisePyramid.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::makeRandomImage;
using test::RgbImage;

// The output starts at -3, outside the range of the pictures used here, so even the cases that
// expect a copy prove that the pixels were written. The last three parameters are passed on in the
// order given; the tests below hand their depth over as b.
std::shared_ptr<RgbImage> nlbDenoised(const std::shared_ptr<const RgbImage>& in, float a, float d, float b) {
    auto out = makeImage(in->width(), in->height(), PixelRGB<float>(-3.0f));
    denoiseLaplacianNLB(in, out, a, d, b, 1.0f);
    return out;
}

// The sizes are compared first, which keeps memcmp from reading past the end of a smaller second
// image.
bool samePixels(const RgbImage& a, const RgbImage& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

TEST(DenoiseLaplacianNLB, DepthDecidesBetweenACopyAndADenoise) {
    struct Case {
        const char* what;
        int side;
        float b;
        bool copies;
    };
    // A fractional depth needs the next whole number of levels: 2.5 takes three. That fits 128 x
    // 128 but not 100 x 100, where the input is copied instead of being denoised with fewer
    // levels.
    const Case cases[] = {
        {"depth 0", 64, 0.0f, true},
        {"depth within 0.001 of 0", 64, 0.0009f, true},
        {"one level at 0.04", 64, 0.04f, false},
        {"three blended levels on 128 x 128", 128, 2.5f, false},
        {"three levels do not fit 100 x 100", 100, 2.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A flat picture without noise could come out of a denoise unchanged and look like a copy,
        // so noise is added to tell the two apart.
        const auto in = test::withNoise(*makeImage(c.side, c.side, PixelRGB<float>(0.5f)), 0.05f, 3);
        const auto out = nlbDenoised(in, 0.0f, 0.1f, c.b);
        EXPECT_EQ(samePixels(*out, *in), c.copies);
    }
    const auto in = makeRandomImage(64, 64, 4);
    // The fraction here is 0.0005, so no second level is blended in and the result has the bits of
    // depth 1.
    EXPECT_TRUE(samePixels(*nlbDenoised(in, 0.3f, 0.1f, 1.0005f), *nlbDenoised(in, 0.3f, 0.1f, 1.0f)))
        << "a fraction of 0.001 or less counts as none";
}

TEST(DenoiseLaplacianNLB, OneImageAsInputAndOutputGivesTheSameResultAsTwo) {
    // In place the pyramid is built in the image itself: every depth, with
    // and without the final smoothing, gives the bits of a run into a second
    // image, and a pyramid too deep for the image leaves it as it was.
    struct Case {
        const char* what;
        int side;
        float gain, depth;
    };
    // The side of 70 is not a power of two, so the pyramid also has to handle levels of odd size:
    // half of 70 is 35.
    const Case cases[] = {
        {"depth 0", 70, 0.7f, 0.0f},
        {"one level, blended", 70, 0.3f, 0.5f},
        {"one level", 70, 0.7f, 1.0f},
        {"two levels, blended", 70, 0.7f, 1.5f},
        {"two levels", 70, 0.7f, 2.0f},
        {"two levels, no final smoothing", 70, 0.3f, 2.0f},
        {"three levels, blended", 128, 0.7f, 2.5f},
        {"three levels do not fit", 100, 0.7f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto in = makeRandomImage(c.side, c.side, 5);
        // A deep copy taken before the run, since comparing the input with itself afterwards would
        // prove nothing.
        const RgbImage before(*in);
        const auto apart = nlbDenoised(in, c.gain, 0.15f, c.depth);
        EXPECT_TRUE(samePixels(*in, before)) << "the pyramid is built in the output, never in the input";
        auto same = std::make_shared<RgbImage>(*in);
        denoiseLaplacianNLB(same, same, c.gain, 0.15f, c.depth, 1.0f);
        EXPECT_TRUE(samePixels(*same, *apart));
    }
}

TEST(DenoiseLaplacianNLBEffect, ParametersAndTheFinalSmoothingSwitch) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDenoiseLaplacianNLBEffect, nullptr);
    ASSERT_NE(effect, nullptr);
    struct Param {
        const char* name;
        float def;
    };
    const Param params[] = {{"Amount", 0}, {"Denoise", 10}, {"Boost", 50}};
    ASSERT_EQ(effect->parameters().list.size(), 3u);
    // The order of the list is checked along with the names and defaults, as entry i must match
    // row i.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(effect->parameters().list[i].name(), params[i].name);
        EXPECT_EQ(effect->parameters().list[i].defaultValue(), params[i].def);
        EXPECT_FALSE(effect->parameters().list[i].isHidden());
    }
    // Denoise and Boost are not 0 by default, yet the effect reports nothing to do while its
    // sliders are untouched.
    EXPECT_FALSE(effect->isNeedProcessing());

    const auto in = makeRandomImage(48, 48, 6);
    struct Case {
        float amount;
        bool smooths;
    };
    test::setSlider(*effect, "Boost", 25);
    // The switch lies just above 25: an Amount of 25 still runs without the final smoothing, 26
    // runs it once.
    for (const Case c : {Case{25, false}, Case{26, true}, Case{0, false}}) {
        test::setSlider(*effect, "Amount", c.amount);
        // The counter keeps running over earlier runs, so only the difference across this run
        // tells whether the smoothing took place.
        const std::uint64_t before = test::finalPyramidSmoothings();
        test::runEffect(*effect, in);
        EXPECT_EQ(test::finalPyramidSmoothings() - before, c.smooths ? 1u : 0u) << c.amount;
    }
    // Denoise still has its default of 10 here, so Boost alone turns the denoise into an exact
    // copy.
    test::setSlider(*effect, "Boost", 0);
    EXPECT_TRUE(samePixels(*test::runEffect(*effect, in), *in)) << "Boost 0 copies";
}

TEST(DenoiseLaplacianNLBEffect, TinyInputsComeBackWithinTheUnitRange) {
    struct Case {
        int w, h;
        float boost;
    };
    // Single pixels, single rows and single columns leave hardly anything to halve or to build
    // patches from. They must still give finite values within the range: a NaN fails both
    // comparisons below.
    for (const Case c : {Case{1, 1, 25}, Case{1, 40, 25}, Case{2, 2, 10}, Case{40, 1, 20}, Case{3, 5, 25}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " Boost " << c.boost);
        DenoiseLaplacianNLBEffect effect;
        test::setSlider(effect, "Boost", c.boost);
        test::setSlider(effect, "Denoise", 30);
        const auto out = test::runEffect(effect, makeRandomImage(c.w, c.h, 7));
        for (std::size_t i = 0; i < out->area(); ++i) {
            const PixelRGB<float> p = out->data()[i];
            for (float v : {p.r, p.g, p.b}) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        }
    }
}

TEST(DenoiseLaplacianNLBEffect, AnEmptyRegionCountsAsTheWholeInput) {
    const auto in = makeRandomImage(64, 64, 8);
    DenoiseLaplacianNLBEffect effect;
    test::setSlider(effect, "Denoise", 20);
    auto whole = test::callOn(in, in->rect());
    // A width of 0 is enough to make the region empty, even though its height is that of the
    // image.
    auto empty = test::callOn(in, _Rect<int>(0, 0, 0, 64));
    ASSERT_TRUE(effect.processImageWrapper(whole));
    ASSERT_TRUE(effect.processImageWrapper(empty));
    EXPECT_TRUE(samePixels(*empty.outImage, *whole.outImage));
    // Without this check the test would also pass if both calls merely copied the input.
    EXPECT_FALSE(samePixels(*whole.outImage, *in));
}

}  // namespace
}  // namespace vusk
