/*
 * Checks the resizing entry points: how a method is chosen, what each method computes, and how bad
 * input is refused. Expected values come from three sources: kernels written out again here,
 * synthetic images whose samples encode their own position, and OpenCV's area interpolation.
 * Output buffers are mostly prefilled with -1, which valid results here do not contain, so an
 * untouched sample is visible. Messages are part of the contract: the resizer reports on stderr,
 * while the warp and the convolution report on stdout, and each is captured accordingly.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "color/Resampler.h"
#include "color/Resize.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

// Pixel (x, y) of a one-channel buffer holds y * 1000 + x.
std::vector<float> numbered(int w, int h) {
    // Encoding the position in the value lets an expected result name the pixel it came from: 3002
    // is column 2 of row 3. These small whole numbers are exact in a float, so they can be
    // compared without tolerance.
    std::vector<float> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y) * w + x] = static_cast<float>(y * 1000 + x);
    return v;
}

// The Catmull-Rom cubic is 1 at distance 0 and 0 at distances 1 and 2, so a sample that falls on a
// whole pixel returns that pixel unchanged.
float catmullRom(float t) {
    t = std::fabs(t);
    if (t < 1) return 1.5f * t * t * t - 2.5f * t * t + 1;
    if (t < 2) return -0.5f * t * t * t + 2.5f * t * t - 4 * t + 2;
    return 0;
}

float lanczos2(float t) {
    t = std::fabs(t);
    // At distance 0 the formula below would be 0 / 0, which is NaN, so the limit value 1 is
    // returned directly.
    if (t == 0) return 1;
    if (t >= 2) return 0;
    const float pi = 3.14159265358979f;
    return 2 * std::sin(pi * t) * std::sin(pi * t / 2) / (pi * pi * t * t);
}

}  // namespace

TEST(ResizeTest, AutomaticModeChoosesTheMethodFromSizesFormatAndFlag) {
    struct Case {
        _Size<int> src, dst;
        int format;
        bool flag;
        _Rect<int> roi;
        InterpolationType expected;
    };
    // Shrinking picks area averaging, or nearest for format 1, and needs both axes not to grow.
    // The region, when given, stands in for the source size: 500 x 500 to 1000 x 750 is an
    // enlargement and gives Lanczos, while a 1000 x 750 region equals the target and still counts
    // as shrinking. With the flag off each case gives nearest.
    const Case cases[] = {
        {{4000, 3000}, {1000, 750}, 3, true, {}, INTERPOLATION_SUPER},
        {{4000, 3000}, {1000, 750}, 0, true, {}, INTERPOLATION_SUPER},
        {{4000, 3000}, {1000, 750}, 1, true, {}, INTERPOLATION_NEAREST},
        {{4000, 3000}, {1000, 750}, 3, true, {0, 0, 500, 500}, INTERPOLATION_LANCZOS},
        {{4000, 3000}, {1000, 750}, 3, true, {0, 0, 1000, 750}, INTERPOLATION_SUPER},
        {{1000, 750}, {4000, 3000}, 3, true, {}, INTERPOLATION_LANCZOS},
        {{1000, 750}, {4000, 3000}, 1, true, {}, INTERPOLATION_LANCZOS},
        {{4000, 3000}, {1000, 4000}, 3, true, {}, INTERPOLATION_LANCZOS},
        {{4000, 3000}, {1000, 750}, 3, false, {}, INTERPOLATION_NEAREST},
        {{1000, 750}, {4000, 3000}, 3, false, {}, INTERPOLATION_NEAREST},
        {{4000, 3000}, {1000, 4000}, 3, false, {}, INTERPOLATION_NEAREST},
    };
    for (const Case& c : cases) {
        const ResizeChoice choice = chooseResizeMethod(c.src, c.dst, c.format, c.flag, INTERPOLATION_AUTO, c.roi);
        EXPECT_EQ(choice.method, c.expected)
            << c.src << " -> " << c.dst << " format " << c.format << " flag " << c.flag;
        // In automatic mode the flag is used up in choosing the method and is not passed on as
        // antialiasing.
        EXPECT_FALSE(choice.antialiasing);
    }
}

TEST(ResizeTest, ExplicitMethodsTakeTheFlagAsAntialiasing) {
    // Linear, cubic and Lanczos carry the flag through, while nearest and area averaging report
    // false even when it is set. Format 1 does not change an explicit choice. A value that names
    // no method, such as 9, comes back as the automatic type.
    const _Size<int> a{400, 300}, b{100, 75};
    EXPECT_EQ(chooseResizeMethod(a, b, 3, true, INTERPOLATION_LINEAR), (ResizeChoice{INTERPOLATION_LINEAR, true}));
    EXPECT_EQ(chooseResizeMethod(a, b, 3, false, INTERPOLATION_CUBIC), (ResizeChoice{INTERPOLATION_CUBIC, false}));
    EXPECT_EQ(chooseResizeMethod(a, b, 1, true, INTERPOLATION_LANCZOS), (ResizeChoice{INTERPOLATION_LANCZOS, true}));
    EXPECT_EQ(chooseResizeMethod(a, b, 3, true, INTERPOLATION_NEAREST), (ResizeChoice{INTERPOLATION_NEAREST, false}));
    EXPECT_EQ(chooseResizeMethod(a, b, 3, true, INTERPOLATION_SUPER), (ResizeChoice{INTERPOLATION_SUPER, false}));
    EXPECT_EQ(chooseResizeMethod(a, b, 3, true, static_cast<InterpolationType>(9)).method, INTERPOLATION_AUTO);
}

TEST(ResizeTest, CubicAndLanczosWeightsOnAnImpulse) {
    // Doubling an impulse at index 4 samples the kernel at the source positions
    // x / 2 - 0.25 of the outputs x.
    std::vector<float> impulse(8, 0.0f);
    // Index 4 is far enough from both ends that every output it reaches takes its taps from pixels
    // 1 to 7, so the rule for pixels beyond the border cannot affect the nonzero results.
    impulse[4] = 1.0f;
    struct Case {
        InterpolationType type;
        float (*kernel)(float);
    };
    for (const Case c : {Case{INTERPOLATION_CUBIC, catmullRom}, Case{INTERPOLATION_LANCZOS, lanczos2}}) {
        std::vector<float> out(16, -1.0f);
        ASSERT_TRUE(resizeIpp(impulse.data(), {8, 1}, out.data(), {16, 1}, 1, false, c.type));
        for (int x = 0; x < 16; ++x) {
            // Output 8, for example, has its centre at 3.75, which puts the impulse at distance
            // 0.25 and the taps at pixels 2 to 5.
            const float centre = x * 0.5f - 0.25f;
            // The taps of this output are the source pixels within 2 of its centre.
            float sum = 0.0f;
            // The expected weight is divided by the sum of all weights because the Lanczos kernel
            // does not add up to exactly 1 by itself. Without this the comparison would fail for
            // Lanczos.
            for (int k = static_cast<int>(std::ceil(centre - 2)); k <= static_cast<int>(std::floor(centre + 2)); ++k)
                sum += c.kernel(k - centre);
            EXPECT_NEAR(out[x], c.kernel(4 - centre) / sum, 1e-5f) << "type " << c.type << " x " << x;
        }
    }
    // By hand: 1.5 * 0.015625 - 2.5 * 0.0625 + 1 = 0.8671875.
    EXPECT_NEAR(catmullRom(0.25f), 0.8671875f, 1e-7f);  // the kernel the test itself trusts
}

TEST(ResizeTest, AntialiasedShrinkWidensTheKernel) {
    for (ResampleKernel k : {ResampleKernel::Linear, ResampleKernel::CatmullRom, ResampleKernel::Lanczos2}) {
        const auto plain = resampleTaps(300, 100, k, false);
        const auto wide = resampleTaps(300, 100, k, true);
        ASSERT_EQ(wide.size(), 100u);
        // Output 50 sits mid-row, clear of the borders. A reduction by 3 should stretch the kernel
        // about three times, and the test asks for at least twice the taps so that rounding at the
        // kernel's ends does not matter.
        EXPECT_GE(wide[50].size(), plain[50].size() * 2);
        float sum = 0.0f;
        for (const ResampleTap& t : wide[50]) sum += t.weight;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
    // A one-pixel checkerboard reduced by 3: cubic samples land on pixel
    // centres and keep the pattern; its antialiased variant averages to grey.
    const int n = 96;
    // Output x samples source position 3x + 1, a whole pixel. Its parity in the board, (3x + 1 +
    // 3y + 1) % 2, equals (x + y) % 2, which is why the plain reduction shows a full checkerboard
    // again.
    std::vector<float> board(static_cast<std::size_t>(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c)
                board[(static_cast<std::size_t>(y) * n + x) * 3 + c] = static_cast<float>((x + y) % 2);
    std::vector<float> sharp(32 * 32 * 3), smooth(32 * 32 * 3);
    ASSERT_TRUE(resizeIpp(board.data(), {n, n}, sharp.data(), {32, 32}, 3, false, INTERPOLATION_CUBIC));
    ASSERT_TRUE(resizeIpp(board.data(), {n, n}, smooth.data(), {32, 32}, 3, true, INTERPOLATION_CUBIC));
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        // The averaged result is not exactly grey because a widened cubic still weights its taps
        // unevenly, hence the wide tolerance.
        EXPECT_NEAR(smooth[i], 0.5f, 0.12f) << i;
        EXPECT_TRUE(sharp[i] < 0.01f || sharp[i] > 0.99f) << i;
    }
}

TEST(ResizeTest, SuperSamplingAveragesAreas) {
    const std::vector<float> src = numbered(4, 4);
    std::vector<float> out(4);
    ASSERT_TRUE(resizeIpp(src.data(), {4, 4}, out.data(), {2, 2}, 1, false, INTERPOLATION_SUPER));
    // Each output is the mean of a 2 x 2 block: 500.5 for the first and 2502.5 for the last.
    EXPECT_FLOAT_EQ(out[0], (0 + 1 + 1000 + 1001) / 4.0f);
    EXPECT_FLOAT_EQ(out[3], (2002 + 2003 + 3002 + 3003) / 4.0f);

    // Enlarging cannot be area-averaged: said so, then the nearest fallback fills dst.
    std::vector<float> big(64, -1.0f);
    bool ok = false;
    const std::string err = test::captureStderr([&] {
        ok = resizeIpp(src.data(), {4, 4}, big.data(), {8, 8}, 1, false, INTERPOLATION_SUPER);
    });
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("Incorrect settings"), std::string::npos) << err;
    // The last output maps to 7 * 4 / 8 = 3.5 on both axes, which truncates to column 3 of row 3.
    EXPECT_EQ(big[63], 3003.0f);
}

TEST(ResizeTest, SuperSamplingInBandsGivesWhatOneAreaAverageGives) {
    struct Case {
        int format;  // 1, 3 or 4 float channels, 0 for eight-bit RGB
        _Size<int> src, dst;
        _Rect<int> roi;
    };
    // The ratios mix whole ones, such as 600 / 12 = 50, with fractional ones, such as 502 / 10 =
    // 50.2, where a source pixel is shared between neighbouring outputs. One case also reads from
    // a region that does not start at the origin.
    const Case cases[] = {
        {3, {600, 400}, {12, 8}, {}},  {1, {600, 400}, {12, 8}, {}},
        {4, {300, 200}, {30, 20}, {}}, {3, {502, 301}, {10, 7}, {}},
        {3, {251, 200}, {5, 40}, {}},  {0, {600, 400}, {12, 8}, {}},
        {0, {502, 301}, {10, 7}, {}},  {3, {640, 480}, {7, 9}, {20, 40, 560, 405}},
        {3, {90, 250}, {20, 100}, {}}, {1, {90, 250}, {20, 150}, {}},
        {0, {90, 250}, {20, 100}, {}},
    };
    for (const Case& c : cases) {
        const int channels = c.format == 0 ? 3 : c.format;
        const int cvType = c.format == 0 ? CV_8UC3 : c.format == 1 ? CV_32FC1 : c.format == 3 ? CV_32FC3 : CV_32FC4;
        const std::size_t sampleBytes = c.format == 0 ? 1 : 4;
        // One byte buffer serves both sample types; it is sized in bytes and viewed as floats for
        // the float formats.
        std::vector<unsigned char> src(static_cast<std::size_t>(c.src.area()) * channels * sampleBytes);
        for (std::size_t i = 0; i < src.size() / sampleBytes; ++i) {
            // Since 7919 and 1000 share no factor, the pattern runs through all 1000 values before
            // it repeats. It is repeatable between runs yet uneven enough that a misplaced row or
            // column changes the averages.
            const unsigned v = static_cast<unsigned>((i * 7919) % 1000);
            if (c.format == 0)
                src[i] = static_cast<unsigned char>(v % 256);
            else
                reinterpret_cast<float*>(src.data())[i] = static_cast<float>(v) / 999.0f;
        }
        std::vector<unsigned char> out(static_cast<std::size_t>(c.dst.area()) * channels * sampleBytes);
        ASSERT_TRUE(resizeIpp(src.data(), c.src, out.data(), c.dst, c.format, true, INTERPOLATION_SUPER, c.roi));

        // An empty region means the whole source, so it has to be spelled out before it can be
        // handed to OpenCV.
        const _Rect<int> region = c.roi.isEmptyRect() ? _Rect<int>{0, 0, c.src.width, c.src.height} : c.roi;
        // The matrix wraps the source buffer without copying it, so src must outlive it. Taking a
        // sub-rectangle keeps the full row stride.
        const cv::Mat whole(c.src.height, c.src.width, cvType, src.data());
        cv::Mat expected;
        cv::resize(whole(cv::Rect(region.x, region.y, region.width, region.height)), expected,
                   cv::Size(c.dst.width, c.dst.height), 0, 0, cv::INTER_AREA);
        // The flat index works on expected because cv::resize allocates it afresh, without gaps
        // between rows. Bytes must match exactly, while floats may differ by 1e-6.
        for (std::size_t i = 0; i < out.size() / sampleBytes; ++i) {
            if (c.format == 0) {
                ASSERT_EQ(out[i], expected.data[i]) << c.src << " -> " << c.dst << " at " << i;
            } else {
                ASSERT_NEAR(reinterpret_cast<const float*>(out.data())[i], expected.ptr<float>()[i], 1e-6f)
                    << c.format << " channels " << c.src << " -> " << c.dst << " at " << i;
            }
        }
    }
}

TEST(ResizeTest, RegionIsReadAloneAndRefusedOutsideTheSource) {
    // Everything outside the region is NaN, so any read outside it shows.
    const int n = 200;
    // NaN spreads through any sum it enters, even with a tiny weight, so a single stray read makes
    // the output NaN.
    std::vector<float> src(static_cast<std::size_t>(n) * n * 3, std::numeric_limits<float>::quiet_NaN());
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 110; ++x)
            for (int c = 0; c < 3; ++c) src[(static_cast<std::size_t>(y) * n + x) * 3 + c] = 0.001f * (x + y);
    // The loop relies on the enum values running without gaps from automatic to area averaging.
    // Together with both flags and one shrinking and one enlarging size, it covers every method's
    // path through a region.
    for (int type = INTERPOLATION_AUTO; type <= INTERPOLATION_SUPER; ++type)
        for (bool flag : {false, true})
            for (_Size<int> size : {_Size<int>{50, 50}, _Size<int>{150, 130}}) {
                // Area averaging cannot enlarge and would only exercise the nearest fallback here.
                if (type == INTERPOLATION_SUPER && size.width > 100) continue;
                std::vector<float> out(static_cast<std::size_t>(size.width) * size.height * 3, -1.0f);
                ASSERT_TRUE(resizeIpp(src.data(), {n, n}, out.data(), size, 3, flag,
                                      static_cast<InterpolationType>(type), {10, 10, 100, 100}));
                for (float v : out) {
                    ASSERT_FALSE(std::isnan(v)) << "type " << type << " flag " << flag;
                    // Inside the region x + y runs from 20 to 218, so values lie between 0.020 and
                    // 0.218. The extra 0.001 on each side leaves room for the slight overshoot of
                    // kernels with negative weights.
                    ASSERT_GE(v, 0.019f);
                    ASSERT_LE(v, 0.219f);
                }
            }

    // These run past the right edge, start at a negative column, are one pixel too wide, have zero
    // width and have negative height. The zero-width one is refused, not taken as the whole source
    // as a default rectangle is.
    for (const _Rect<int> roi : {_Rect<int>{150, 0, 100, 100}, _Rect<int>{-1, 0, 100, 100}, _Rect<int>{0, 0, 201, 5},
                                 _Rect<int>{3, 3, 0, 4}, _Rect<int>{0, 190, 10, -3}}) {
        std::vector<float> out(50 * 50 * 3, -1.0f);
        bool ok = true;
        const std::string err = test::captureStderr([&] {
            ok = resizeIpp(src.data(), {n, n}, out.data(), {50, 50}, 3, true, INTERPOLATION_AUTO, roi);
        });
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find("Wrong rect parameter"), std::string::npos) << err;
        // A refused call must leave the destination alone.
        EXPECT_EQ(out[0], -1.0f);
    }
}

TEST(ResizeTest, EqualSizesCopyAndUnknownFormatsFail) {
    const std::vector<float> src = numbered(7, 5);
    for (bool flag : {false, true}) {
        std::vector<float> out(35, -1.0f);
        ASSERT_TRUE(resizeIpp(src.data(), {7, 5}, out.data(), {7, 5}, 1, flag, INTERPOLATION_LANCZOS));
        // With equal sizes and no region the result is compared exactly, so no rounding from a
        // filter may creep in.
        EXPECT_EQ(out, src);
    }
    // Catmull-Rom and Lanczos through a region of the source's own size are
    // exact too: their weights vanish at whole pixel distances.
    std::vector<float> out(35, -1.0f);
    // The values reach 4006, where neighbouring floats are about 0.00024 apart, so the tolerance
    // below allows only a few rounding steps.
    ASSERT_TRUE(resizeIpp(src.data(), {7, 5}, out.data(), {7, 5}, 1, false, INTERPOLATION_CUBIC, {0, 0, 7, 5}));
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], src[i], 1e-3f);

    // The format has to be refused before pixels are read: src holds 35 samples, too few for 7 x 5
    // pixels of 2 or 5 channels.
    for (int format : {2, 5, -1}) {
        std::vector<float> dst(16, -1.0f);
        bool ok = true;
        const std::string err = test::captureStderr([&] {
            ok = resizeIpp(src.data(), {7, 5}, dst.data(), {2, 2}, format, true);
        });
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find("Unsupported number of channels"), std::string::npos) << err;
        EXPECT_EQ(dst[0], -1.0f);
    }
}

TEST(ResizeTest, NearestFallbackTruncatesScaledPositionsInsideTheRegion) {
    const std::vector<float> src = numbered(4, 4);
    std::vector<float> out(4);
    bool ok = false;
    const std::string err = test::captureStderr([&] {
        // Type 7 names no method. The call still succeeds: it prints the message and falls back to
        // nearest, with outputs 0 and 1 reading source positions 0 and 2 on each axis.
        ok = resizeIpp(src.data(), {4, 4}, out.data(), {2, 2}, 1, false, static_cast<InterpolationType>(7));
    });
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("Incorrect settings"), std::string::npos) << err;
    EXPECT_EQ(out, (std::vector<float>{0, 2, 2000, 2002}));

    const std::vector<float> big = numbered(10, 10);
    (void)test::captureStderr([&] {
        // The region's origin is added after scaling: columns 6 + 0 and 6 + 2, rows 2 + 0 and 2 +
        // 2. The image is 10 wide, so using the region's width as the row stride would give other
        // numbers.
        ok = resizeIpp(big.data(), {10, 10}, out.data(), {2, 2}, 1, false, static_cast<InterpolationType>(7),
                       {6, 2, 4, 4});
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, (std::vector<float>{2006, 2008, 4006, 4008}));
}

TEST(ResizeTest, EightBitAndFourChannelBuffersResize) {
    std::vector<unsigned char> rgb(8 * 8 * 3);
    // Each channel is constant, so any weights that add up to 1 must return it unchanged after
    // rounding. A 250 among the 20s would mean that channels were mixed.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i % 3 == 0 ? 250 : 20);
    std::vector<unsigned char> rgbOut(3 * 3 * 3);
    ASSERT_TRUE(resizeIpp(rgb.data(), {8, 8}, rgbOut.data(), {3, 3}, 0, true, INTERPOLATION_LANCZOS));
    for (std::size_t i = 0; i < rgbOut.size(); ++i) EXPECT_EQ(rgbOut[i], i % 3 == 0 ? 250 : 20) << i;
    ASSERT_TRUE(resizeIpp(rgb.data(), {8, 8}, rgbOut.data(), {3, 3}, 0, true, INTERPOLATION_AUTO));
    // Sample 4 is the second channel of the second pixel.
    EXPECT_EQ(rgbOut[4], 20);

    std::vector<float> rgba(6 * 6 * 4, 0.25f);
    std::vector<float> rgbaOut(12 * 9 * 4, -1.0f);
    // The two axes grow by different factors, 2 and 1.5, which would expose swapped width and
    // height.
    ASSERT_TRUE(resizeIpp(rgba.data(), {6, 6}, rgbaOut.data(), {12, 9}, 4, false, INTERPOLATION_LINEAR));
    for (float v : rgbaOut) EXPECT_NEAR(v, 0.25f, 1e-6f);
}

TEST(ResizeTest, WarpShiftsWithConstantOrReplicatedBorder) {
    const int w = 12, h = 4;
    std::vector<float> src(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) src[(static_cast<std::size_t>(y) * w + x) * 3 + c] = 1.0f + x + 0.1f * c;
    for (bool border : {false, true}) {
        std::vector<float> out(src.size(), -1.0f);
        ASSERT_TRUE(warpAffineIpp(src.data(), {w, h}, out.data(), {w, h}, 0.0f, 5, 0, border));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = out[(static_cast<std::size_t>(y) * w + x) * 3 + c];
                    // Output column x reads source column x - 5: column 7 shows source column 2,
                    // which is 3.0 in the first channel. The first five columns have no source and
                    // show either column 0 or zero.
                    const float expected = x >= 5 ? 1.0f + (x - 5) + 0.1f * c : (border ? 1.0f + 0.1f * c : 0.0f);
                    EXPECT_NEAR(v, expected, 1e-5f) << x << "," << y << " border " << border;
                }
    }
}

TEST(ResizeTest, WarpRotatesWithTheRotateTransformMatrix) {
    // 90 degrees: x' = y + tx, y' = -x + ty, so with ty = n - 1 the square turns onto itself.
    const int n = 6;
    std::vector<float> src(n * n * 3), out(n * n * 3, -1.0f);
    // Every sample holds its own index, so all are distinct and a wrong mapping cannot match by
    // chance.
    for (int i = 0; i < n * n * 3; ++i) src[static_cast<std::size_t>(i)] = static_cast<float>(i);
    // Source pixel (x, y) lands in column y of row n - 1 - x; the top left corner, for example,
    // goes to the bottom left.
    ASSERT_TRUE(warpAffineIpp(src.data(), {n, n}, out.data(), {n, n}, 90.0f, 0, n - 1, false));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[(static_cast<std::size_t>(n - 1 - x) * n + y) * 3 + c],
                            src[(static_cast<std::size_t>(y) * n + x) * 3 + c], 1e-3f);

    testing::internal::CaptureStdout();
    // A null source is refused with a message. The capture must be closed by reading it back
    // before another one can start.
    EXPECT_FALSE(warpAffineIpp(nullptr, {n, n}, out.data(), {n, n}, 0.0f, 0, 0, false));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST(ResizeTest, ConvolutionIsNotImplemented) {
    std::vector<float> img(27, 1.0f), out(27, -1.0f);
    // This kernel would copy the image, so running it would write 1s; the -1 left in out shows
    // that nothing was written.
    const float kernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(imageConvolutionIpp(img.data(), out.data(), {3, 3}, kernel, {3, 3}));
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("imageConvolutionIpp"), std::string::npos) << text;
    EXPECT_NE(text.find(" isn't implemented!\n"), std::string::npos) << text;
    EXPECT_EQ(out[0], -1.0f);
}
