/*
 * Checks the stored blackbody colour table, the generator behind it and the white balance
 * functions built around colour temperature. Table tests read rows through temperatureToRgb and
 * compare them with the listed anchor rows and with freshly generated rows, so a change to the
 * table, the generator or the anchors alone makes them disagree. The remaining tests check the
 * direction and normalisation of the gains, and how a tint is applied to pixels, in place and on
 * empty images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../../tools/blackbody/BlackbodyModel.h"
#include "filters/ColorTemperature.h"

using namespace vusk;
namespace bb = vusk::blackbody;

namespace {

bb::Rgb lookup(float kelvin) {
    float r, g, b;
    temperatureToRgb(&r, &g, &b, kelvin);
    return {r, g, b};
}

void expectRow(const bb::Rgb& got, const bb::Rgb& want, double tol, const char* what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

// Finds a listed row by its exact kelvin value. A temperature that is not listed throws, which
// fails the test instead of comparing with a wrong row.
const bb::Rgb& anchor(int kelvin) {
    for (const auto& a : bb::anchorRows())
        if (a.kelvin == kelvin) return a.rgb;
    throw std::logic_error("no anchor");
}

}  // namespace

TEST(ColorTemperature, LookupEdgesSnapToTheNearestStoredRowBelow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Temperatures between rows round down rather than to the nearest: 6699.9 reads row 6600.
    // Values outside 2000 to 40000 take the end rows, and NaN takes the first. NaN and the
    // infinities must be caught before an index is formed, since converting them to an integer is
    // undefined.
    const struct {
        float kelvin;
        int row;
    } cases[] = {{1500, 2000}, {2099, 2000},    {nan, 2000},  {-inf, 2000},   {0, 2000},      {2100, 2100},
                 {6650, 6600}, {6699.9f, 6600}, {6700, 6700}, {40000, 40000}, {90000, 40000}, {inf, 40000}};
    for (const auto& c : cases) expectRow(lookup(c.kelvin), anchor(c.row), 1e-7, std::to_string(c.kelvin).c_str());
    // Rows are 100 K apart from 2000 K: (39999 - 2000) / 100 is 379.99 and drops to 379, while
    // 40000 gives exactly 380.
    EXPECT_EQ(blackbodyTableIndex(39999.0f), 379);
    EXPECT_EQ(blackbodyTableIndex(40000.0f), 380);
}

TEST(ColorTemperature, StoredTableKeepsEveryListedRowVerbatim) {
    for (const auto& a : bb::anchorRows())
        expectRow(lookup(float(a.kelvin)), a.rgb, 1e-7, std::to_string(a.kelvin).c_str());
}

TEST(ColorTemperature, GeneratorReproducesListedRowsAndStoredTable) {
    const auto rows = bb::generateTable();
    ASSERT_EQ(rows.size(), std::size_t(kBlackbodyTableRows));
    // The row index follows from the same spacing, so 6600 K is row 46. The tolerance 5e-5 is half
    // a unit in the fourth decimal, the most that rounding to four places can move a value.
    for (const auto& a : bb::anchorRows())
        expectRow(rows[(a.kelvin - 2000) / 100], a.rgb, 5e-5, std::to_string(a.kelvin).c_str());
    // The shipped table is the generator's output.
    for (int i = 0; i < kBlackbodyTableRows; ++i)
        expectRow(lookup(2000.0f + 100.0f * i), rows[i], 5e-5, std::to_string(2000 + 100 * i).c_str());
}

TEST(ColorTemperature, BlackbodyModelAloneStaysCloseToTheListedRows) {
    // The correction between anchors is small: the rows follow the blackbody
    // curve of the fitted space, not a straight line between anchors.
    const auto m = bb::fitMatrix();
    // This tolerance is 400 times wider than for the generated table because modelRgb is compared
    // here without the correction towards the anchors.
    for (const auto& a : bb::anchorRows())
        expectRow(bb::modelRgb(m, a.kelvin), a.rgb, 0.02, std::to_string(a.kelvin).c_str());
}

TEST(ColorTemperature, TableShapeFollowsTheBlackbodyCurve) {
    bb::Rgb prev = lookup(2000);
    float bestGreen = 0;
    int bestGreenKelvin = 0;
    for (int k = 2000; k <= 40000; k += 100) {
        const bb::Rgb c = lookup(float(k));
        // Up to 6600 K red stays at full scale while green and blue rise strictly; from 6700 K
        // blue is at full scale and red and green may only fall or stay level. The step from 6600
        // to 6700 is not compared, as green still climbs there to its peak.
        if (k <= 6600) {
            EXPECT_EQ(c.r, 1.0) << k;
            if (k > 2000) {
                EXPECT_GT(c.g, prev.g) << k;
                EXPECT_GT(c.b, prev.b) << k;
            }
        } else {
            EXPECT_EQ(c.b, 1.0) << k;
            if (k > 6700) {
                EXPECT_LE(c.r, prev.r) << k;
                EXPECT_LE(c.g, prev.g) << k;
            }
        }
        // The strict comparison keeps the first of several equal maxima, so a plateau after the
        // peak would not move the reported temperature.
        if (c.g > bestGreen) bestGreen = float(c.g), bestGreenKelvin = k;
        prev = c;
    }
    EXPECT_EQ(bestGreenKelvin, 6700);
}

TEST(ColorTemperature, SliderGains) {
    float g[3];
    sliderToWhiteBalanceGains(0.0f, g);
    EXPECT_EQ(g[0], 1.0f);
    EXPECT_EQ(g[1], 1.0f);
    EXPECT_EQ(g[2], 1.0f);

    sliderToWhiteBalanceGains(1.0f, g);  // 50000 K: bluish light, so warm it up
    EXPECT_GT(g[0], 1.0f);
    EXPECT_EQ(g[1], 1.0f);
    EXPECT_LT(g[2], 1.0f);

    // g keeps these gains for the comparison with the half-way slider below, so no other call may
    // overwrite it before then.
    sliderToWhiteBalanceGains(-1.0f, g);  // 2000 K: reddish light, so cool it down
    EXPECT_LT(g[0], 1.0f);
    EXPECT_EQ(g[1], 1.0f);
    EXPECT_GT(g[2], 1.0f);

    // Further from 0 moves further.
    float half[3];
    sliderToWhiteBalanceGains(-0.5f, half);
    EXPECT_GT(half[0], g[0]);
    EXPECT_LT(half[2], g[2]);
}

TEST(ColorTemperature, KelvinToRgbLargestChannelIsOne) {
    for (float k : {2000.0f, 3500.0f, 5000.0f, 6500.0f, 10000.0f, 50000.0f}) {
        float c[3];
        kelvinToRgb(k, c);
        EXPECT_FLOAT_EQ(std::max(c[0], std::max(c[1], c[2])), 1.0f) << k;
    }
    float lo[3], hi[3];
    kelvinToRgb(2000.0f, lo);
    kelvinToRgb(50000.0f, hi);
    // A ratio of channels does not depend on the scaling that brings the largest channel to one.
    EXPECT_GT(lo[0] / lo[2], hi[0] / hi[2]);  // warmer has more red against blue
}

TEST(ColorTemperature, ApplyTemperatureTint) {
    std::vector<PixelRGB<float>> src = {{0.1f, 0.5f, 0.9f}, {1.5f, 0.0f, 0.3f}, {0.25f, 0.75f, 0.5f}, {1, 1, 1}};
    std::vector<PixelRGB<float>> dst(src.size());

    // At 5400 K and a last argument of 1 the image comes back almost unchanged, including the red
    // value 1.5, so values above one must not be clipped.
    applyTemperatureTint(dst.data(), src.data(), 2, 2, 5400.0f, 1.0f);
    for (std::size_t i = 0; i < src.size(); ++i) {
        EXPECT_NEAR(dst[i].r, src[i].r, 1e-6f);
        EXPECT_NEAR(dst[i].g, src[i].g, 1e-5f);
        EXPECT_NEAR(dst[i].b, src[i].b, 1e-5f);
    }

    applyTemperatureTint(dst.data(), src.data(), 2, 2, 3000.0f, 0.0f);
    for (std::size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(dst[i].g, 0.0f);
        // Blue is scaled by about 0.2007, so 0.9 becomes roughly 0.1806.
        EXPECT_FLOAT_EQ(dst[i].b, src[i].b * 0.1411f / 0.7032f);
    }

    // In place gives the same as out of place.
    auto inPlace = src;
    // The same four pixels are now laid out as a single row of four, and the two results must be
    // exactly equal.
    applyTemperatureTint(dst.data(), src.data(), 4, 1, 9000.0f, 0.8f);
    applyTemperatureTint(inPlace.data(), inPlace.data(), 4, 1, 9000.0f, 0.8f);
    EXPECT_EQ(inPlace, dst);

    // An empty image is not touched.
    auto untouched = src;
    // These arguments would clear green if pixels were processed, so a stray write to most pixels
    // would show.
    applyTemperatureTint(untouched.data(), src.data(), 0, 4, 3000.0f, 0.0f);
    applyTemperatureTint(untouched.data(), src.data(), 4, 0, 3000.0f, 0.0f);
    EXPECT_EQ(untouched, src);
}
