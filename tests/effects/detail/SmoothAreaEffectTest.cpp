// The smooth area effect: the smoothed copy, the flat-area mask and its soft edge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/SmoothAreaEffect.h"
#include "filters/GuidedFilter.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

using namespace vusk;
using namespace vusk::test;

namespace {

std::shared_ptr<RgbImage> smoothArea(const std::shared_ptr<const RgbImage>& input, float area, float strength) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSmoothAreaEffect, nullptr);
    setSlider(*effect, "Area", area);
    setSlider(*effect, "Strength", strength);
    EffectCallContext ctx = callOn(input);
    EXPECT_TRUE(effect->processImageWrapper(ctx));
    return ctx.outImage;
}

// The smoothed copy: the guided filter with 30 % of the removed detail back, in [0, 1].
std::shared_ptr<RgbImage> smoothedCopy(const RgbImage& input, float s) {
    auto guided = makeImage(input.width(), input.height());
    fastGuidedFilter(input.data(), guided->data(), static_cast<std::size_t>(input.width()),
                     static_cast<std::size_t>(input.height()), s * 21.196802f, s * 0.020799998f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input.area()); ++i) {
        const PixelRGB<float> a = input.data()[i], b = guided->data()[i];
        guided->data()[i] = {clampUnit((a.r - b.r) * 0.3f + b.r), clampUnit((a.g - b.g) * 0.3f + b.g),
                             clampUnit((a.b - b.b) * 0.3f + b.b)};
    }
    return guided;
}

double meanStep(const RgbImage& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x) sum += std::fabs(image.at(x, y).g - image.at(x - 1, y).g);
    return sum / (static_cast<double>(image.width() - 1) * image.height());
}

}  // namespace

TEST(SmoothAreaEffectTest, ASmallPictureIsAllFlatAreaAndGetsTheSmoothedCopy) {
    // 40 x 40 = 1600 pixels: every piece is at most 2000 pixels, a hole.
    const auto input = makeRandomImage(40, 40, 3, -0.2f, 1.2f);
    struct Case {
        float strength, s;
    };
    const Case cases[] = {{50.0f, 1.0f}, {0.0f, 0.1f}, {100.0f, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        const auto out = smoothArea(input, 0.0f, c.strength);
        const auto expected = smoothedCopy(*input, c.s);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
            expectPixelNear(out->data()[i], expected->data()[i], 1e-5f);
    }
    // Strength 0 still smooths (radius about 2.12).
    EXPECT_LT(meanStep(*smoothArea(input, 0.0f, 0.0f)), 0.9 * meanStep(*input));
}

TEST(SmoothAreaEffectTest, ARoughPictureAtAreaZeroIsLeftAsItIs) {
    // 60 x 60 = 3600 pixels without two equal neighbours: no region, and the
    // one piece of all pixels is too large for a hole.
    const auto input = makeRandomImage(60, 60, 4, -0.2f, 1.2f);
    const auto out = smoothArea(input, 0.0f, 50.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(out->data()[i], input->data()[i]) << i;
}

TEST(SmoothAreaEffectTest, TheMaskRampsOverAboutTenPixelsAtARegionBorder) {
    // A faint texture on the left (a flat area at Area 100) beside a coarse
    // checkerboard on the right (no flat area and no hole).
    const int w = 160, h = 80;
    const auto noise = makeRandomImage(w, h, 6, -0.01f, 0.01f);
    const auto input = makeImage(w, h, [&](int x, int y) {
        if (x >= w / 2) return PixelRGB<float>(((x / 3 + y / 3) % 2) ? 0.8f : 0.2f);
        return PixelRGB<float>(0.5f + noise->at(x, y).g);
    });
    const auto out = smoothArea(input, 100.0f, 50.0f);
    const auto smoothed = smoothedCopy(*input, 1.0f);
    // m = (out - in) / (S - in) where the smoothed copy differs from the input.
    const int y = h / 2;
    int fullyMasked = 0, ramp = 0, unmasked = 0;
    for (int x = 0; x < w; ++x) {
        const float d = smoothed->at(x, y).g - input->at(x, y).g;
        if (std::fabs(d) < 1e-4f) continue;
        const float m = (out->at(x, y).g - input->at(x, y).g) / d;
        if (m > 0.99f) {
            ++fullyMasked;
        } else if (m < 0.01f) {
            ++unmasked;
        } else {
            ++ramp;
        }
        if (x > w / 2 + 22) {
            EXPECT_EQ(out->at(x, y), input->at(x, y)) << x;
        }
    }
    EXPECT_GT(fullyMasked, 20);
    EXPECT_GT(unmasked, 20);
    EXPECT_GE(ramp, 6);
    EXPECT_LE(ramp, 24);
}

TEST(SmoothAreaEffectTest, EmptyAndTinyInputsRun) {
    SmoothAreaEffect effect;
    for (auto size : {_Size<int>(0, 0), _Size<int>(1, 1), _Size<int>(3, 0)}) {
        EffectCallContext tiny = callOn(makeImage(size.width, size.height, PixelRGB<float>(0.5f)));
        EXPECT_TRUE(effect.processImage(tiny));
    }
}

TEST(SmoothAreaEffectTest, APassInPlaceGivesTheSameResult) {
    // The last blend reads the input after the output is written, so a pass
    // whose output is its input must work from a copy.
    struct Case {
        float area, strength;
    };
    const Case cases[] = {{60.0f, 70.0f}, {100.0f, 20.0f}};
    const auto input = makeRandomImage(70, 50, 21, 0.4f, 0.6f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area << ", strength " << c.strength);
        const auto separate = smoothArea(input, c.area, c.strength);
        auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSmoothAreaEffect, nullptr);
        setSlider(*effect, "Area", c.area);
        setSlider(*effect, "Strength", c.strength);
        auto shared = input->copy();
        EffectCallContext ctx(shared, shared, nullptr, shared->rect(), nullptr, nullptr);
        ASSERT_TRUE(effect->processImageWrapper(ctx));
        int differing = 0, changed = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i) {
            const PixelRGB<float> p = shared->data()[i], q = separate->data()[i], x = input->data()[i];
            differing += p.r != q.r || p.g != q.g || p.b != q.b;
            changed += q.r != x.r || q.g != x.g || q.b != x.b;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(changed, 0) << "the case must change the picture";
    }
}
