/*
 * Checks conversions between RGB and other colour spaces, the scalar curves they rest on, and the
 * lookup of a conversion by text. The converters share one signature, three output pointers and
 * then three input values, so the tests can keep them in tables as plain function pointers and
 * call them through one helper. Known values are needed beside the round trips, because an error
 * made in both directions would cancel there. The lookup tests compare the returned pointers with
 * the expected functions, then apply a found path and compare its result with direct calls.
 */
#include "color/ColorConversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using namespace vusk;
using Triple = std::array<float, 3>;
using Fn = ColorConversionFunction;

// Returning the triple by value lets calls nest, so an inverse can take the result of its forward
// function directly.
Triple run(Fn fn, Triple in) {
    Triple out{};
    fn(&out[0], &out[1], &out[2], in[0], in[1], in[2]);
    return out;
}

void expectNear(const Triple& got, const Triple& want, float tol, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// Values the Part gives for known inputs.
TEST(ColorConversions, KnownValues) {
    struct Case {
        const char* name;
        Fn fn;
        Triple in, out;
        float tol;
    };
    // Hues are in degrees: for (0, 0.2, 1) blue is largest, so the hue is 240 + 60 * (0 - 0.2) / 1
    // = 228. The D50 Lab row depends on the knee: Z / white is 1.08898 / 0.8251 = 1.32, where the
    // line through the curve at 0.85 and 1 gives 1.1124, hence b = -22.49. A plain cube root would
    // give about -19.4. The two YCbCr forms differ in scale: one spans 16 to 235, the other stays
    // in 0 to 1 with chroma centred on 0.5.
    const Case cases[] = {
        {"hsv grey", rgbToHsv, {0.4f, 0.4f, 0.4f}, {0.0f, 0.0f, 0.4f}, 0.0f},
        {"hsv black", rgbToHsv, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
        {"hsv blue sector", rgbToHsv, {0.0f, 0.2f, 1.0f}, {228.0f, 1.0f, 1.0f}, 1e-4f},
        {"hsv wraps -30", hsvToRgb, {-30.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.5f}, 1e-5f},
        {"hsv wraps 720", hsvToRgb, {720.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 1e-6f},
        {"hsl", rgbToHsl, {1.0f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.75f}, 1e-6f},
        {"hsi black", rgbToHsi, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
        {"hsi red", rgbToHsi, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.33333334f}, 1e-6f},
        {"hsi back to red", hsiToRgb, {0.0f, 1.0f, 0.33333334f}, {1.0f, 0.0f, 0.0f}, 1e-5f},
        {"xyz of white", rgbToXyz, {1.0f, 1.0f, 1.0f}, {0.95047f, 0.99996f, 1.08898f}, 2e-4f},
        {"xyz back to white", xyzToRgb, {0.95047f, 0.99996f, 1.08898f}, {1.0f, 1.0f, 1.0f}, 5e-4f},
        {"xyz negative shift, no clamp", xyzToRgb, {0.0f, 1.0f, 0.0f}, {0.0f, 2.111f, 1.153f}, 2e-3f},
        {"lab D65 white", rgbToLab, {1.0f, 1.0f, 1.0f}, {100.0f, 0.01f, -0.02f}, 0.02f},
        {"lab D50 white, not adapted", rgbToLabD50, {1.0f, 1.0f, 1.0f}, {100.0f, -2.51f, -22.49f}, 0.02f},
        {"lab black", rgbToLab, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1e-4f},
        {"tolva of sRGB white", srgbToTolvaRgb, {1.0f, 1.0f, 1.0f}, {0.9853f, 1.0059f, 1.1472f}, 5e-4f},
        {"tolva lab white", tolvaRgbToLab, {1.0f, 1.0f, 1.0f}, {100.0f, 0.0f, 0.0f}, 0.02f},
        {"yuv", rgbToYuv, {1.0f, 0.0f, 0.0f}, {0.299f, -0.147f, 0.615f}, 1e-6f},
        {"ycbcr white", rgbToYCbCr, {1.0f, 1.0f, 1.0f}, {235.0f, 128.0f, 128.0f}, 1e-3f},
        {"ycbcr black", rgbToYCbCr, {0.0f, 0.0f, 0.0f}, {16.0f, 128.0f, 128.0f}, 0.0f},
        {"jpeg ycbcr grey", rgbToJpegYCbCr, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1e-6f},
    };
    for (const Case& c : cases) expectNear(run(c.fn, c.in), c.out, c.tol, c.name);

    // Starting at -1 exposes an output that is not written. The black input then has to replace
    // the 1 left in s by a 0, though its maximum is zero and cannot be divided by.
    float s = -1.0f;
    rgbToHsvSaturation(&s, 0.0f, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    rgbToHsvSaturation(&s, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(s, 0.0f);
    float l = -1.0f;
    rgbToHslSaturationLightness(&s, &l, 1.0f, 0.5f, 0.5f);
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(l, 0.75f);
}

// The curves keep their own threshold pair, 0.0031306685 / 0.040448237, and
// their knee: above 0.85 the straight line decides, not the exact function.
TEST(ColorConversions, SrgbCurveThresholdsAndKnee) {
    // The threshold itself belongs to the linear branch in both directions. The commonly quoted
    // 0.0031308 and 0.04045 lie just above this pair, so they already take the power branch.
    EXPECT_FLOAT_EQ(srgbEncodeFunction(0.003f), 12.92f * 0.003f);
    EXPECT_FLOAT_EQ(srgbEncodeFunction(0.0031306685f), 12.92f * 0.0031306685f);
    EXPECT_FLOAT_EQ(srgbEncodeFunction(0.0031308f), 1.055f * std::pow(0.0031308f, 0.41666666f) - 0.055f);
    EXPECT_FLOAT_EQ(srgbDecodeFunction(0.04f), 0.04f * 0.07739938f);
    EXPECT_FLOAT_EQ(srgbDecodeFunction(0.040448237f), 0.040448237f * 0.07739938f);
    EXPECT_FLOAT_EQ(srgbDecodeFunction(0.04045f), std::pow(0.04045f * 0.94786733f + 0.052132703f, 2.4f));
    EXPECT_NEAR(srgbEncodeFunction(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(srgbDecodeFunction(1.0f), 1.0f, 1e-6f);
    // CIELAB f: the cube-root branch starts at the threshold itself.
    EXPECT_FLOAT_EQ(labForwardFunction(0.008856452f), std::cbrt(0.008856452f));
    EXPECT_FLOAT_EQ(labForwardFunction(0.008f), 0.008f * 7.787037f + 0.13793103f);
    // The inverse switches at 0.20689656, the cube root of 0.008856452, and the cube branch
    // includes that point.
    EXPECT_FLOAT_EQ(labInverseFunction(0.20689656f), 0.20689656f * 0.20689656f * 0.20689656f);
    EXPECT_FLOAT_EQ(labInverseFunction(0.2f), (0.2f - 0.13793103f) * 0.12841855f);

    // This value comes from the knee: the exact curve gives 0.6921 at 0.85, and a line from there
    // to 1 at 1 gives 0.6921 + 0.3079 / 3 = 0.7947 at 0.9. The exact function would give 0.7874.
    EXPECT_NEAR(srgbToLinear(0.9f), 0.7947f, 2e-4f);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.2140f, 2e-4f);
    EXPECT_NEAR(linearToSrgb(0.003f), 12.92f * 0.003f, 1e-6f);
    EXPECT_NEAR(srgbToLinear(0.04f), 0.04f * 0.07739938f, 1e-6f);
    // Past 1 the line continues without clamping.
    EXPECT_GT(linearToSrgb(1.5f), 1.0f);
}

// Forward then inverse within 1e-4, on values below the curves' knees.
TEST(ColorConversions, RoundTrips) {
    struct Pair {
        const char* name;
        Fn forward, inverse;
    };
    const Pair pairs[] = {
        {"yuv", rgbToYuv, yuvToRgb},
        {"ycbcr", rgbToYCbCr, yCbCrToRgb},
        {"jpeg ycbcr", rgbToJpegYCbCr, jpegYCbCrToRgb},
        {"ypbpr", rgbToYPbPr, yPbPrToRgb},
        {"ydbdr", rgbToYDbDr, yDbDrToRgb},
        {"yiq", rgbToYiq, yiqToRgb},
        {"hsv", rgbToHsv, hsvToRgb},
        {"hsl", rgbToHsl, hslToRgb},
        {"hsi", rgbToHsi, hsiToRgb},
        {"xyz", rgbToXyz, xyzToRgb},
        {"lab", rgbToLab, labToRgb},
        {"lab D50", rgbToLabD50, labD50ToRgb},
        {"luv", rgbToLuv, luvToRgb},
        {"lch", rgbToLch, lchToRgb},
        {"cat02", rgbToCat02Lms, cat02LmsToRgb},
        {"tolva lab", tolvaRgbToLab, labToTolvaRgb},
        {"tolva xyz", tolvaRgbToXyz, xyzToTolvaRgb},
    };
    // The grey input has no defined hue, so it checks that the hue spaces still return equal
    // channels when saturation is zero.
    const Triple inputs[] = {
        {0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.6f}, {0.6f, 0.3f, 0.1f}, {0.1f, 0.5f, 0.2f}, {0.45f, 0.15f, 0.35f}};
    for (const Pair& p : pairs)
        for (const Triple& in : inputs) expectNear(run(p.inverse, run(p.forward, in)), in, 1e-4f, p.name);

    // The white of the working space survives a trip through XYZ.
    expectNear(run(xyzToTolvaRgb, run(tolvaRgbToXyz, {1.0f, 1.0f, 1.0f})), {1.0f, 1.0f, 1.0f}, 1e-4f, "tolva white");
    // sRGB to TolvaRGB and back.
    for (const Triple& in : inputs) expectNear(run(tolvaRgbToSrgb, run(srgbToTolvaRgb, in)), in, 1e-4f, "tolva");
    // The Lab value of mid grey comes back as mid grey.
    expectNear(run(labToRgb, run(rgbToLab, {0.5f, 0.5f, 0.5f})), {0.5f, 0.5f, 0.5f}, 1e-5f, "grey");
    // Lab on XYZ with an explicit white equals the D50 step when given D50.
    const Triple xyz{0.3f, 0.25f, 0.2f};
    // Divided by the white, the inputs are about 0.311, 0.25 and 0.242, which lie between the
    // cube-root threshold and the knee, so both routes are compared on the same branch.
    Triple a = run(xyzToLabD50, xyz), b{};
    xyzToLabWithWhite(&b[0], &b[1], &b[2], xyz[0], xyz[1], xyz[2], 0.9642956f, 1.0f, 0.8251046f);
    expectNear(b, a, 1e-4f, "with white");
    Triple back{};
    labToXyzWithWhite(&back[0], &back[1], &back[2], b[0], b[1], b[2], 0.9642956f, 1.0f, 0.8251046f);
    expectNear(back, xyz, 1e-4f, "with white back");
}

TEST(ColorConversions, HueWrapsOnEveryHueSpace) {
    // These are all 330 modulo 360. The -390 needs two turns added, so adding 360 once would not
    // be enough.
    for (float h : {-30.0f, 330.0f, 690.0f, -390.0f}) {
        expectNear(run(hsvToRgb, {h, 0.5f, 0.8f}), run(hsvToRgb, {330.0f, 0.5f, 0.8f}), 1e-4f, "hsv");
        expectNear(run(hslToRgb, {h, 0.5f, 0.4f}), run(hslToRgb, {330.0f, 0.5f, 0.4f}), 1e-4f, "hsl");
        expectNear(run(hsiToRgb, {h, 0.5f, 0.4f}), run(hsiToRgb, {330.0f, 0.5f, 0.4f}), 1e-4f, "hsi");
    }
}

TEST(ColorSpaceId, NamesAndAliases) {
    struct Case {
        const char* name;
        int id;
    };
    // Aliases share an id, case is ignored and 0 means unknown. The last two names begin with a
    // known one, so a prefix match would fail here.
    const Case cases[] = {{"rgb", 1},     {"", 1},          {"RGB", 1},
                          {"yuv", 2},     {"YCbCr", 3},     {"jpegycbcr", 4},
                          {"ypbpr", 5},   {"ydbdr", 6},     {"yiq", 7},
                          {"hsv", 8},     {"HSB", 8},       {"hsl", 9},
                          {"hls", 9},     {"hsi", 10},      {"xyz", 11},
                          {"CIEXYZ", 11}, {"lab", 12},      {"cielab", 12},
                          {"luv", 13},    {"cieluv", 13},   {"lch", 14},
                          {"cielch", 14}, {"cat02lms", 15}, {"CIECAT02LMS", 15},
                          {"foo", 0},     {"rgba", 0},      {"labxxxxxxxxxxxxx", 0}};
    for (const Case& c : cases) EXPECT_EQ(colorSpaceId(c.name), c.id) << c.name;
}

TEST(FindColorConversion, ChainsAndFailures) {
    struct Case {
        const char* text;
        bool found;
        int steps;
        Fn first, second;
    };
    // "a>b" and "b<a" mean the same path, and a lone name is read as the target from rgb. Case,
    // spaces and signs such as - and = are skipped. Two steps usually meet in RGB, but lab to luv
    // meets in XYZ. The name lab selects the D50 functions, and equal ends give zero steps with a
    // null first function.
    const Case cases[] = {
        {"rgb>lab", true, 1, rgbToLabD50, nullptr},  {"lab<rgb", true, 1, rgbToLabD50, nullptr},
        {"lab", true, 1, rgbToLabD50, nullptr},      {" L-a=b > R G B ", true, 1, labD50ToRgb, nullptr},
        {"hsv>yuv", true, 2, hsvToRgb, rgbToYuv},    {"yuv>hsv", true, 2, yuvToRgb, rgbToHsv},
        {"lab>luv", true, 2, labD50ToXyz, xyzToLuv}, {"xyz>lab", true, 1, xyzToLabD50, nullptr},
        {"hsl>hsl", true, 0, nullptr, nullptr},      {"rgb", true, 0, nullptr, nullptr},
        {"foo>rgb", false, 0, nullptr, nullptr},     {"rgb>foo", false, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ColorConversionPath path;
        EXPECT_EQ(findColorConversion(c.text, path), c.found) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(path.steps, c.steps) << c.text;
        EXPECT_EQ(path.first, c.first) << c.text;
        // With fewer than two steps the second pointer is left unchecked, so callers should go by
        // the step count.
        if (c.steps == 2) {
            EXPECT_EQ(path.second, c.second) << c.text;
        }
    }
}

TEST(FindColorConversion, AppliedPathsMatchTheDirectCalls) {
    ColorConversionPath path;
    ASSERT_TRUE(findColorConversion("hsv>yuv", path));
    Triple out{};
    // HSV (228, 1, 1) is RGB (0, 0.2, 1), so the two-step path must agree with rgbToYuv called on
    // that colour.
    applyColorConversion(path, &out[0], &out[1], &out[2], 228.0f, 1.0f, 1.0f);
    expectNear(out, run(rgbToYuv, {0.0f, 0.2f, 1.0f}), 1e-5f, "hsv>yuv");

    // The path still holds two steps from the first lookup. The new lookup must reset it, and zero
    // steps must copy the input exactly.
    ASSERT_TRUE(findColorConversion("rgb<rgb", path));
    applyColorConversion(path, &out[0], &out[1], &out[2], 0.1f, 0.2f, 0.3f);
    expectNear(out, {0.1f, 0.2f, 0.3f}, 0.0f, "copy");
}

}  // namespace
