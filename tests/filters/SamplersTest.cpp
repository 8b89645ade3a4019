/*
 * Checks the point samplers and the normalised samplers, HSV conversion and pixel blending against
 * values worked out by hand or taken straight from the source pixels. The scalar cases read a
 * small plane whose pixel values spell out their own coordinates, so a wrong row or column shows
 * in the number itself; the colour cases use images filled from fixed seeds. Exact comparison is
 * used where a sample must land on one pixel or a fixed value, and a tolerance where weights are
 * multiplied out. Most of the effort goes into positions on, near and beyond the border, including
 * NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/FilterTestImage.h"
#include "filters/NormalisedSamplers.h"
#include "filters/PointSamplers.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// Stands for an undefined coordinate; it compares false with everything, so a clamp written with
// ordinary comparisons depends on their order to turn it into a valid index.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 4 x 3 plane whose pixel (x, y) is 10 y + x.
struct Plane {
    // Row-major with no padding: pixel (3, 2) sits at 2 * 4 + 3 = 11 and holds 23.
    float p[12];
    Plane() {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) p[y * 4 + x] = 10.0f * y + x;
    }
    float at(int x, int y) const { return p[y * 4 + x]; }
};

}  // namespace

TEST(PointSamplersTest, BilinearClampsPositionsIntoTheImage) {
    const Plane img;
    // Here whole numbers are pixel centres, so (3, 2) is the last pixel itself. The bicubic
    // sampler below counts differently, with centres at x + 0.5.
    EXPECT_EQ(sampleBilinear(img.p, 4, 3, 3.0f, 2.0f), img.at(3, 2));
    // Each axis is clamped on its own: x = 9 becomes 3 and y = -3 becomes 0. NaN goes to 0 and an
    // infinity to the edge on its side.
    EXPECT_EQ(sampleBilinear(img.p, 4, 3, 9.0f, -3.0f), img.at(3, 0));
    EXPECT_EQ(sampleBilinear(img.p, 4, 3, kNaN, kNaN), img.at(0, 0));
    EXPECT_EQ(sampleBilinear(img.p, 4, 3, -std::numeric_limits<float>::infinity(), 1e30f), img.at(0, 2));

    const float pair[2] = {0.0f, 2.0f};
    EXPECT_FLOAT_EQ(sampleBilinear(pair, 2, 1, 0.5f, 0.0f), 1.0f);
    // The plane is linear, so interpolation reproduces its formula: 10 * 0.5 + 1.25 = 6.25.
    EXPECT_FLOAT_EQ(sampleBilinear(img.p, 4, 3, 1.25f, 0.5f), 6.25f);
}

TEST(PointSamplersTest, RgbResultCarriesTheWeightSum) {
    FilterImage<PixelRGB<float>> img(3, 2);
    img.randomize(32);
    const PixelARGB<float> v = sampleBilinear(img.data(), 3, 2, 1.3f, 0.6f);
    // The alpha lane of the result carries the sum of the four weights, which is 1 up to rounding
    // because the position lies inside the image.
    EXPECT_NEAR(v.a, 1.0f, 1e-6f);
    // Position (1.3, 0.6) falls in the cell whose top left pixel is (1, 0), leaving these
    // fractions.
    const float fx = 0.3f, fy = 0.6f;
    auto expect = [&](int c) {
        return (1 - fx) * (1 - fy) * img.at(1, 0, c) + fx * (1 - fy) * img.at(2, 0, c) +
               (1 - fx) * fy * img.at(1, 1, c) + fx * fy * img.at(2, 1, c);
    };
    EXPECT_NEAR(v.r, expect(0), 1e-5f);
    EXPECT_NEAR(v.g, expect(1), 1e-5f);
    EXPECT_NEAR(v.b, expect(2), 1e-5f);

    FilterImage<PixelRGBA<float>> four(3, 2);
    four.randomize(33);
    // (2, 1) is the last pixel, index 1 * 3 + 2 = 5. Its right and lower neighbours would lie
    // outside the image, and the result must still be that pixel exactly.
    const PixelRGBA<float> q = sampleBilinear(four.data(), 3, 2, 2.0f, 1.0f);
    EXPECT_EQ(q, four.data()[5]);
}

// The weight falls linearly from 1 at the outermost pixel centre to 0 one pixel beyond it, per
// axis. The returned value is the clamped sample and is not scaled by the weight: at x = -0.25 the
// weight is 0.75 but the value is the whole pixel (0, 1).
TEST(PointSamplersTest, WeightedSamplerEdgeBand) {
    const Plane img;  // width 4, height 3
    struct Case {
        float x, y, weight, value;
    };
    const Case cases[] = {
        {-0.25f, 1.0f, 0.75f, img.at(0, 1)},  // a quarter pixel before the first centre
        {3.5f, 1.0f, 0.5f, img.at(3, 1)},     // half a pixel past the last centre
        {-1.5f, 1.0f, 0.0f, img.at(0, 1)},   {4.0f, 1.0f, 0.0f, img.at(3, 1)},
        {1.0f, 1.0f, 1.0f, img.at(1, 1)},    {-0.5f, 2.5f, 0.25f, img.at(0, 2)},  // the two axes multiply
        {kNaN, 1.0f, 0.0f, img.at(0, 1)},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a sampler that left the weight unwritten would
        // fail, even in the cases that expect 0.
        float w = -1.0f;
        const float v = sampleBilinearWeighted(img.p, 4, 3, c.x, c.y, w);
        EXPECT_FLOAT_EQ(w, c.weight) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(v, c.value) << c.x << "," << c.y;
    }
}

TEST(PointSamplersTest, BicubicAtCentresAndNearTheBorder) {
    const Plane img;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(sampleBicubic(img.p, 4, 3, x + 0.5f, y + 0.5f), img.at(x, y));
    // Columns -2 .. 1 clamp to 0, 0, 0, 1 and tx = 0.75.
    EXPECT_FLOAT_EQ(sampleBicubic(img.p, 4, 3, 0.25f, 0.5f), 1.0703125f * img.at(0, 0) - 0.0703125f * img.at(1, 0));

    // Far outside, NaN or huge, every tap is the nearest edge pixel.
    EXPECT_EQ(sampleBicubic(img.p, 4, 3, kNaN, kNaN), img.at(0, 0));
    // The axes clamp separately here too: x goes to the last column, 3, and y to row 0.
    EXPECT_EQ(sampleBicubic(img.p, 4, 3, 1e30f, -1e30f), img.at(3, 0));
    EXPECT_EQ(sampleBicubic(img.p, 4, 3, 40.0f, 1.5f), img.at(3, 1));

    FilterImage<PixelRGB<float>> rgb(4, 3);
    rgb.randomize(43);
    const PixelARGB<float> v = sampleBicubic(rgb.data(), 4, 3, 1.7f, 1.2f);
    // The cubic weights include negative ones, yet they still sum to 1, and alpha carries that
    // sum.
    EXPECT_NEAR(v.a, 1.0f, 1e-6f);
}

TEST(PointSamplersTest, CatmullRomValues) {
    // At the middle the four weights are -1/16, 9/16, 9/16 and -1/16. The second case gives 9/16 -
    // 1/16 = 0.5.
    EXPECT_FLOAT_EQ(catmullRom(0, 1, 2, 3, 0.5f), 1.5f);
    EXPECT_FLOAT_EQ(catmullRom(0, 0, 1, 1, 0.5f), 0.5f);
    // The curve runs through the two inner points, so t = 0 and t = 1 return them exactly whatever
    // the outer points are.
    EXPECT_EQ(catmullRom(4, 5, 7, 2, 0.0f), 5.0f);
    EXPECT_EQ(catmullRom(4, 5, 7, 2, 1.0f), 7.0f);
    // The constructor takes alpha first. Each lane is an independent curve: alpha is constant, red
    // and green repeat the first two scalar cases, and blue repeats the uneven one.
    const PixelARGB<float> lanes = catmullRom(PixelARGB<float>(1, 0, 0, 4), PixelARGB<float>(1, 1, 0, 5),
                                              PixelARGB<float>(1, 2, 1, 7), PixelARGB<float>(1, 3, 1, 2), 0.5f);
    EXPECT_EQ(lanes.a, 1.0f);
    EXPECT_FLOAT_EQ(lanes.r, 1.5f);
    EXPECT_FLOAT_EQ(lanes.g, 0.5f);
    EXPECT_FLOAT_EQ(lanes.b, catmullRom(4, 5, 7, 2, 0.5f));
}

TEST(NormalisedSamplersTest, UnitSamplerMapsOneOntoTheLastPixel) {
    FilterImage<PixelRGB<float>> img(5, 4);
    img.randomize(54);
    const PixelRGB<float>* p = img.data();
    // A unit coordinate is scaled by size - 1, so (1, 1) maps to (4, 3), index 3 * 5 + 4 = 19.
    EXPECT_EQ(sampleBilinearUnit(1.0f, 1.0f, 5, 4, p), p[19]);
    EXPECT_EQ(sampleBilinearUnit(0.0f, 0.0f, 5, 4, p), p[0]);
    // Outside 0..1 this sampler returns black instead of clamping, however small the overshoot,
    // and NaN on one axis is enough.
    EXPECT_EQ(sampleBilinearUnit(1.0001f, 0.5f, 5, 4, p), PixelRGB<float>(0, 0, 0));
    EXPECT_EQ(sampleBilinearUnit(0.5f, -0.001f, 5, 4, p), PixelRGB<float>(0, 0, 0));
    EXPECT_EQ(sampleBilinearUnit(kNaN, 0.5f, 5, 4, p), PixelRGB<float>(0, 0, 0));
    const PixelRGB<float> mid = sampleBilinearUnit(0.5f, 0.0f, 5, 4, p);  // X = 2 exactly
    EXPECT_EQ(mid, p[2]);
}

TEST(NormalisedSamplersTest, ClampedSamplerKeepsTheLastCellAndExtrapolates) {
    FilterImage<PixelRGB<float>> img(5, 4);
    img.randomize(55);
    const PixelRGB<float>* p = img.data();
    // The last argument is a margin taken off the size before scaling, X = u * (5 - 1) = 4. The
    // cell is held at columns 3 and 4, so the fraction becomes 1 and selects pixel 4.
    const PixelRGB<float> last = sampleBilinearClamped(1.0f, 1.0f, 5, 4, p, 1);
    EXPECT_NEAR(last.r, p[19].r, 1e-6f);
    EXPECT_NEAR(last.b, p[19].b, 1e-6f);

    // Margin 0 at u = 1: the x fraction is 2 in the last cell.
    const PixelRGB<float> far = sampleBilinearClamped(1.0f, 0.0f, 5, 4, p, 0);
    // With fraction 2 the blend p3 + 2 * (p4 - p3) overshoots the last pixel, giving 2 * p4 - p3.
    EXPECT_NEAR(far.r, 2 * p[4].r - p[3].r, 1e-5f);
    EXPECT_NEAR(far.g, 2 * p[4].g - p[3].g, 1e-5f);

    FilterImage<PixelARGB<float>> four(5, 4);
    four.randomize(56);
    // Leaving the margin out also lands on the last pixel, as margin 1 does.
    const PixelARGB<float> q = sampleBilinearClamped(1.0f, 1.0f, 5, 4, four.data());
    EXPECT_NEAR(q.a, four.data()[19].a, 1e-6f);
    EXPECT_NEAR(q.b, four.data()[19].b, 1e-6f);
}

TEST(NormalisedSamplersTest, ClampedSamplerStaysInsideTinyImagesAndBeforeTheStart) {
    // A one-pixel-wide image has no second column: every read is that column.
    FilterImage<PixelRGB<float>> thin(1, 3);
    thin.randomize(13);
    const PixelRGB<float> v = sampleBilinearClamped(0.7f, 0.0f, 1, 3, thin.data(), 0);
    EXPECT_NEAR(v.r, thin.data()[0].r, 1e-6f);

    // Before the start the first cell extrapolates backwards.
    const float row[3] = {1.0f, 2.0f, 4.0f};
    FilterImage<PixelRGB<float>> line(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) line.at(x, y, 0) = line.at(x, y, 1) = line.at(x, y, 2) = row[x];
    const PixelRGB<float> before = sampleBilinearClamped(-1.0f, 0.0f, 3, 2, line.data(), 1);  // X = -2
    // Cell 0 with fraction -2 gives 1 - 2 * (2 - 1) = -1, so results can leave the range of the
    // source.
    EXPECT_FLOAT_EQ(before.r, 1.0f - 2.0f * (2.0f - 1.0f));
}

TEST(NormalisedSamplersTest, HsvOfPrimariesAndGrey) {
    struct Case {
        PixelRGB<float> rgb, hsv;
    };
    // Hue is a fraction of a full turn. In the last case the maximum is 0.8 and the spread 0.6, so
    // the hue is (0.2 - 0.4) / 0.6 / 6 = -1/18, which wraps to 1 - 1/18; saturation is 0.6 / 0.8 =
    // 0.75.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {1.0f / 3, 1, 1}},
        {{0, 0, 1}, {2.0f / 3, 1, 1}},
        {{1, 1, 0}, {1.0f / 6, 1, 1}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0.8f, 0.2f, 0.4f}, {1 - 1.0f / 18, 0.75f, 0.8f}},
    };
    for (const Case& c : cases) {
        PixelRGB<float> px = c.rgb;
        const PixelRGB<float> hsv = rgbToHsvUnit(px);
        EXPECT_NEAR(hsv.r, c.hsv.r, 1e-6f) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_NEAR(hsv.g, c.hsv.g, 1e-6f);
        EXPECT_NEAR(hsv.b, c.hsv.b, 1e-6f);
        // The conversion also overwrites its argument, so the caller's pixel and the returned one
        // must agree.
        EXPECT_EQ(px, hsv);
    }
}

TEST(NormalisedSamplersTest, BlendModes) {
    const PixelRGB<float> base(0.25f, 0.5f, 0.75f);
    struct Case {
        int mode;
        float s;
        PixelRGB<float> full;
    };
    // Reference soft light formula. For b = 0.25 and s = 0.8 the upper branch gives 0.1 + 0.5 *
    // 0.6 = 0.4.
    auto soft = [](float b, float s) {
        return s >= 0.5f ? 2 * b * (1 - s) + std::sqrt(b) * (2 * s - 1) : 2 * b * s + (1 - 2 * s) * b * b;
    };
    const Case cases[] = {
        {5, 0.5f, {0.625f, 0.75f, 0.875f}},                                   // screen
        {2, 0.5f, {0.125f, 0.25f, 0.375f}},                                   // multiply
        {3, 0.5f, {0.25f, 0.5f, 0.75f}},                                      // overlay with grey
        {1, 0.8f, {soft(0.25f, 0.8f), soft(0.5f, 0.8f), soft(0.75f, 0.8f)}},  // soft light
    };
    for (const Case& c : cases) {
        // Not const, because the call replaces it with the blend at full strength, while the
        // return value is that blend mixed with the base by the opacity.
        PixelRGB<float> blend(c.s);
        const PixelRGB<float> out = blendPixels(base, blend, 0.5f, c.mode);
        EXPECT_NEAR(blend.r, c.full.r, 1e-6f) << "mode " << c.mode;
        EXPECT_NEAR(blend.b, c.full.b, 1e-6f) << "mode " << c.mode;
        // Screen on green: the full blend is 0.75, and halfway from 0.5 that is 0.625.
        EXPECT_NEAR(out.g, (c.full.g - base.g) * 0.5f + base.g, 1e-6f) << "mode " << c.mode;
    }
    PixelRGB<float> blend(1.0f);
    const PixelRGB<float> mixed = blendPixels(base, blend, 0.5f, 0);
    // Mode 0 at opacity 0.5 moves a quarter of the way from 0.25 to 1, giving 0.4375, and leaves
    // the blend pixel as it was.
    EXPECT_FLOAT_EQ(mixed.r, 0.25f + 0.75f * 0.25f);
    EXPECT_EQ(blend, PixelRGB<float>(1.0f));
}
