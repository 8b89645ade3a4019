// The super structure filter (its pyramids, the rebuild at alpha 0, the
// collapse) and the effect that blends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/SuperStructureEffect.h"
#include "effects/detail/SuperStructureFilter.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// The loops run over the same w and h that sized the plane, so every sample is written and nothing
// rests on what a new plane holds.
PyramidPlane constantPlane(int w, int h, float v) {
    PyramidPlane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.row(y)[x] = v;
    return p;
}

// Treats the pixels as packed floats, three to a pixel, with a row step counted in floats and
// widened to 64 bits before the product. The image is changed in place, so tests that compare with
// the input copy it first.
void filter(RgbImage& image, float alpha, float beta, int levels, float scale) {
    superStructureFilter(reinterpret_cast<float*>(image.data()), image.width(), image.height(),
                         3 * static_cast<std::int64_t>(image.width()), alpha, beta, levels, scale);
}

// The largest channel difference over pixels with x < maxX and y < maxY.
float largestDifference(const RgbImage& a, const RgbImage& b, int maxX, int maxY) {
    // Starting at 0 makes an empty area give 0. The limits must fit both images, since at() is
    // called on each with the same coordinates.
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
    // Takes the root of the mean square minus the squared mean in one pass. Greys 0.2 and 0.4 have
    // mean 0.3 and mean square 0.1, so the spread is sqrt(0.1 - 0.09) = 0.1. The image must have
    // pixels, because n divides.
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

// The filter as whole planes: every level of the grey pyramid and of the ten
// sample pyramids held at once, built from the public down- and up-sampling.
// The filter streams its finest level; both must agree to the last bit.
void wholePlaneFilter(RgbImage& image, float alpha, float beta, int levels, float scale) {
    // Sample k stands at grey k * kSpacing, so the ten samples run from 0 to 1. The table has 256
    // entries per spacing and reaches ten spacings to either side of entry 2560.
    constexpr int kSamples = 10, kTable = 5120;
    constexpr float kSpacing = 0.11111111f;
    const int w = image.width(), h = image.height();
    // At least two levels are needed, because the level weight below divides by levels - 1. The
    // lambda reads the clamped count by reference.
    levels = std::clamp(levels, 2, 10);
    PyramidPlane grey(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const PixelRGB<float> p = image.at(x, y);
            grey.row(y)[x] = (p.r + p.g + p.b) * 0.33333334f;
        }
    // Returns the Gaussian levels and the Laplacian ones. Each Laplacian level is a Gaussian level
    // minus the enlarged next coarser one, and the last is the coarsest Gaussian itself, so adding
    // back up from there restores the base.
    const auto laplacian = [&](PyramidPlane base) {
        std::vector<PyramidPlane> gauss, lap;
        gauss.push_back(std::move(base));
        for (int i = 1; i < levels; ++i) gauss.push_back(pyramidDown(gauss.back()));
        for (int i = 0; i + 1 < levels; ++i) {
            // The copy gives d its size; subtractPlanes writes just the area common to all three
            // planes. The enlarged plane covers the whole level: a width of 7 goes down to 4 and
            // up to 9.
            PyramidPlane d = gauss[i].copy();
            subtractPlanes(d, gauss[i], pyramidUp(gauss[i + 1]));
            lap.push_back(std::move(d));
        }
        lap.push_back(gauss.back().copy());
        return std::make_pair(std::move(gauss), std::move(lap));
    };
    // A copy goes in because grey is still needed for the remapping and for the final ratio.
    auto [G, L] = laplacian(grey.copy());
    std::vector<float> table(kTable);
    for (int i = 0; i < kTable; ++i) {
        // Entry i stands for a distance of t spacings from the sample. Entry 2816 gives t = 1 and
        // an offset of about 0.0674 * alpha; entry 2560 gives 0. With alpha 0 all offsets vanish
        // and each remapped plane equals the grey one.
        const float t = static_cast<float>(i - 2560) * 0.00390625f;
        table[i] = std::exp(-0.5f * t * t) * ((alpha * kSpacing) * t);
    }
    std::vector<std::vector<PyramidPlane>> P;
    for (int k = 0; k < kSamples; ++k) {
        PyramidPlane remapped(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float g = grey.row(y)[x];
                // The index counts 1/256 spacings from the sample. Grey 0.5 with k = 5 gives 1280
                // + 1152 = 2432, which is t = -0.5, as 0.5 lies half a spacing below 5/9.
                const float index = static_cast<float>((kSamples - k) * 256) + std::trunc(256.0f * g / kSpacing);
                // The range is settled before the cast, as casting a NaN or a value too large for
                // int is undefined. The negated test sends NaN to entry 0. Grey 1.6 with k = 0
                // gives 6246 and ends at 5119.
                const int i = !(index > 0.0f) ? 0 : (index >= kTable - 1 ? kTable - 1 : static_cast<int>(index));
                remapped.row(y)[x] = g + table[i];
            }
        P.push_back(laplacian(std::move(remapped)).second);
    }
    PyramidPlane R;
    // Rebuilds from the coarsest level to the finest, since each step enlarges the R of the step
    // before.
    for (int i = levels - 1; i >= 0; --i) {
        const float t = static_cast<float>(i) / static_cast<float>(levels - 1);
        // t is 0 at the finest level and 1 at the coarsest. A positive beta weakens the coarse
        // end: 0.3 gives weights from 1 down to 0.7. A negative one weakens the fine end: -0.5
        // gives 0.5 at the finest and 1 at the coarsest. The order of the additions matters,
        // because the comparison with the filter is exact.
        const float wt = beta >= 0.0f ? ((1.0f - t) * beta + 1.0f) - beta : (1.0f - t * beta) + beta;
        const bool top = i == levels - 1;
        PyramidPlane next(G[i].width, G[i].height);
        const PyramidPlane up = top ? PyramidPlane() : pyramidUp(R);
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x) {
                // The level's own Gaussian grey, counted in spacings, picks the two sample
                // pyramids to blend. Grey 0.5 gives u = 4.5, halfway between pyramids 4 and 5.
                const float u = G[i].row(y)[x] / kSpacing;
                const float jf = std::trunc(u);
                // j stops at 8 so that P[j + 1] exists. The blend factor u - j is not limited, so
                // greys outside the samples extrapolate: 1.6 gives u = 14.4, j = 8 and a factor of
                // 6.4.
                const int j = !(jf > 0.0f) ? 0 : (jf >= kSamples - 2 ? kSamples - 2 : static_cast<int>(jf));
                const float a = P[j][i].row(y)[x], b = P[j + 1][i].row(y)[x], lv = L[i].row(y)[x];
                // The weight scales the departure from the image's own Laplacian value lv. Where
                // both samples equal lv, as with alpha 0, any weight gives lv back.
                const float c = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * wt + lv;
                if (top) {
                    next.row(y)[x] = c;
                } else {
                    const float r = up.row(y)[x];
                    // f is the multiplicative collapse and c + r the additive one; scale moves
                    // from the first at 0 to the second at 1. With c = 0.1 and r = 0.5 they are
                    // 0.55 and 0.6, so scale 0.5 gives 0.575.
                    const float f = (c + 1.0f) * r;
                    next.row(y)[x] = ((c + r) - f) * scale + f;
                }
            }
        R = std::move(next);
    }
    // Limits to 0..2 and turns NaN into 0 through the negated comparison.
    const auto limit = [](float v) { return !(v > 0.0f) ? 0.0f : (v > 2.0f ? 2.0f : v); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The small constant keeps a black pixel from dividing by zero; black that stays black
            // gets ratio 1. One ratio for all three channels keeps their proportions.
            const float ratio = (limit(R.row(y)[x]) + 0.000001f) / (limit(grey.row(y)[x]) + 0.000001f);
            PixelRGB<float>& p = image.data()[static_cast<std::int64_t>(y) * w + x];
            p = {p.r * ratio, p.g * ratio, p.b * ratio};
        }
}

}  // namespace

TEST(SuperStructurePyramidTest, SizesAndWeights) {
    struct Case {
        int w, h, downW, downH, upW, upH;
    };
    // Going down halves a side and rounds up, so 481 becomes 241 and 1 stays 1. Going up gives 2n
    // + 1, so 481 becomes 963.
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
    // An empty plane stays empty and does not follow the 2n + 1 rule, which would make it one
    // sample wide.
    EXPECT_EQ(pyramidUp(PyramidPlane()).width, 0);
}

TEST(SuperStructurePyramidTest, DownAndUpWeighTheirTaps) {
    // A single bright pixel shows each tap's weight.
    PyramidPlane spot = constantPlane(8, 8, 0.0f);
    spot.row(4)[4] = 1.0f;
    const PyramidPlane down = pyramidDown(spot);
    // Four inner taps of 1/8 and twelve outer ones of 1/24 add up to 1.
    EXPECT_FLOAT_EQ(down.row(2)[2], 0.125f);     // inner tap
    EXPECT_FLOAT_EQ(down.row(1)[2], 1.0f / 24);  // outer row 2y + 2
    EXPECT_FLOAT_EQ(down.row(1)[1], 1.0f / 24);  // outer corner
    EXPECT_FLOAT_EQ(down.row(0)[0], 0.0f);       // outside the window
    const PyramidPlane up = pyramidUp(spot);
    // Input pixel 4 weighs the same at outputs 8 and 9, a third of that at 10, and nothing at 12.
    EXPECT_FLOAT_EQ(up.row(8)[8], 3.0f / 11);
    EXPECT_FLOAT_EQ(up.row(9)[9], 3.0f / 11);
    EXPECT_FLOAT_EQ(up.row(10)[8], 1.0f / 11);
    EXPECT_FLOAT_EQ(up.row(12)[8], 0.0f);

    // The common area is 3 wide and 2 high: the width comes from the first operand, the height
    // from the second. The 9 marks samples that must not be written.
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
    // With 10 levels a side of 5 shrinks to 3, 2 and then 1, where it stays for the remaining
    // levels.
    const Case cases[] = {{64, 48, 2, 0.0f},  {64, 48, 2, 3.0f},  {64, 48, 3, -2.0f}, {64, 48, 5, 1.0f},
                          {64, 48, 10, 0.5f}, {61, 37, 10, 0.0f}, {33, 70, 6, -1.0f}, {300, 5, 10, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.levels << " levels, beta "
                                        << c.beta);
        const auto input = makeRandomImage(c.width, c.height, 5, 0.1f, 0.9f);
        auto out = input->copy();
        // Scale 1 makes the collapse a plain sum, which undoes the Laplacian subtraction whatever
        // beta is. The tolerance covers the rounding of subtracting and adding back.
        filter(*out, 0.0f, c.beta, c.levels, 1.0f);
        EXPECT_LT(largestDifference(*out, *input, c.width, c.height), 1e-5f);
    }
}

TEST(SuperStructureFilterTest, MatchesTheWholePlaneFilterExactly) {
    // Odd sides put a lone last row or column under a row pair of the
    // streamed finest level; grey values past the last sample and below 0
    // reach the table's clamped ends. Pictures of a few hundred rows are cut
    // into several bands by the streamed passes, each with its margin rows.
    struct Case {
        int width, height, levels;
        float alpha, beta, scale, low, high;
    };
    const Case cases[] = {{64, 48, 2, 1.2f, 0.3f, 0.5f, 0.1f, 0.9f},    {61, 37, 10, -2.0f, -0.5f, 0.8f, 0.0f, 1.0f},
                          {33, 70, 5, 4.0f, 0.0f, 0.0f, 0.2f, 0.6f},    {1, 7, 3, 2.0f, 1.0f, 1.0f, 0.1f, 0.9f},
                          {9, 1, 4, -1.0f, 2.0f, 0.3f, 0.1f, 0.9f},     {40, 31, 6, 3.0f, -2.0f, 0.6f, -0.3f, 1.6f},
                          {120, 301, 6, 1.5f, 0.3f, 0.5f, 0.0f, 1.0f},  {97, 259, 2, -1.0f, 0.5f, 0.7f, 0.1f, 0.9f},
                          {70, 400, 3, 2.5f, -1.0f, 0.2f, -0.2f, 1.3f}, {5, 333, 10, 1.0f, 1.0f, 0.5f, 0.1f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.levels << " levels, alpha "
                                        << c.alpha);
        const auto input = makeRandomImage(c.width, c.height, 11, c.low, c.high);
        // Both filters write in place, so each gets its own copy of the same random picture.
        auto streamed = input->copy(), whole = input->copy();
        filter(*streamed, c.alpha, c.beta, c.levels, c.scale);
        wholePlaneFilter(*whole, c.alpha, c.beta, c.levels, c.scale);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const PixelRGB<float> p = streamed->at(x, y), q = whole->at(x, y);
                // Counts a pixel once however many channels differ. A NaN on either side counts
                // too, since it is unequal to everything.
                differing += p.r != q.r || p.g != q.g || p.b != q.b;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(SuperStructureFilterTest, AlphaZeroWithAMultiplicativeCollapseWeakensDarkDetail) {
    const auto dark = makeRandomImage(48, 48, 8, 0.05f, 0.25f);
    auto out = dark->copy();
    // With scale 0 a detail c adds c * r, not c. At a grey of 0.15 that leaves about 15 percent of
    // it, hence the weaker spread.
    filter(*out, 0.0f, 0.0f, 4, 0.0f);
    EXPECT_LT(greySpread(*out), 0.9 * greySpread(*dark));
}

TEST(SuperStructureFilterTest, PositiveAlphaRaisesLocalContrastAndNegativeLowersIt) {
    const auto input = makeRandomImage(48, 40, 9, 0.3f, 0.7f);
    auto up = input->copy(), down = input->copy();
    // Beta 0 weighs all levels by 1 and scale 1 keeps the sum plain, so the change in spread comes
    // from alpha alone.
    filter(*up, 2.0f, 0.0f, 5, 1.0f);
    filter(*down, -2.0f, 0.0f, 5, 1.0f);
    EXPECT_GT(greySpread(*up), 1.1 * greySpread(*input));
    EXPECT_LT(greySpread(*down), 0.9 * greySpread(*input));
}

TEST(SuperStructureFilterTest, TinyAndEmptyImages) {
    auto one = makeImage(1, 1, PixelRGB<float>(0.2f, 0.4f, 0.6f));
    // A side of 1 stays 1 on the way down, so all ten levels exist with a single sample each.
    filter(*one, 1.5f, 0.5f, 10, 0.5f);
    EXPECT_TRUE(std::isfinite(one->at(0, 0).r));
    auto same = makeImage(1, 1, PixelRGB<float>(0.2f, 0.4f, 0.6f));
    filter(*same, 0.0f, 0.0f, 2, 1.0f);
    expectPixelNear(same->at(0, 0), {0.2f, 0.4f, 0.6f}, 1e-6f);
    // Nothing to read: the call returns without touching memory.
    superStructureFilter(nullptr, 0, 0, 0, 1.0f, 0.0f, 5, 0.5f);
    // A zero width with a height of 5 is empty as well. The buffer is real here, so a write to its
    // first value would show.
    float pixel[3] = {0.5f, 0.5f, 0.5f};
    superStructureFilter(pixel, 0, 5, 0, 1.0f, 0.0f, 5, 0.5f);
    EXPECT_EQ(pixel[0], 0.5f);
}

TEST(SuperStructureEffectTest, AmountBlendsAndLevelsAreTruncated) {
    // The range goes past 0 and 1 on purpose: amount 0 must hand back such values unchanged too.
    const auto input = makeRandomImage(40, 30, 2, -0.1f, 1.1f);
    // Each call makes a new effect, so no run can depend on an earlier one.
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
    // The sliders are percentages, 150 and -50 becoming 1.5 and -0.5, while the scale the effect
    // uses is 0.5.
    filter(*filtered, 1.5f, -0.5f, 5, 0.5f);
    EXPECT_EQ(largestDifference(*full, *filtered, 40, 30), 0.0f);
    EXPECT_EQ(largestDifference(*run(100.0f, 5.9f), *full, 40, 30), 0.0f);
    // Shows that a sixth level changes the picture. Without this, the equality of 5.9 and 5 would
    // not tell truncation from rounding.
    EXPECT_GT(largestDifference(*run(100.0f, 6.0f), *full, 40, 30), 0.0f);

    const auto half = run(50.0f, 5.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i) {
        // The tolerance is absolute up to a magnitude of 1 and relative beyond it.
        const float mix = 0.5f * (full->data()[i].g + input->data()[i].g);
        ASSERT_NEAR(half->data()[i].g, mix, 1e-6f * std::max(1.0f, std::fabs(mix))) << i;
    }
}
