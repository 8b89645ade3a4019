/*
 * Checks the colour maths of a camera profile with one or two calibration illuminants, and how
 * such a profile is made from DNG data. The helpers supply a fresh profile and the white point for
 * a temperature; DCPData blends the profile's matrices and hue/saturation maps for a white and
 * derives cameraWhite and cameraToProPhoto from it. Another group converts DngCameraProfile
 * records, where invalid curves give way to a default and invalid maps are dropped. The last tests
 * hold the tone curves against their inverses and known values.
 */
#include "profiles/DCPData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "color/TemperatureTint.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/DngCameraProfile.h"

namespace vusk {
namespace {

// XYZ-to-camera matrices of a plausible three-colour sensor under a warm and
// a daylight illuminant.
const dng_matrix kWarmMatrix = dng_matrix::fromRows3({0.8, -0.2, -0.05, -0.45, 1.25, 0.2, -0.1, 0.25, 0.65});
const dng_matrix kDaylightMatrix = dng_matrix::fromRows3({0.7, -0.15, -0.08, -0.5, 1.3, 0.22, -0.12, 0.2, 0.75});
// The rows add up to 0.95, 1.0 and 0.83, near the D50 white but not equal to it, so normalisation
// has something to correct.
const dng_matrix kForward = dng_matrix::fromRows3({0.7, 0.15, 0.1, 0.28, 0.8, -0.08, 0.03, -0.15, 0.95});

// All 6 * 2 * 1 = 12 entries are alike, so a test may look at any one of them.
std::shared_ptr<DCPData::hue_sat_map_t> uniformMap(float hueShift, float satScale) {
    auto map = std::make_shared<DCPData::hue_sat_map_t>();
    map->hueDivisions = 6;
    map->satDivisions = 2;
    map->valDivisions = 1;
    map->deltas.assign(12, {hueShift, satScale, 1.0f});
    return map;
}

// Returns a new profile on each call, so a test can change its copy. The two maps differ in shift
// and scale, which makes the weight of a blend visible in the result.
std::shared_ptr<DCPData::profile_t> twoMatrixProfile(bool withForward) {
    auto p = std::make_shared<DCPData::profile_t>();
    p->temperature1 = 2856.0;
    p->temperature2 = 6500.0;
    p->colorMatrix1 = kWarmMatrix;
    p->colorMatrix2 = kDaylightMatrix;
    if (withForward) p->forwardMatrix1 = p->forwardMatrix2 = kForward;
    p->hasColorMatrix2 = true;
    p->hueSatMap1 = uniformMap(10.0f, 1.0f);
    p->hueSatMap2 = uniformMap(-4.0f, 2.0f);
    return p;
}

dng_xy whiteAt(double kelvin) {
    float x = 0.0f, y = 0.0f;
    temperatureTintToXy(static_cast<float>(kelvin), 0.0f, &x, &y);
    return {x, y};
}

TEST(DCPDataTest, WhitePointsOfATwoMatrixProfileMapToNeutralAndRoundTrip) {
    for (bool withForward : {false, true}) {
        // Covers both calibration temperatures, one between them and one beyond the range.
        for (double kelvin : {2856.0, 5000.0, 6500.0, 10000.0}) {
            SCOPED_TRACE(testing::Message() << kelvin << " K, forward matrices " << withForward);
            DCPData dcp(twoMatrixProfile(withForward));
            const dng_xy white = whiteAt(kelvin);
            // The white was computed in float, so casting it back loses nothing.
            dcp.setWhiteXY(static_cast<float>(white.x), static_cast<float>(white.y));

            // The camera's own neutral comes out grey.
            const dng_vector grey = dcp.cameraToProPhoto * dcp.cameraWhite;
            EXPECT_NEAR(grey[0], grey[1], 1e-9 * std::fabs(grey[1]));
            EXPECT_NEAR(grey[2], grey[1], 1e-9 * std::fabs(grey[1]));

            // The way back is harder, since the matrix to invert itself depends on the white being
            // sought; hence the wider tolerance.
            const dng_xy back = dcp.neutralToXY(dcp.cameraWhite);
            EXPECT_NEAR(back.x, white.x, 1e-6);
            EXPECT_NEAR(back.y, white.y, 1e-6);
        }
    }
}

TEST(DCPDataTest, IlluminantWeightIsExactAtTheCalibrationTemperatures) {
    struct Case {
        double kelvin;
        double weight;
    };
    // The weight is linear in 1/T, so it is one half at about 3968 K and not at the plain mean of
    // 4678 K.
    const double mid = 2.0 / (1.0 / 2856.0 + 1.0 / 6500.0);
    for (const Case& c : {Case{2000.0, 1.0}, Case{2856.0, 1.0}, Case{mid, 0.5}, Case{6500.0, 0.0}, Case{9000.0, 0.0}})
        EXPECT_NEAR(DCPData::illuminantWeight(c.kelvin, 2856.0, 6500.0), c.weight, 1e-12) << c.kelvin;
    // These two are compared exactly: at its own temperature a calibration takes nothing from the
    // other one.
    EXPECT_EQ(DCPData::illuminantWeight(2856.0, 2856.0, 6500.0), 1.0);
    EXPECT_EQ(DCPData::illuminantWeight(6500.0, 2856.0, 6500.0), 0.0);

    // Far from the calibration whites the colour matrix is the nearer one.
    DCPData dcp(twoMatrixProfile(false));
    EXPECT_EQ(dcp.findXYZtoCamera(whiteAt(2000.0)), kWarmMatrix);
    EXPECT_EQ(dcp.findXYZtoCamera(whiteAt(12000.0)), kDaylightMatrix);
}

TEST(DCPDataTest, MapsAreAveragedAtTheInverseTemperatureMidpoint) {
    DCPData dcp(twoMatrixProfile(false));
    const double mid = 2.0 / (1.0 / 2856.0 + 1.0 / 6500.0);
    double x = 0.0, y = 0.0;
    temperatureTintToXyD(mid, 0.0, &x, &y);
    const auto map = dcp.hueSatMapForWhite({x, y});
    ASSERT_TRUE(map);
    // With equal weights the shift is (10 - 4) / 2 = 3 and the scale (1 + 2) / 2 = 1.5.
    EXPECT_NEAR(map->deltas[5].hueShift, 3.0f, 1e-3f);
    EXPECT_NEAR(map->deltas[5].satScale, 1.5f, 1e-4f);

    // One map alone serves every white, shared rather than copied.
    auto single = twoMatrixProfile(false);
    single->hueSatMap2 = nullptr;
    EXPECT_EQ(DCPData(single).hueSatMapForWhite(whiteAt(9000.0)), single->hueSatMap1);
}

TEST(DCPDataTest, ConstructionOrdersAndCollapsesIlluminants) {
    auto reversed = twoMatrixProfile(false);
    // Temperature and matrix are swapped together, so each matrix keeps its illuminant and the
    // constructor has to put both back in rising order.
    std::swap(reversed->temperature1, reversed->temperature2);
    std::swap(reversed->colorMatrix1, reversed->colorMatrix2);
    const DCPData sorted(reversed);
    EXPECT_EQ(sorted.temperature1, 2856.0);
    EXPECT_EQ(sorted.colorMatrix1, kWarmMatrix);

    auto single = twoMatrixProfile(false);
    // Without a second matrix there is nothing to blend: both temperatures become 5000 and the
    // white no longer affects the matrix.
    single->colorMatrix2 = dng_matrix();
    const DCPData one(single);
    EXPECT_EQ(one.temperature1, 5000.0);
    EXPECT_EQ(one.temperature2, 5000.0);
    EXPECT_EQ(one.findXYZtoCamera(whiteAt(3000.0)), one.findXYZtoCamera(whiteAt(9000.0)));
}

TEST(DCPDataTest, CameraWhiteIsKeptAboveATinyFloor) {
    auto p = twoMatrixProfile(false);
    // A third channel that barely sees the white, and a negative one.
    for (double third : {0.0005, -0.2}) {
        dng_matrix m = kWarmMatrix;
        const dng_vector xyz = xyToXYZ({DCPData::kD50x, DCPData::kD50y});
        // Sets the third channel's answer to D50 at a chosen fraction of the largest one by
        // solving for the last entry of its row. The largest answer is the second channel's, about
        // 0.98, and it does not move when the third row changes. Both fractions, 0.0005 and -0.2,
        // lie under the floor of 0.001.
        const double target = third * (m * xyz).maxEntry();
        const double now = m[2][0] * xyz[0] + m[2][1] * xyz[1] + m[2][2] * xyz[2];
        m[2][2] += (target - now) / xyz[2];
        p->colorMatrix1 = p->colorMatrix2 = m;
        p->temperature2 = 0.0;
        EXPECT_EQ(DCPData(p).cameraWhite[2], 0.001) << third;
    }
}

TEST(DCPDataTest, SingularMatrixThrows) {
    auto p = twoMatrixProfile(false);
    // The first two rows are equal, so the determinant is zero. Both slots get the matrix, which
    // leaves no invertible one to blend in.
    p->colorMatrix1 = p->colorMatrix2 = dng_matrix::fromRows3({0.5, 0.3, 0.1, 0.5, 0.3, 0.1, 0.1, 0.2, 0.7});
    // The braces matter: as a statement, DCPData(p) would declare a new variable p.
    EXPECT_THROW(DCPData{p}, DngMatrixError);
}

TEST(DCPDataTest, CopyOwnsItsWhiteMapAndSharesTheProfile) {
    DCPData a(twoMatrixProfile(false));
    a.setWhiteXY(0.4f, 0.38f);
    const DCPData b(a);
    // The profile is shared by pointer, while the map blended for the white is duplicated with
    // equal contents.
    EXPECT_EQ(b.profile, a.profile);
    ASSERT_TRUE(b.whiteHueSatMap);
    EXPECT_NE(b.whiteHueSatMap, a.whiteHueSatMap);
    EXPECT_EQ(b.whiteHueSatMap->deltas[0].hueShift, a.whiteHueSatMap->deltas[0].hueShift);
    EXPECT_EQ(b.cameraToProPhoto, a.cameraToProPhoto);
}

// The daylight calibration stands first here, the reverse of the order that the conversion has to
// deliver.
DngCameraProfile dngProfile() {
    DngCameraProfile d;
    d.calibrationIlluminant1 = 21;  // D65
    d.calibrationIlluminant2 = 17;  // A
    d.colorMatrix1 = kDaylightMatrix;
    d.colorMatrix2 = kWarmMatrix;
    d.forwardMatrix1 = kForward;
    d.forwardMatrix2 = kForward;
    return d;
}

TEST(DCPDataTest, DngProfileIsSortedNormalisedAndCurved) {
    DCPData::profile_t p;
    ASSERT_TRUE(DCPData::profileFromDngCameraProfile(p, dngProfile()));
    EXPECT_TRUE(p.fromDngProfile);
    // Illuminant A is converted to 2850 K, not to the 2856 K used by the hand-made profiles above.
    EXPECT_EQ(p.temperature1, 2850.0);
    EXPECT_EQ(p.temperature2, 6500.0);
    EXPECT_EQ(p.colorMatrix1, kWarmMatrix);
    // Normalised: camera (1, 1, 1) goes to the D50 white.
    const dng_vector w = p.forwardMatrix1 * dng_vector(1.0, 1.0, 1.0);
    const dng_vector d50 = xyToXYZ({DCPData::kD50x, DCPData::kD50y});
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(w[i], d50[i], 1e-12);
    ASSERT_TRUE(p.srgbTransferCurve);
    // The curve goes from linear to encoded: 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354.
    EXPECT_NEAR(p.srgbTransferCurve->evaluate(0.5f), 0.7354f, 1e-3f);
}

TEST(DCPDataTest, InvalidToneCurvesFallBackToTheDefaultCurve) {
    const auto standard = makeExposureToneCurveSampled(0.0f);
    struct Case {
        const char* what;
        // Input and output alternate in one flat list, so two points take four values and an odd
        // count cannot be paired.
        std::vector<float> points;
        bool valid;
    };
    const Case cases[] = {
        {"none", {}, false},
        {"one point", {0.0f, 0.0f}, false},
        {"input above 1", {0.0f, 0.0f, 1.2f, 1.0f}, false},
        {"falling inputs", {0.0f, 0.0f, 0.6f, 0.5f, 0.4f, 0.7f, 1.0f, 1.0f}, false},
        {"odd count", {0.0f, 0.0f, 1.0f}, false},
        {"straight line", {0.0f, 0.0f, 1.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        DngCameraProfile d = dngProfile();
        d.toneCurve = c.points;
        DCPData::profile_t p;
        DCPData::profileFromDngCameraProfile(p, d);
        // A straight line returns 0.3 unchanged while the default curve lifts it well above that,
        // so the value tells which curve was installed.
        const float expected = c.valid ? 0.3f : standard->evaluate(0.3f);
        EXPECT_NEAR(p.toneCurve->evaluate(0.3f), expected, 1e-5f) << c.what;
    }
}

TEST(DCPDataTest, InvalidMapsAndLookTablesAreLeftOut) {
    struct Case {
        const char* what;
        std::uint32_t dims[3];
        std::size_t values;
        bool kept;
    };
    // A map needs three floats per entry, so 4 * 2 * 1 takes 24. The second case has the right
    // amount of data and fails on its divisions alone. The product of the hostile counts overflows
    // even 64 bits, so it cannot serve as the size check.
    const Case cases[] = {
        {"valid", {4, 2, 1}, 24, true},
        {"one saturation division", {4, 1, 1}, 12, false},
        {"no hue division", {0, 2, 1}, 0, false},
        {"data short", {4, 2, 1}, 23, false},
        {"hostile division counts", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 24, false},
    };
    for (const Case& c : cases) {
        DngCameraProfile d = dngProfile();
        std::copy(std::begin(c.dims), std::end(c.dims), d.hueSatDivisions);
        std::copy(std::begin(c.dims), std::end(c.dims), d.lookTableDivisions);
        d.hueSatData1.assign(c.values, 1.0f);
        d.lookTableData.assign(c.values, 1.0f);
        d.hueSatMapEncoding = d.lookTableEncoding = 1;
        DCPData::profile_t p;
        DCPData::profileFromDngCameraProfile(p, d);
        EXPECT_EQ(p.hueSatMap1 != nullptr, c.kept) << c.what;
        EXPECT_EQ(p.lookTable != nullptr, c.kept) << c.what;
        // The encoding asks for a curve, but without a valid map none is made.
        EXPECT_EQ(p.hueSatMapEncodeCurve != nullptr, c.kept) << c.what;
        EXPECT_FALSE(p.hueSatMap2) << c.what;
    }
}

TEST(DCPDataTest, ContrastSCurveValues) {
    // Below one half the curve is 0.5 * (2x)^(1 + c), which takes 0.25 to about 0.243. A negative
    // contrast uses the reciprocal exponent and gives about 0.257. One half stays fixed, and the
    // inputs 1.5 and -0.25 pass through unchanged.
    EXPECT_FLOAT_EQ(applyContrastSCurve(0.25f, 0.04f), 0.5f * std::pow(0.5f, 1.04f));
    EXPECT_FLOAT_EQ(applyContrastSCurve(1.5f, 0.04f), 1.5f);
    EXPECT_FLOAT_EQ(applyContrastSCurve(0.5f, 0.04f), 0.5f);
    EXPECT_FLOAT_EQ(applyContrastSCurve(-0.25f, 0.04f), -0.25f);
    EXPECT_FLOAT_EQ(applyContrastSCurve(0.25f, -0.04f), 0.5f * std::pow(0.5f, 1.0f / 1.04f));
}

TEST(DCPDataTest, ExposureToneCurvesAreMonotoneAndInverse) {
    for (float exposure : {0.0f, -1.0f, 0.5f}) {
        SCOPED_TRACE(exposure);
        const auto forward = makeExposureToneCurveSampled(exposure);
        // The shorter name belongs to the inverse, which takes an output of the sampled curve back
        // to its input.
        const auto inverse = makeExposureToneCurve(exposure);
        float previous = -1.0f;
        for (int i = 0; i <= 1000; ++i) {
            const float x = static_cast<float>(i) / 1000.0f;
            const float y = forward->evaluate(x);
            EXPECT_GE(y, previous);
            previous = y;
            // Past the knee the sampled forward curve is a straight line.
            if (x <= 0.85f) {
                EXPECT_NEAR(inverse->evaluate(y), x, 1e-3f);
            }
        }
    }
    // The inverse holds up to white against the curve itself.
    const auto inverse = makeExposureToneCurve(0.0f);
    for (double x = 0.0; x <= 1.0; x += 0.01)
        EXPECT_NEAR(inverse->evaluate(static_cast<float>(evaluateDngDefaultToneCurve(x))), x, 1e-3) << x;
    EXPECT_NEAR(applyDefaultToneCurve(0.18f), 0.388f, 1e-3f);
    EXPECT_NEAR(invertDefaultToneCurve(applyDefaultToneCurve(0.18f)), 0.18f, 1e-3f);
    EXPECT_NEAR(evaluateDngDefaultToneCurve(0.5), 0.804860, 1e-6);
    EXPECT_NEAR(evaluateDngDefaultToneCurveInverse(evaluateDngDefaultToneCurve(0.3)), 0.3, 1e-6);

    // Exposure -1 halves the shadows before the curve.
    const auto dark = makeExposureToneCurveSampled(-1.0f);
    // One stop down turns 0.2 into 0.1 before the curve, yet white still ends at 1.
    EXPECT_NEAR(dark->evaluate(0.2f), evaluateDngDefaultToneCurve(0.1), 1e-4);
    EXPECT_NEAR(dark->evaluate(1.0f), 1.0f, 1e-5f);
}

TEST(DCPDataTest, DefaultProfileToneCurveAddsTheContrastCurve) {
    const auto base = makeExposureToneCurveSampled(0.5f);
    const auto curve = makeDefaultProfileToneCurve(0.5f);
    // The contrast works on the output of the exposure curve, so the order of the two cannot be
    // exchanged.
    EXPECT_NEAR(curve->evaluate(0.3f), applyContrastSCurve(base->evaluate(0.3f), 0.04f), 2e-4f);
}

}  // namespace
}  // namespace vusk
