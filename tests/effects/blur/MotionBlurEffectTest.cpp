// The straight-line smear: its radius, the row blur and the rotated frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/Resize.h"
#include "effects/EffectRun.h"
#include "effects/blur/MotionBlurEffect.h"

namespace vusk {
namespace {

using namespace test;

// A run in which the picture's shorter side is pictureSide, so that the
// radius is int(Distance * pictureSide / 1080) whatever the input's size.
std::shared_ptr<RgbImage> runBlur(MotionBlurEffect& effect, std::shared_ptr<const RgbImage> in,
                                  int pictureSide = 1080) {
    // The rectangle is copied before the next line moves from in, because the order in which a
    // call's arguments are evaluated is not fixed. With the default side of 1080 the factor is 1,
    // so a whole Distance is the radius in pixels.
    const _Rect<int> rect = in->rect();
    EffectCallContext ctx = callOn(std::move(in), rect, fakeSourceImage(pictureSide, pictureSide + 1));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

void setBlur(MotionBlurEffect& effect, float amount, float distance, float angle) {
    setSlider(effect, "Amount", amount);
    setSlider(effect, "Distance", distance);
    setSlider(effect, "Angle", angle);
}

// Averages the half-open range [x0, x1), which must not be empty because its length is the
// divisor. The sums run in double so that the reference's own rounding stays well below the
// tolerances it is compared with.
PixelRGB<float> meanOfRow(const RgbImage& image, int y, int x0, int x1) {
    double r = 0, g = 0, b = 0;
    for (int x = x0; x < x1; ++x) r += image.at(x, y).r, g += image.at(x, y).g, b += image.at(x, y).b;
    const double n = x1 - x0;
    return {float(r / n), float(g / n), float(b / n)};
}

// Compares with ==, not a tolerance. The size check comes first because the loop indexes both
// pictures by the area of a. A failed ASSERT returns from this helper only, so the calling test
// carries on.
void expectSame(const RgbImage& a, const RgbImage& b) {
    ASSERT_EQ(a.size(), b.size());
    for (unsigned long long i = 0; i < a.area(); ++i) ASSERT_EQ(a.data()[i], b.data()[i]) << i;
}

TEST(MotionBlurEffect, RadiusFollowsTheShorterSidePer1080Pixels) {
    struct Case {
        int distance, side;
        float sigma;
        int radius;
    };
    // The product is truncated, not rounded: 30 * 3000 / 1080 = 83.3 gives 83, 1 * 1000 / 1080 =
    // 0.93 gives 0, and a sigma of 0.25 turns 30 into 7.5 and then 7.
    const Case cases[] = {{30, 1080, 1, 30}, {30, 540, 1, 15},     {30, 3000, 1, 83},
                          {1, 1000, 1, 0},   {30, 1080, 0.25f, 7}, {0, 4000, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(motionBlurRadius(c.distance, c.side, c.sigma), c.radius) << c.distance << " " << c.side;
}

TEST(MotionBlurEffect, NoRadiusOrNoAmountCopiesBitForBit) {
    struct Case {
        float amount, distance;
        int side;
    };
    // The three ways to no blur: a Distance whose radius truncates to 0, an Amount of 0 with a
    // radius of 100, and a Distance of 0. At 45 degrees a trip through the rotated frame would
    // resample the pixels, so exact equality also shows that the frame is skipped.
    for (const Case& c : {Case{100, 1, 1000}, Case{0, 100, 1080}, Case{100, 0, 1080}}) {
        MotionBlurEffect effect;
        setBlur(effect, c.amount, c.distance, 45);
        const auto in = makeRandomImage(9, 6, 4);
        expectSame(*runBlur(effect, in, c.side), *in);
    }
}

TEST(MotionBlurEffect, HorizontalBlurTakesClippedWindowMeans) {
    struct Case {
        int width, radius;
    };
    // At the row's ends the window shrinks and so does its divisor: with radius 3, column 0 is the
    // mean of columns 0 to 3, four pixels and not seven. In the 3-wide picture a radius of 5
    // covers the whole row from every column, so each pixel becomes the row's mean.
    for (const Case& c : {Case{20, 3}, Case{9, 1}, Case{3, 5}}) {
        SCOPED_TRACE(testing::Message() << c.width << " L " << c.radius);
        const auto in = makeRandomImage(c.width, 3, 6);
        MotionBlurEffect effect;
        setBlur(effect, 100, static_cast<float>(c.radius), 0);
        const auto out = runBlur(effect, in);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x)
                expectPixelNear(out->at(x, y),
                                meanOfRow(*in, y, std::max(0, x - c.radius), std::min(c.width, x + c.radius + 1)),
                                1e-6f);
    }
}

TEST(MotionBlurEffect, ZeroAndOneEightyDegreesAgree) {
    const auto in = makeRandomImage(15, 7, 12);
    MotionBlurEffect a, b, c;
    setBlur(a, 70, 4, 0);
    setBlur(b, 70, 4, 180);
    expectSame(*runBlur(a, in), *runBlur(b, in));
    // 179.9 is taken as 179 and goes through the rotated frame.
    setBlur(a, 70, 4, 179.9f);
    setBlur(c, 70, 4, 179);
    const auto tilted = runBlur(a, in);
    expectSame(*tilted, *runBlur(c, in));
    const auto flat = runBlur(b, in);
    // Without this check the equality above would also hold if 179.9 and 179 were both treated as
    // 180. The flat result at 180 degrees has to differ from the tilted one.
    EXPECT_NE(std::vector(tilted->data(), tilted->data() + in->area()),
              std::vector(flat->data(), flat->data() + in->area()));
}

TEST(MotionBlurEffect, NinetyDegreesBlursTheColumns) {
    // Bands two pixels wide, repeating every four. With radius 4 the window holds nine rows, two
    // full periods and one row more, so a blur down the columns gives 4.1 / 9 = 0.456 or 4.9 / 9 =
    // 0.544, both within 0.1 of one half. The vertical stripes are constant along that direction
    // and must come through unchanged.
    const auto horizontal = makeImage(16, 16, [](int, int y) { return PixelRGB<float>((y / 2) % 2 ? 0.9f : 0.1f); });
    const auto vertical = makeImage(16, 16, [](int x, int) { return PixelRGB<float>((x / 2) % 2 ? 0.9f : 0.1f); });
    MotionBlurEffect effect;
    setBlur(effect, 100, 4, 90);
    const auto smeared = runBlur(effect, horizontal);
    const auto kept = runBlur(effect, vertical);
    // Rows 4 to 11 are those whose window of 4 each way stays inside the 16 rows. The outer two
    // columns on each side are left out of the comparison.
    for (int y = 4; y < 12; ++y)
        for (int x = 2; x < 14; ++x) {
            EXPECT_NEAR(smeared->at(x, y).g, 0.5f, 0.1f) << x << "," << y;
            EXPECT_NEAR(kept->at(x, y).g, vertical->at(x, y).g, 1e-4f) << x << "," << y;
        }
}

// At an angle the unblurred share of the mix is not the raw input but the input resampled into the
// frame and back, so both shares carry the same interpolation softness. The test rebuilds that
// base and expects Amount 50 to lie midway between it and the full blur.
TEST(MotionBlurEffect, HalfAmountAtAnAngleMixesTheTwiceWarpedInput) {
    const int w = 14, h = 10, L = 3;
    const auto in = makeRandomImage(w, h, 21);
    MotionBlurEffect half, full;
    setBlur(half, 50, L, 45);
    setBlur(full, 100, L, 45);
    const auto mixed = runBlur(half, in);
    const auto blurred = runBlur(full, in);

    // The input through the same frame and back, without blur.
    const float s = std::sin(45 * 0.017453292f), c = std::cos(45 * 0.017453292f);
    // These extremes hold for angles from 0 to 90 degrees. At 45 degrees the 14 x 10 picture spans
    // x from about -7.07 to 9.90 and y from 0 to 16.97, so the frame is int(16.97) = 16 pixels
    // each way and the picture is shifted right by 7.
    const float minX = -h * s, maxX = w * c, minY = 0, maxY = w * s + h * c;
    const int w2 = int(maxX - minX), h2 = int(maxY - minY);
    std::vector<PixelRGB<float>> edged(in->data(), in->data() + in->area()), frame(w2 * h2), base(in->area());
    // The edge pixels are averaged before the first warp, as in the full road below. It works in
    // place, hence the copy: in is still needed as the effect's input.
    averageEdgePixels(edged.data(), w, h, L);
    ASSERT_TRUE(warpAffineIpp(edged.data(), {w, h}, frame.data(), {w2, h2}, -45, int(-minX), int(-minY), true));
    ASSERT_TRUE(warpAffineIpp(frame.data(), {w2, h2}, base.data(), {w, h}, 45, int(minX * c + minY * s),
                              int(minY * c - minX * s), true));
    for (unsigned long long i = 0; i < in->area(); ++i) {
        const PixelRGB<float> b = base[i], o = blurred->data()[i];
        expectPixelNear(mixed->data()[i], {(o.r + b.r) / 2, (o.g + b.g) / 2, (o.b + b.b) / 2}, 1e-5f);
    }
}

// The rotated road with the three channels together, each step on whole
// pictures: the frame, the base of the mix warped back from it, the frame's
// rows blurred into a second frame, and that warped back and mixed.
std::vector<PixelRGB<float>> threeChannelRoad(const RgbImage& in, int L, int theta, float a) {
    const int w = in.width(), h = in.height();
    const float s = std::sin(theta * 0.017453292f), c = std::cos(theta * 0.017453292f);
    // The corners (0, 0), (w, 0), (w, h) and (0, h), turned by the same map as the warp at -theta:
    // x cos - y sin and x sin + y cos. Taking the extremes of all four also covers angles past 90,
    // where the cosine is negative: 25 x 25 at 135 degrees spans x from -35.4 to 0.
    const float xs[] = {0.0f, w * c, w * c - h * s, -h * s}, ys[] = {0.0f, w * s, w * s + h * c, h * c};
    const float minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const float minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    // Truncation can drop a fraction of a pixel, and the floor of 1 keeps the frame from being
    // empty. For 80 x 9 at 60 degrees the extents 47.8 and 73.8 give a frame of 47 x 73.
    const int w2 = std::max(1, int(maxX - minX)), h2 = std::max(1, int(maxY - minY));
    // The frame's top left corner turned back by theta, which is the shift the return warp needs.
    // Both return warps use the same pair, so that base and blurred picture line up pixel for
    // pixel.
    const int xB = int(minX * c + minY * s), yB = int(minY * c - minX * s);
    std::vector<PixelRGB<float>> edged(in.data(), in.data() + in.area()), frame(std::size_t(w2) * h2),
        blurred(frame.size()), base(in.area()), out(in.area());
    averageEdgePixels(edged.data(), w, h, L);
    EXPECT_TRUE(warpAffineIpp(edged.data(), {w, h}, frame.data(), {w2, h2}, -theta, int(-minX), int(-minY), true));
    EXPECT_TRUE(warpAffineIpp(frame.data(), {w2, h2}, base.data(), {w, h}, theta, xB, yB, true));
    boxBlurRows(frame.data(), blurred.data(), w2, h2, L);
    EXPECT_TRUE(warpAffineIpp(blurred.data(), {w2, h2}, out.data(), {w, h}, theta, xB, yB, true));
    // Full weight skips the mix, since (o - b) * 1 + b need not round back to o and the results
    // are compared exactly.
    if (a < 1.0f)
        for (std::size_t i = 0; i < out.size(); ++i) {
            const PixelRGB<float> o = out[i], b = base[i];
            // The form of this expression matters: o * a + b * (1 - a) is equal on paper but
            // rounds differently, which would break the exact comparison.
            out[i] = {(o.r - b.r) * a + b.r, (o.g - b.g) * a + b.g, (o.b - b.b) * a + b.b};
        }
    return out;
}

TEST(MotionBlurEffect, TheRotatedRoadChannelByChannelGivesTheBitsOfTheThreeTogether) {
    // The effect warps and blurs one channel at a time, in place or not.
    // Amounts whose hundredth is exact in binary, so the mix's weight is the
    // effect's own.
    struct Case {
        int width, height, radius, angle;
        float amount;
    };
    const Case cases[] = {{40, 30, 4, 90, 50},  {37, 53, 6, 45, 100}, {61, 20, 3, 1, 25},
                          {25, 25, 9, 135, 75}, {3, 40, 2, 179, 50},  {80, 9, 5, 60, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.angle);
        // Values reach past 0 and 1, so a clamp on only one of the two roads would show as a
        // difference.
        const auto in = makeRandomImage(c.width, c.height, 8, -0.1f, 1.1f);
        const auto want = threeChannelRoad(*in, c.radius, c.angle, c.amount / 100.0f);
        MotionBlurEffect effect;
        setBlur(effect, c.amount, static_cast<float>(c.radius), static_cast<float>(c.angle));
        const auto got = runBlur(effect, in);
        auto inPlace = std::make_shared<RgbImage>(*in);
        // The same picture is passed as input and output, so a step that read pixels already
        // overwritten would change the result. The expected values come from in, which this run
        // does not write to.
        EffectCallContext ctx(inPlace, inPlace, nullptr, in->rect(), fakeSourceImage(1080, 1081), nullptr);
        ASSERT_TRUE(effect.processImage(ctx));
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got->data()[i], want[i]) << i;
            ASSERT_EQ(inPlace->data()[i], want[i]) << i << ", in place";
        }
    }
}

TEST(MotionBlurEffect, ARegionAtQuarterScaleTakesTheWholePicturesSide) {
    const auto in = makeRandomImage(24, 10, 30);
    MotionBlurEffect effect;
    setBlur(effect, 100, 30, 0);
    // The region (100, 100, 96, 40) of a 1080 x 2160 picture at a quarter of its size: L = int(30 * 0.25) = 7.
    EffectCallContext ctx = callOn(in, {100, 100, 96, 40}, fakeSourceImage(1080, 2160));
    ASSERT_TRUE(effect.processImage(ctx));
    for (int y = 0; y < 10; ++y) {
        // With radius 7, column 0 averages columns 0 to 7 and column 23 averages 16 to 23. Had the
        // side been the input's own 10 rows, int(30 * 10 / 1080) = 0 would leave the picture
        // unblurred.
        expectPixelNear(ctx.outImage->at(0, y), meanOfRow(*in, y, 0, 8), 1e-6f);
        expectPixelNear(ctx.outImage->at(23, y), meanOfRow(*in, y, 16, 24), 1e-6f);
    }
}

TEST(MotionBlurEffect, AConstantImageStaysConstantAtEveryAngle) {
    const auto in = makeImage(23, 17, PixelRGB<float>(0.3f, 0.6f, 0.9f));
    // Includes the unrotated ends 0 and 180, the smallest tilts beside them, and both sides of 90,
    // where the cosine changes sign. Blank frame pixels leaking in from outside the picture would
    // pull the constant down, most likely near the borders.
    for (float angle : {0.0f, 1.0f, 30.0f, 45.0f, 89.0f, 90.0f, 91.0f, 135.0f, 179.0f, 180.0f}) {
        MotionBlurEffect effect;
        setBlur(effect, 100, 6, angle);
        const auto out = runBlur(effect, in);
        for (unsigned long long i = 0; i < in->area(); ++i) expectPixelNear(out->data()[i], in->data()[0], 1e-5f);
    }
}

TEST(MotionBlurEffect, WithoutASourceTheInputIsTheWholePicture) {
    // A 22-pixel short side: L = int(100 * 22 / 1080) = 2.
    const auto in = makeRandomImage(30, 22, 40);
    for (float angle : {0.0f, 60.0f}) {
        MotionBlurEffect effect;
        setBlur(effect, 80, 100, angle);
        EffectCallContext whole = callOn(in, in->rect(), fakeSourceImage(30, 22));
        ASSERT_TRUE(effect.processImage(whole));
        for (const _Rect<int>& rect : {_Rect<int>{0, 0, 0, 0}, _Rect<int>{0, 0, 30, 22}}) {
            EffectCallContext bare = callOn(in, rect, nullptr);
            ASSERT_TRUE(effect.processImage(bare));
            expectSame(*bare.outImage, *whole.outImage);
        }
        // Guards the comparisons above, which would also hold if no run blurred anything.
        EXPECT_GT(std::fabs(whole.outImage->at(15, 11).g - in->at(15, 11).g), 0.0f);
    }
}

TEST(MotionBlurEffect, TinyImagesKeepTheirSize) {
    for (auto [w, h] : {std::pair{1, 1}, {1, 4}, {5, 1}, {2, 3}})
        for (float angle : {0.0f, 45.0f, 90.0f}) {
            const auto in = makeImage(w, h, PixelRGB<float>(0.4f));
            MotionBlurEffect effect;
            // Against a side of 4000 the radius is int(100 * 4000 / 1080) = 370, far beyond each
            // of these pictures, so every window has to be clipped.
            setBlur(effect, 100, 100, angle);
            EffectCallContext ctx = callOn(in, in->rect(), fakeSourceImage(4000, 4000));
            ASSERT_TRUE(effect.processImage(ctx));
            for (unsigned long long i = 0; i < in->area(); ++i)
                EXPECT_NEAR(ctx.outImage->data()[i].g, 0.4f, 1e-5f) << w << "x" << h << " at " << angle;
        }
}

TEST(AffineWarp, ThePlaneWarpIsEachChannelOfThePixelWarp) {
    struct Case {
        float angle;
        int dx, dy;
        _Size<int> dstSize;
        bool border;
    };
    const Case cases[] = {{-90, 0, 28, {23, 29}, true},
                          {37, 12, -3, {40, 35}, true},
                          {-45, 5, 20, {35, 40}, false},
                          {1, -2, 1, {30, 24}, true},
                          {179, 29, 23, {31, 25}, true}};
    const auto in = makeRandomImage(29, 23, 5, -0.2f, 1.2f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const std::size_t n = std::size_t(c.dstSize.width) * c.dstSize.height;
        std::vector<PixelRGB<float>> whole(n);
        ASSERT_TRUE(warpAffineIpp(in->data(), in->size(), whole.data(), c.dstSize, c.angle, c.dx, c.dy, c.border));
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<float> plane(in->area()), warped(n);
            // Reads the channel by index from the address of r, which relies on r, g and b lying
            // next to each other as floats in that order.
            for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = (&in->data()[i].r)[channel];
            ASSERT_TRUE(
                warpAffinePlane(plane.data(), in->size(), warped.data(), c.dstSize, c.angle, c.dx, c.dy, c.border));
            // Exact equality is needed here because the channel-by-channel test of the effect
            // compares bits too.
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(warped[i], (&whole[i].r)[channel]) << channel << ", " << i;
        }
    }
}

TEST(AffineWarp, FollowsTheForwardMapOfRotationAndShift) {
    // Source (1, 0) lands at (x cos p + y sin p + dx, -x sin p + y cos p + dy).
    struct Case {
        float angle;
        int dx, dy;
        _Size<int> dstSize;
        int wantX, wantY;
    };
    // By the map above, 90 degrees with shift (0, 3) sends (1, 0) to (0, -1 + 3) = (0, 2), and -90
    // with shift (2, 0) sends it to (2, 1). As y grows downwards, a positive angle turns the
    // picture anticlockwise on screen.
    const Case cases[] = {{0, 2, 1, {5, 3}, 3, 1}, {90, 0, 3, {3, 4}, 0, 2}, {-90, 2, 0, {3, 4}, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        std::vector<PixelRGB<float>> src(4 * 3, PixelRGB<float>(0.0f)), dst(c.dstSize.width * c.dstSize.height);
        src[1] = PixelRGB<float>(1.0f);
        ASSERT_TRUE(warpAffineIpp(src.data(), {4, 3}, dst.data(), c.dstSize, c.angle, c.dx, c.dy, false));
        for (int y = 0; y < c.dstSize.height; ++y)
            for (int x = 0; x < c.dstSize.width; ++x)
                EXPECT_NEAR(dst[y * c.dstSize.width + x].g, x == c.wantX && y == c.wantY ? 1.0f : 0.0f, 1e-5f)
                    << x << "," << y;
    }
}

}  // namespace
}  // namespace vusk
