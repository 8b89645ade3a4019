#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "raw/LateralChromaticAberration.h"
#include "raw/LateralChromaticAberrationShift.h"
#include "raw/MosaicSamples.h"

namespace vusk {
namespace {

FilterColourFn bayer(int redX, int redY) {
    return [=](int r, int c) { return test::bayerColour(c, r, redX, redY); };
}

std::string correctAndCapture(bool automatic, double red, double blue, std::vector<float>& plane, int w, int h,
                              const FilterColourFn& fc, double outlier = 4.0) {
    testing::internal::CaptureStdout();
    correctLateralCA(automatic, red, blue, outlier, plane.data(), static_cast<std::uint32_t>(w),
                     static_cast<std::uint32_t>(h), fc);
    return testing::internal::GetCapturedStdout();
}

// Misregistration of red (colour 0) or blue (2) against green: over a 4 x 4
// grid of regions, the least-squares displacement of the colour's samples
// from their places in the unaberrated mosaic, in each direction (the slope of
// the unaberrated colour times the displacement explains the difference);
// the root mean square over regions and directions, in samples.
double misregistration(const std::vector<float>& plane, const std::vector<float>& truth, int w, int h, int redX,
                       int redY, int colour) {
    double sumSq = 0.0;
    int n = 0;
    for (int ry = 0; ry < 4; ++ry)
        for (int rx = 0; rx < 4; ++rx) {
            double num[2] = {}, den[2] = {};
            for (int y = 16 + ry * (h - 32) / 4; y < 16 + (ry + 1) * (h - 32) / 4; ++y)
                for (int x = 16 + rx * (w - 32) / 4; x < 16 + (rx + 1) * (w - 32) / 4; ++x) {
                    if (test::bayerColour(x, y, redX, redY) != colour) continue;
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    const double d = plane[i] - truth[i];
                    const double gx = (truth[i + 2] - truth[i - 2]) / 4.0;
                    const double gy = (truth[i + 2 * w] - truth[i - 2 * w]) / 4.0;
                    num[0] += d * gx;
                    den[0] += gx * gx;
                    num[1] += d * gy;
                    den[1] += gy * gy;
                }
            for (int d = 0; d < 2; ++d) {
                const double s = num[d] / den[d];
                sumSq += s * s;
                ++n;
            }
        }
    return std::sqrt(sumSq / n);
}

bool greenUnchanged(const std::vector<float>& a, const std::vector<float>& b, int w, int h, int redX, int redY) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (test::bayerColour(x, y, redX, redY) == 1 && a[y * w + x] != b[y * w + x]) return false;
    return true;
}

TEST(LateralChromaticAberrationTest, FourthColourAtAnySiteIsRefused) {
    for (int site = 0; site < 4; ++site) {
        std::vector<float> plane(64 * 48, 100.0f);
        const FilterColourFn fc = [site](int r, int c) { return (r & 1) * 2 + (c & 1) == site ? 3 : (r + c) & 1; };
        EXPECT_EQ(correctAndCapture(true, 0, 0, plane, 64, 48, fc),
                  "CA correction supports only RGB Colour filter arrays\n");
        EXPECT_EQ(correctAndCapture(false, 1, 1, plane, 64, 48, fc),
                  "CA correction supports only RGB Colour filter arrays\n");
        EXPECT_EQ(plane, std::vector<float>(64 * 48, 100.0f));
    }
}

TEST(LateralChromaticAberrationTest, FlatPlaneHasNoUsableBlocks) {
    std::vector<float> plane(300 * 260, 20000.0f);
    EXPECT_EQ(correctAndCapture(true, 0, 0, plane, 300, 260, bayer(0, 0)),
              "blockdenom vanishes \nblockdenom vanishes \n");
    EXPECT_EQ(plane, std::vector<float>(300 * 260, 20000.0f));
}

TEST(LateralChromaticAberrationTest, BlockCountDecidesTheFit) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    const test::PhotoRGB photo = test::loadPhotoRGB(path, 700);
    struct Case {
        int w, h;
        const char* printed;  // empty: corrected
    };
    // 300 x 200 has 3 x 2 inner blocks; 420 x 300 has 4 x 3, too few for the
    // sixteen terms (their equations would be singular and say so), so a
    // silent correction there is the four-term fit.
    const Case cases[] = {{300, 200, "numblox = 6 \n"}, {420, 300, ""}};
    for (const auto& c : cases) {
        test::PhotoRGB crop;
        crop.width = c.w;
        crop.height = c.h;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < 3 * c.w; ++x)
                crop.rgb.push_back(photo.rgb[3 * static_cast<std::size_t>(y + 100) * photo.width + 3 * 200 + x]);
        const std::vector<float> original = test::bayerMosaic(crop, 0, 0, 1.004f, 0.996f);
        std::vector<float> plane = original;
        EXPECT_EQ(correctAndCapture(true, 0, 0, plane, c.w, c.h, bayer(0, 0), 1e9), c.printed) << c.w;
        if (*c.printed != '\0') {
            EXPECT_EQ(plane, original);
        } else {
            EXPECT_NE(plane, original);
            EXPECT_TRUE(greenUnchanged(plane, original, c.w, c.h, 0, 0));
        }
    }
}

TEST(LateralChromaticAberrationTest, SyntheticAberrationIsReduced) {
    // A sample changes only where the moved colour difference is the smaller
    // one, so one pass corrects part of the shift: on the landscape's smooth
    // sky and water less than on the portrait's hair.
    struct Case {
        const char* photo;
        int side, redX, redY;
        double kept;  // the largest share of the misregistration left
    };
    const Case cases[] = {{"photos/oiio_tahoe-gps.jpg", 1200, 0, 0, 0.6},
                          {"photos/oiio_tahoe-gps.jpg", 1200, 1, 0, 0.6},
                          {"photos/skimage_astronaut.png", 800, 0, 1, 0.5},
                          {"photos/skimage_astronaut.png", 800, 1, 1, 0.5}};
    const char* loaded = nullptr;
    test::PhotoRGB photo;
    for (const auto& c : cases) {
        VUSK_REQUIRE_TESTDATA(path, c.photo);
        if (loaded != c.photo) photo = test::loadPhotoRGB(path, c.side);
        loaded = c.photo;
        const int w = photo.width, h = photo.height;
        const std::vector<float> truth = test::bayerMosaic(photo, c.redX, c.redY);
        const std::vector<float> aberrated = test::bayerMosaic(photo, c.redX, c.redY, 1.002f, 0.998f);
        const double redBefore = misregistration(aberrated, truth, w, h, c.redX, c.redY, 0);
        const double blueBefore = misregistration(aberrated, truth, w, h, c.redX, c.redY, 2);

        std::vector<float> automatic = aberrated;
        EXPECT_EQ(correctAndCapture(true, 0, 0, automatic, w, h, bayer(c.redX, c.redY)), "") << c.photo;
        EXPECT_LT(misregistration(automatic, truth, w, h, c.redX, c.redY, 0), c.kept * redBefore) << c.photo;
        EXPECT_LT(misregistration(automatic, truth, w, h, c.redX, c.redY, 2), c.kept * blueBefore) << c.photo;
        EXPECT_TRUE(greenUnchanged(automatic, aberrated, w, h, c.redX, c.redY));

        // Manual amounts: the shift at the left and right edges, 0.002 of half the width.
        const double edgeShift = 0.002 * 0.5 * w;
        std::vector<float> manual = aberrated;
        EXPECT_EQ(correctAndCapture(false, edgeShift, -edgeShift, manual, w, h, bayer(c.redX, c.redY)), "");
        EXPECT_LT(misregistration(manual, truth, w, h, c.redX, c.redY, 0), c.kept * redBefore) << c.photo;
        EXPECT_LT(misregistration(manual, truth, w, h, c.redX, c.redY, 2), c.kept * blueBefore) << c.photo;
        EXPECT_TRUE(greenUnchanged(manual, aberrated, w, h, c.redX, c.redY));
        // Amounts of the wrong sign move the colours the other way.
        std::vector<float> reversed = aberrated;
        EXPECT_EQ(correctAndCapture(false, -edgeShift, edgeShift, reversed, w, h, bayer(c.redX, c.redY)), "");
        EXPECT_GT(misregistration(reversed, truth, w, h, c.redX, c.redY, 0), redBefore) << c.photo;
    }
}

TEST(LateralChromaticAberrationTest, ManualShiftsReadComputedGreenAtTileRims) {
    // Flat colour: wherever the shifted green is read it is the same green, so
    // nothing moves. Shifts of 6 and more samples read green within 3 rows and
    // columns of the tile edge, which each tile's own interpolation leaves out.
    const int w = 500, h = 400;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * w + x] = test::bayerColour(x, y, 0, 0) == 1 ? 20000.0f : 17000.0f;
    const std::vector<float> original = plane;
    EXPECT_EQ(correctAndCapture(false, 14.0, -14.0, plane, w, h, bayer(0, 0)), "");
    float worst = 0.0f;
    for (std::size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::fabs(plane[i] - original[i]));
    EXPECT_LT(worst, 0.05f);
}

TEST(LateralChromaticAberrationTest, ColourDifferencesAreReadOneShiftBackForEitherSign) {
    // A 200 x 40 plane has two tiles a row: manual red amount 0.6 shifts red
    // by +0.3 samples in the left tile (columns 0..111) and by -0.3 in the
    // right one, and not vertically. Green is flat and the true red is green
    // plus a difference d that is linear on each side of column 112 and grows
    // away from the shift there, so the correction is taken; red as recorded
    // is the true red one shift on, R(x + s). Linear differences interpolate
    // exactly: a correct correction gives back R(x) itself. Reading the
    // difference at a place measured from the floor of a negative shift
    // (0.35 of the step to x + 2 instead of 0.15) would give R(x + 0.4).
    const int w = 200, h = 40;
    const float green = 0.4f, slope = 0.0005f;
    const auto difference = [&](float x) { return slope * (172.0f - std::fabs(x - 112.0f)); };
    const auto shiftAt = [](int x) { return x < 112 ? 0.3f : -0.3f; };
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[y * w + x] =
                65535.0f * (test::bayerColour(x, y, 0, 0) == 0 ? green + difference(x + shiftAt(x)) : green);
    const std::vector<float> recorded = plane;
    EXPECT_EQ(correctAndCapture(false, 0.6, 0.0, plane, w, h, bayer(0, 0)), "");
    EXPECT_TRUE(greenUnchanged(plane, recorded, w, h, 0, 0));
    for (int y = 0; y < h; y += 2)
        for (int x = 16; x < 190; x += 2) {
            if (x > 96 && x < 128) continue;  // the bend of d
            const float truth = 65535.0f * (green + difference(static_cast<float>(x)));
            EXPECT_NEAR(plane[y * w + x], truth, 0.5f) << x << "," << y;
            if (shiftAt(x) < 0.0f) {
                const float fromTheFloor = 65535.0f * (green + difference(x + 0.4f));
                EXPECT_GT(std::fabs(plane[y * w + x] - fromTheFloor), 10.0f) << x << "," << y;
            }
        }
    // Blue had no aberration and its amount is 0: it stays.
    for (int y = 1; y < h; y += 2)
        for (int x = 1; x < w; x += 2) ASSERT_EQ(plane[y * w + x], recorded[y * w + x]) << x << "," << y;
}

TEST(LateralChromaticAberrationTest, OddAndSmallPlanesStayInside) {
    // The plane is exactly W x H, so a read or write beyond it is out of
    // bounds; an odd width puts the tile grid's last column outside the plane.
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{501, 401}, Case{131, 9}, Case{3, 3}, Case{2, 40}, Case{9, 130}}) {
        std::vector<float> plane(static_cast<std::size_t>(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                plane[y * c.w + x] = 20000.0f + 9000.0f * std::sin(0.3f * x + 0.11f * y * y) +
                                     (test::bayerColour(x, y, 1, 1) == 1 ? 0.0f : 2000.0f);
        const std::vector<float> original = plane;
        for (bool automatic : {false, true}) {
            correctAndCapture(automatic, 1.5, -1.5, plane, c.w, c.h, bayer(1, 1));
            EXPECT_TRUE(greenUnchanged(plane, original, c.w, c.h, 1, 1)) << c.w << "x" << c.h;
            for (float v : plane) ASSERT_TRUE(std::isfinite(v)) << c.w << "x" << c.h;
        }
    }
}

TEST(LateralChromaticAberrationTest, FittedShiftsAreClampedAndManualOnesAreNot) {
    // Fits over a 12 x 10 block grid; the four-term fit is 1, h, v, v h.
    struct Case {
        double coefficients[4];
        int vblock, hblock;
        float shift;
    };
    const Case fitted[] = {{{0.5, 0, 0, 0}, 3, 4, 0.5f},       {{5.0, 0, 0, 0}, 3, 4, 3.99f},
                           {{-5.0, 0, 0, 0}, 3, 4, -3.99f},    {{0, 0.3, 0, 0}, 1, 10, 3.0f},
                           {{0, 0.3, 0, 0}, 1, 11, 3.3f},      {{0, 0.3, 0, 0}, 1, 14, 3.99f},
                           {{0, 0, 0.1, -0.1}, 8, 10, -3.99f}, {{1.0, 0, 0, 0.0}, 8, 10, 1.0f}};
    for (const Case& c : fitted)
        EXPECT_FLOAT_EQ(fittedLateralCAShift(c.coefficients, 2, c.vblock, c.hblock), c.shift)
            << c.vblock << "," << c.hblock;
    // The first tile of a grid of 12 blocks a row and 10 a column: 0.45 of twice
    // the amount across, 0.35 down, however far that reaches.
    EXPECT_FLOAT_EQ(manualLateralCAShift(10.0, false, 3, 1, 10, 12, 800, 1000), 9.0f);
    EXPECT_FLOAT_EQ(manualLateralCAShift(-10.0, false, 3, 1, 10, 12, 800, 1000), -9.0f);
    EXPECT_FLOAT_EQ(manualLateralCAShift(10.0, true, 1, 3, 10, 12, 800, 1000), 7.0f);
}

TEST(LateralChromaticAberrationTest, SolvesAKnown3x3AndReportsASingularOne) {
    double a[9] = {2, 1, -1, -3, -1, 2, -2, 1, 2};
    double b[3] = {8, -11, -3};
    double x[3] = {};
    ASSERT_TRUE(solveLinearSystem(3, a, b, x));
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], 3.0, 1e-12);
    EXPECT_NEAR(x[2], -1.0, 1e-12);
    double s[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    double sb[3] = {1, 2, 3};
    EXPECT_FALSE(solveLinearSystem(3, s, sb, x));
}

}  // namespace
}  // namespace vusk
