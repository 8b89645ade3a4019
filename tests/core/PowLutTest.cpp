/*
 * Checks a table-based pow against powf: where the two must agree exactly, where interpolation may
 * differ slightly, and which exponents or sizes get no table. A table size of 0 marks the fallback
 * to powf. The reporting test changes a process-wide switch and puts it back at its end, since
 * later tables would otherwise follow the test's own function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/PowLut.h"
#include "frame/Globals.h"

using vusk::PowLut;

TEST(PowLutTest, HalfExponentHitsExactGridValues) {
    // With 4096 steps over 0 to 1, 0.25 falls on grid point 1024, so no interpolation error is
    // allowed there.
    const PowLut lut(0.5f, 4096, true);
    ASSERT_EQ(lut.tableSize(), 4096u);
    EXPECT_EQ(lut.pow(1.0f), 1.0f);
    EXPECT_EQ(lut.pow(0.25f), 0.5f);
    EXPECT_EQ(lut.pow(4.0f), 2.0f);
    // Interpolated values stay close to powf over the whole range.
    for (float x = 0.001f; x < 3.0f; x += 0.0137f)
        EXPECT_NEAR(lut.pow(x), powf(x, 0.5f), 2e-4f * std::max(1.0f, x)) << x;
}

TEST(PowLutTest, UnusableExponentsFallBackToPowf) {
    // Whole, zero, negative and non-finite exponents get no table. NaN results need their own
    // branch because NaN never equals itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float e : {2.0f, 0.0f, -0.5f, nan, inf}) {
        const PowLut lut(e, 4096, true);
        EXPECT_EQ(lut.tableSize(), 0u) << e;
        for (float x : {0.0f, 0.3f, 1.0f, 7.5f}) {
            const float want = powf(x, e);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(lut.pow(x)));
            else
                EXPECT_EQ(lut.pow(x), want) << "e=" << e << " x=" << x;
        }
    }
    // A usable exponent with no entries must also fall back instead of reading an empty table.
    const PowLut empty(0.5f, 0, true);
    EXPECT_EQ(empty.tableSize(), 0u);
    EXPECT_EQ(empty.pow(0.3f), powf(0.3f, 0.5f));
}

TEST(PowLutTest, SmallAndNegativeArgumentsUsePowf) {
    const PowLut lut(2.4f, 4096, true);
    EXPECT_EQ(lut.pow(0.0f), 0.0f);
    // 1/8192 is half a grid step, below the first point after zero, and must match powf exactly.
    EXPECT_EQ(lut.pow(1.0f / 8192.0f), powf(1.0f / 8192.0f, 2.4f));
    EXPECT_TRUE(std::isnan(lut.pow(-0.5f)));
    EXPECT_TRUE(std::isnan(lut.pow(std::numeric_limits<float>::quiet_NaN())));
}

TEST(PowLutTest, WithoutInterpolationTakesGridPointBelow) {
    const PowLut lut(0.5f, 4, false);
    // 0.6 / 0.25 = 2.4 and 0.74 / 0.25 = 2.96 both take the grid value at 0.5.
    EXPECT_EQ(lut.pow(0.6f), powf(0.5f, 0.5f));
    EXPECT_EQ(lut.pow(0.74f), powf(0.5f, 0.5f));
}

TEST(PowLutTest, SizesThatAreNoPowerOfTwoNeverReadPastTheEnd) {
    // 1 / 1000 is inexact in single precision, so 1 / step lands at or past
    // the table end; under the address sanitizer any over-read fails here.
    for (std::uint64_t size : {3u, 7u, 10u, 1000u, 4095u}) {
        const PowLut lut(1.0f / 2.4f, size, true);
        // The argument 1 must give exactly 1; its nearest float neighbours on either side then
        // probe the table's end.
        EXPECT_EQ(lut.pow(1.0f), powf(1.0f, 1.0f / 2.4f)) << size;
        EXPECT_NEAR(lut.pow(0.99999994f), 1.0f, 1e-5f) << size;
        EXPECT_NEAR(lut.pow(1.0000001f), 1.0f, 1e-5f) << size;
    }
}

namespace {
// Plain functions, because the switch is registered as a function pointer.
bool reportingOn() { return true; }
bool reportingOff() { return false; }
}  // namespace

TEST(PowLutTest, EveryTableReportsHowItComputesWhileTheSwitchIsOn) {
    ASSERT_TRUE(vusk::setPowLutReporting(&reportingOn));
    testing::internal::CaptureStdout();
    { const PowLut interpolated(0.5f, 16, true); }
    { const PowLut nearest(2.4f, 8, false); }
    { const PowLut integral(2.0f, 16, true); }
    { const PowLut none(0.5f, 0, true); }
    // One line per table, in order of construction. The whole exponent 2 and the size 0 both
    // report a disabled table.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Using LUT of size 16 to calculate pow(x, 0.5)\n"
              "Using LUT of size 8 W/O interpolation to calculate pow(x, 2.4)\n"
              "Disabled LUT for calculation pow(x, 2)\n"
              "Disabled LUT for calculation pow(x, 0.5)\n");

    ASSERT_TRUE(vusk::setPowLutReporting(&reportingOff));
    testing::internal::CaptureStdout();
    { const PowLut silent(0.5f, 16, true); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Back to the settings' switch that the library registered at load.
    vusk::setPowLutReporting(&vusk::verboseLut);
}
