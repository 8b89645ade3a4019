// The super structure filter (its pyramids, the rebuild at alpha 0, the
// collapse) and the effect that blends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/SuperStructureEffect.h"
#include "effects/detail/SuperStructureFilter.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

using namespace vusk;
using namespace vusk::test;

namespace {

PyramidPlane constantPlane(int w, int h, float v) {
    PyramidPlane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.row(y)[x] = v;
    return p;
}

void filter(RgbImage& image, float alpha, float beta, int levels, float scale) {
    superStructureFilter(reinterpret_cast<float*>(image.data()), image.width(), image.height(),
                         3 * static_cast<std::int64_t>(image.width()), alpha, beta, levels, scale);
}

// The largest channel difference over pixels with x < maxX and y < maxY.
float largestDifference(const RgbImage& a, const RgbImage& b, int maxX, int maxY) {
    float d = 0.0f;
    for (int y = 0; y < maxY; ++y)
        for (int x = 0; x < maxX; ++x) {
            const PixelRGB<float> p = a.at(x, y), q = b.at(x, y);
            d = std::max({d, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
        }
    return d;
}

// The spread of the grey values about their mean.
double greySpread(const RgbImage& image) {
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const PixelRGB<float> p = image.at(x, y);
            const double g = (p.r + p.g + p.b) / 3.0;
            sum += g;
            squares += g * g;
        }
    const double n = static_cast<double>(image.area());
    return std::sqrt(squares / n - (sum / n) * (sum / n));
}

}  // namespace

TEST(SuperStructurePyramidTest, SizesAndWeights) {
    struct Case {
        int w, h, downW, downH, upW, upH;
    };
    const Case cases[] = {{1, 1, 1, 1, 3, 3}, {2, 3, 1, 2, 5, 7}, {7, 4, 4, 2, 15, 9}, {640, 481, 320, 241, 1281, 963}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const PyramidPlane flat = constantPlane(c.w, c.h, 0.7f);
        const PyramidPlane down = pyramidDown(flat), up = pyramidUp(flat);
        EXPECT_EQ(down.width, c.downW);
        EXPECT_EQ(down.height, c.downH);
        EXPECT_EQ(up.width, c.upW);
        EXPECT_EQ(up.height, c.upH);
        // Weights summing to 1 keep a flat plane flat.
        for (const PyramidPlane* p : {&down, &up})
            for (int y = 0; y < p->height; ++y)
                for (int x = 0; x < p->width; ++x) ASSERT_NEAR(p->row(y)[x], 0.7f, 1e-6f) << x << ", " << y;
    }
    EXPECT_EQ(pyramidUp(PyramidPlane()).width, 0);
}

TEST(SuperStructurePyramidTest, DownAndUpWeighTheirTaps) {
    // A single bright pixel shows each tap's weight.
    PyramidPlane spot = constantPlane(8, 8, 0.0f);
    spot.row(4)[4] = 1.0f;
    const PyramidPlane down = pyramidDown(spot);
    EXPECT_FLOAT_EQ(down.row(2)[2], 0.125f);     // inner tap
    EXPECT_FLOAT_EQ(down.row(1)[2], 1.0f / 24);  // outer row 2y + 2
    EXPECT_FLOAT_EQ(down.row(1)[1], 1.0f / 24);  // outer corner
    EXPECT_FLOAT_EQ(down.row(0)[0], 0.0f);       // outside the window
    const PyramidPlane up = pyramidUp(spot);
    EXPECT_FLOAT_EQ(up.row(8)[8], 3.0f / 11);
    EXPECT_FLOAT_EQ(up.row(9)[9], 3.0f / 11);
    EXPECT_FLOAT_EQ(up.row(10)[8], 1.0f / 11);
    EXPECT_FLOAT_EQ(up.row(12)[8], 0.0f);

    PyramidPlane dst = constantPlane(4, 4, 9.0f);
    subtractPlanes(dst, constantPlane(3, 5, 2.0f), constantPlane(5, 2, 0.5f));
    EXPECT_FLOAT_EQ(dst.row(1)[2], 1.5f);
    EXPECT_FLOAT_EQ(dst.row(2)[2], 9.0f) << "outside the common area";
    EXPECT_FLOAT_EQ(dst.row(1)[3], 9.0f);
}

TEST(SuperStructureFilterTest, AlphaZeroRebuildsTheImageUpToItsEdges) {
    // Odd and even sides: the coarser levels' sizes round differently, and
    // the last rows and columns are where a rebuild that reads past a level's
    // edge shows.
    struct Case {
        int width, height, levels;
        float beta;
    };
    const Case cases[] = {{64, 48, 2, 0.0f}, {64, 48, 2, 3.0f}, {64, 48, 3, -2.0f}, {64, 48, 5, 1.0f},
                          {64, 48, 10, 0.5f}, {61, 37, 10, 0.0f}, {33, 70, 6, -1.0f}, {300, 5, 10, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.levels << " levels, beta "
                                        << c.beta);
        const auto input = makeRandomImage(c.width, c.height, 5, 0.1f, 0.9f);
        auto out = input->copy();
        filter(*out, 0.0f, c.beta, c.levels, 1.0f);
        EXPECT_LT(largestDifference(*out, *input, c.width, c.height), 1e-5f);
    }
}

TEST(SuperStructureFilterTest, AlphaZeroWithAMultiplicativeCollapseWeakensDarkDetail) {
    const auto dark = makeRandomImage(48, 48, 8, 0.05f, 0.25f);
    auto out = dark->copy();
    filter(*out, 0.0f, 0.0f, 4, 0.0f);
    EXPECT_LT(greySpread(*out), 0.9 * greySpread(*dark));
}

TEST(SuperStructureFilterTest, PositiveAlphaRaisesLocalContrastAndNegativeLowersIt) {
    const auto input = makeRandomImage(48, 40, 9, 0.3f, 0.7f);
    auto up = input->copy(), down = input->copy();
    filter(*up, 2.0f, 0.0f, 5, 1.0f);
    filter(*down, -2.0f, 0.0f, 5, 1.0f);
    EXPECT_GT(greySpread(*up), 1.1 * greySpread(*input));
    EXPECT_LT(greySpread(*down), 0.9 * greySpread(*input));
}

TEST(SuperStructureFilterTest, TinyAndEmptyImages) {
    auto one = makeImage(1, 1, PixelRGB<float>(0.2f, 0.4f, 0.6f));
    filter(*one, 1.5f, 0.5f, 10, 0.5f);
    EXPECT_TRUE(std::isfinite(one->at(0, 0).r));
    auto same = makeImage(1, 1, PixelRGB<float>(0.2f, 0.4f, 0.6f));
    filter(*same, 0.0f, 0.0f, 2, 1.0f);
    expectPixelNear(same->at(0, 0), {0.2f, 0.4f, 0.6f}, 1e-6f);
    // Nothing to read: the call returns without touching memory.
    superStructureFilter(nullptr, 0, 0, 0, 1.0f, 0.0f, 5, 0.5f);
    float pixel[3] = {0.5f, 0.5f, 0.5f};
    superStructureFilter(pixel, 0, 5, 0, 1.0f, 0.0f, 5, 0.5f);
    EXPECT_EQ(pixel[0], 0.5f);
}

TEST(SuperStructureEffectTest, AmountBlendsAndLevelsAreTruncated) {
    const auto input = makeRandomImage(40, 30, 2, -0.1f, 1.1f);
    const auto run = [&](float amount, float levels) {
        auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSuperStructureEffect, nullptr);
        setSlider(*effect, "Amount", amount);
        setSlider(*effect, "Alpha", 150.0f);
        setSlider(*effect, "Beta", -50.0f);
        setSlider(*effect, "Levels", levels);
        EffectCallContext ctx = callOn(input);
        EXPECT_TRUE(effect->processImageWrapper(ctx));
        return ctx.outImage;
    };
    const auto none = run(0.0f, 10.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(none->data()[i], input->data()[i]) << i;

    const auto full = run(100.0f, 5.0f);
    auto filtered = input->copy();
    filter(*filtered, 1.5f, -0.5f, 5, 0.5f);
    EXPECT_EQ(largestDifference(*full, *filtered, 40, 30), 0.0f);
    EXPECT_EQ(largestDifference(*run(100.0f, 5.9f), *full, 40, 30), 0.0f);
    EXPECT_GT(largestDifference(*run(100.0f, 6.0f), *full, 40, 30), 0.0f);

    const auto half = run(50.0f, 5.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i) {
        const float mix = 0.5f * (full->data()[i].g + input->data()[i].g);
        ASSERT_NEAR(half->data()[i].g, mix, 1e-6f * std::max(1.0f, std::fabs(mix))) << i;
    }
}
