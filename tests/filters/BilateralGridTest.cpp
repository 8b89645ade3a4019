/*
 * Probes bilateralGridFilter with small planes whose result can be told in advance: constants,
 * steps, seeded noise, non-finite samples and extreme ranges. The last two arguments set the cell
 * size in space and in value, so the grid grows as they shrink. The tests pin down how that growth
 * is held back: too fine a spatial cell is refused with std::length_error, while too wide a value
 * range is sampled coarser. Results have to lie in [0, 1] even where the input does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "filters/BilateralGrid.h"

using namespace vusk;

namespace {

struct Stats {
    double mean = 0, sd = 0;
};

// Mean and standard deviation over columns x0 to x1 - 1 and rows y0 to y1 - 1. The window must
// hold at least one pixel, as the sums are divided by the count.
Stats stats(const std::vector<float>& p, int w, int x0, int x1, int y0, int y1) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = p[std::size_t(y) * w + x];
            s += v;
            s2 += v * v;
            ++n;
        }
    Stats st;
    st.mean = s / n;
    // On nearly constant data rounding can make this difference slightly negative, and its square
    // root would be NaN.
    st.sd = std::sqrt(std::max(0.0, s2 / n - st.mean * st.mean));
    return st;
}

}  // namespace

TEST(BilateralGrid, ConstantPlaneIsKeptAndClamped) {
    const struct {
        float value, expected, sigmaS;
    } cases[] = {{0.37f, 0.37f, 8},
                 {0.37f, 0.37f, 1},
                 {0.0f, 0.0f, 4},
                 {1.7f, 1.0f, 4},
                 {-0.5f, 0.0f, 4},
                 // Sampling finer than a pixel: every column has its own slab.
                 {0.6f, 0.6f, 0.5f},
                 {0.6f, 0.6f, 0.25f}};
    for (const auto& c : cases) {
        const int w = 37, h = 23;
        // The output starts at -1, outside the clamped range, so a pixel the filter skips fails
        // the check.
        std::vector<float> src(std::size_t(w) * h, c.value), dst(src.size(), -1.0f);
        bilateralGridFilter(src.data(), dst.data(), w, h, c.sigmaS, 0.1f);
        for (float v : dst) ASSERT_NEAR(v, c.expected, 1e-5f) << c.value << " sigmaS " << c.sigmaS;
    }
}

TEST(BilateralGrid, OutputsAreClampedToUnitRange) {
    const int w = 64, h = 48;
    std::mt19937 rng(7);
    // Reaches 0.5 past both ends, so about half of the samples need clamping.
    std::uniform_real_distribution<float> d(-0.5f, 1.5f);
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (float& v : src) v = d(rng);
    bilateralGridFilter(src.data(), dst.data(), w, h, 4, 0.2f);
    for (float v : dst) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(BilateralGrid, KeepsNoisyStepEdgeWhileFlatNoiseDrops) {
    const int w = 128, h = 64;
    std::mt19937 rng(11);
    // The noise stays within 0.04, well under the range width of 0.1, while the step of 0.6 is six
    // times that width. So the noise averages out and the two sides stay apart.
    std::uniform_real_distribution<float> noise(-0.04f, 0.04f);
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[std::size_t(y) * w + x] = (x < w / 2 ? 0.2f : 0.8f) + noise(rng);
    bilateralGridFilter(src.data(), dst.data(), w, h, 8, 0.1f);

    // The windows keep 8 pixels, one sigmaS, away from the border and the step: the left one
    // covers columns 8 to 55.
    const Stats inLeft = stats(src, w, 8, w / 2 - 8, 8, h - 8), outLeft = stats(dst, w, 8, w / 2 - 8, 8, h - 8);
    const Stats inRight = stats(src, w, w / 2 + 8, w - 8, 8, h - 8),
                outRight = stats(dst, w, w / 2 + 8, w - 8, 8, h - 8);
    // Uniform noise of 0.04 either way has a deviation of about 0.023, so at most about 0.009 may
    // remain.
    EXPECT_LT(outLeft.sd, inLeft.sd * 0.4);
    EXPECT_LT(outRight.sd, inRight.sd * 0.4);
    EXPECT_NEAR(outLeft.mean, 0.2, 0.01);
    EXPECT_NEAR(outRight.mean, 0.8, 0.01);
    // Right at the edge the two sides do not blend.
    const Stats edgeLeft = stats(dst, w, w / 2 - 2, w / 2, 0, h), edgeRight = stats(dst, w, w / 2, w / 2 + 2, 0, h);
    // Averaging across the step would pull both means towards 0.5. These windows are just two
    // columns wide.
    EXPECT_NEAR(edgeLeft.mean, 0.2, 0.03);
    EXPECT_NEAR(edgeRight.mean, 0.8, 0.03);
}

TEST(BilateralGrid, InPlaceMatchesSeparateOutput) {
    const int w = 40, h = 30;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (float& v : src) v = d(rng);
    bilateralGridFilter(src.data(), dst.data(), w, h, 5, 0.15f);
    // The in-place call has to come second, since it overwrites the input that both calls need.
    bilateralGridFilter(src.data(), src.data(), w, h, 5, 0.15f);
    for (std::size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(src[i], dst[i], 1e-6f);
}

TEST(BilateralGrid, LastColumnsSplatIntoTheirOwnSlabs) {
    // With sigmaS 1 the last two columns get slabs of their own (not that of
    // the column two to their left), so a ramp reads back from its own cells.
    const int w = 12, h = 6;
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[std::size_t(y) * w + x] = x < w - 2 ? 0.1f : 0.9f;
    bilateralGridFilter(src.data(), dst.data(), w, h, 1, 0.1f);
    for (int y = 0; y < h; ++y) {
        // The step of 0.8 is eight range widths, so columns 9 and 10 lie far apart in the grid
        // although they are neighbours in the plane.
        EXPECT_NEAR(dst[std::size_t(y) * w + w - 1], 0.9f, 1e-5f);
        EXPECT_NEAR(dst[std::size_t(y) * w + w - 2], 0.9f, 1e-5f);
        EXPECT_NEAR(dst[std::size_t(y) * w + w - 3], 0.1f, 1e-5f);
    }
}

TEST(BilateralGrid, NonFiniteSamplesStayInsideTheGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const int w = 20, h = 10;
    std::vector<float> src(std::size_t(w) * h, 0.5f), dst(src.size());
    // The bad samples sit at the first and last pixel, where an index out of the grid is
    // likeliest, and inside the plane: 55 is column 15 of row 2, 123 is column 3 of row 6.
    src[0] = nan;
    src[55] = inf;
    src[123] = -inf;
    src[w * h - 1] = nan;
    bilateralGridFilter(src.data(), dst.data(), w, h, 2, 0.1f);
    for (std::size_t i = 0; i < dst.size(); ++i) {
        ASSERT_TRUE(std::isfinite(dst[i])) << i;
        // They add nothing, so their neighbours keep the plane's value; they
        // themselves read the grid at the range minimum.
        ASSERT_NEAR(dst[i], 0.5f, 1e-5f) << i;
    }

    // No finite sample is left to take a range minimum or maximum from.
    std::vector<float> allNan(std::size_t(w) * h, nan);
    bilateralGridFilter(allNan.data(), dst.data(), w, h, 2, 0.1f);
    for (float v : dst) ASSERT_EQ(v, 0.0f);  // empty grid: 0 / 0 gives 0
}

TEST(BilateralGrid, HugeRangeSpanIsSampledCoarserInsteadOfExploding) {
    const int w = 16, h = 8;
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (int i = 0; i < w * h; ++i) src[i] = (i % w) < w / 2 ? 0.0f : 1e30f;
    // Widens the span to 2e30, which at a range width of 1e-6 would ask for 2e36 cells along the
    // value axis.
    src[5] = -1e30f;
    bilateralGridFilter(src.data(), dst.data(), w, h, 2, 1e-6f);
    for (float v : dst) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    // Column 15 belongs to the half holding 1e30, which clamps to exactly 1.
    EXPECT_EQ(dst[std::size_t(3) * w + w - 1], 1.0f);
}

TEST(BilateralGrid, DegenerateSizesAndSampling) {
    std::vector<float> one = {0.4f}, out = {-1.0f};
    bilateralGridFilter(one.data(), out.data(), 1, 1, 4, 0.1f);
    EXPECT_NEAR(out[0], 0.4f, 1e-6f);

    bilateralGridFilter(one.data(), out.data(), 0, 5, 4, 0.1f);  // nothing to do
    // The output still holds what the previous call wrote.
    EXPECT_NEAR(out[0], 0.4f, 1e-6f);

    std::vector<float> plane(64, 0.5f), dst(64);
    // 8 / 0 is infinite and 8 / 1e-9 is 8e9 cells a side: both must end in the exception and not
    // in an attempt to allocate the grid.
    EXPECT_THROW(bilateralGridFilter(plane.data(), dst.data(), 8, 8, 0.0f, 0.1f), std::length_error);
    EXPECT_THROW(bilateralGridFilter(plane.data(), dst.data(), 8, 8, 1e-9f, 0.1f), std::length_error);
}

TEST(BilateralGrid, SpatialCellsThePlaneCannotFillAreRefused) {
    struct Case {
        std::size_t width, height;
        float sigmaS;
        bool refused;
    };
    // The extent is the side minus one: 7 / 0.01 = 700 cells and 7 / 0.005 = 1400. A side of one
    // pixel has extent 0, so no sigmaS, however small, adds cells.
    const Case cases[] = {
        {8, 8, 0.01f, false},     // 700 cells a side: small planes get the floor
        {8, 8, 0.005f, true},     // 1400 a side, beyond it
        {2000, 1, 0.25f, false},  // four cells a pixel of a long side
        {2000, 1, 0.2f, true},    // five: one axis is enough
        {1, 1, 0.0001f, false},   // a single pixel has no spatial extent to refine
    };
    for (const auto& c : cases) {
        std::vector<float> plane(c.width * c.height, 0.5f), dst(plane.size(), -1.0f);
        bool threw = false;
        // The exception is caught inside the lambda, so the capture ends normally and returns the
        // message.
        const std::string err = test::captureStderr([&] {
            try {
                bilateralGridFilter(plane.data(), dst.data(), c.width, c.height, c.sigmaS, 0.1f);
            } catch (const std::length_error&) {
                threw = true;
            }
        });
        EXPECT_EQ(threw, c.refused) << c.width << "x" << c.height << " sigmaS " << c.sigmaS;
        if (c.refused) {
            EXPECT_NE(err.find("bilateralGridFilter"), std::string::npos) << err;
            EXPECT_NE(err.find("more spatial cells than the plane can fill"), std::string::npos) << err;
        } else {
            for (float v : dst) ASSERT_NEAR(v, 0.5f, 1e-5f);
        }
    }
}

TEST(BilateralGrid, RangeSpanBeyondFloatStaysInsideTheGrid) {
    // max - min overflows to infinity; sums may overflow too, results stay in [0, 1].
    const int w = 16, h = 8;
    std::vector<float> src(std::size_t(w) * h, 0.25f), dst(src.size());
    // Both values are finite, but their difference of 6e38 exceeds the float maximum of about
    // 3.4e38, so this is a different case from infinite samples.
    src[3] = 3e38f;
    src[9] = -3e38f;
    bilateralGridFilter(src.data(), dst.data(), w, h, 2, 0.1f);
    for (float v : dst) {
        // NaN fails both comparisons, so the bounds rule it out as well.
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}
