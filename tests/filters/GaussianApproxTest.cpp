/*
 * Ties the approximated Gaussian blur to the box filter it is built on: small radii copy, a larger
 * one equals three box passes to the bit, and a refused radius leaves dst alone. Those tests run
 * for one-channel and RGB float pixels. The byte box filter is then compared with a direct sum
 * over the clamped window, and its strides and smallest planes are checked. The random inputs use
 * fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "filters/BoxFilter.h"
#include "filters/FilterTestImage.h"
#include "filters/GaussianApprox.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// The fixture is empty; it only carries the pixel type into the typed tests.
template <typename P>
class GaussianApproxTyped : public ::testing::Test {};
using GaussianPixelTypes = ::testing::Types<float, PixelRGB<float>>;
TYPED_TEST_SUITE(GaussianApproxTyped, GaussianPixelTypes);

}  // namespace

TYPED_TEST(GaussianApproxTyped, SmallRadiiCopyExactly) {
    FilterImage<TypeParam> src(21, 13), dst(21, 13);
    src.randomize(2113);
    for (int radius : {0, 1, 2}) {
        // Refilled for each radius, or the copy left by the previous one would hide a call that
        // writes nothing.
        dst.fill(-1.0f);
        gaussianApproxBlur(dst.data(), src.data(), 21, 13, radius);
        EXPECT_EQ(std::memcmp(dst.data(), src.data(), src.bytes()), 0) << "radius " << radius;
    }
}

TYPED_TEST(GaussianApproxTyped, InPlaceEqualsSeparateBuffersAndThreeBoxPasses) {
    FilterImage<TypeParam> src(33, 19), dst(33, 19), inPlace(33, 19), a(33, 19), b(33, 19);
    src.randomize(3319);
    std::memcpy(inPlace.data(), src.data(), src.bytes());
    gaussianApproxBlur(dst.data(), src.data(), 33, 19, 10);
    gaussianApproxBlur(inPlace.data(), inPlace.data(), 33, 19, 10);
    EXPECT_EQ(std::memcmp(dst.data(), inPlace.data(), dst.bytes()), 0);

    // Radius 10 is three box passes of radius trunc(3.9) = 3.
    boxFilter(a.data(), src.data(), 33, 19, 3);
    // The passes go from src to a, to b and back to a, so none of them reads the buffer it writes
    // and the result ends in a.
    boxFilter(b.data(), a.data(), 33, 19, 3);
    boxFilter(a.data(), b.data(), 33, 19, 3);
    EXPECT_EQ(std::memcmp(dst.data(), a.data(), dst.bytes()), 0);
}

// A radius whose box radius the mean filter refuses leaves dst as it was,
// apart from src and in place, with the guard message.
TYPED_TEST(GaussianApproxTyped, RefusedRadiiLeaveDst) {
    const int w = 5, h = 3;
    FilterImage<TypeParam> src(w, h), dst(w, h);
    src.randomize(53);
    for (bool inPlace : {false, true}) {
        FilterImage<TypeParam> expected(w, h);
        if (inPlace)
            std::memcpy(dst.data(), src.data(), src.bytes());
        else
            dst.fill(-1.0f);
        // Taken just before the call, so the same comparison serves both rounds: dst holds the
        // source in one and the filler in the other.
        std::memcpy(expected.data(), dst.data(), dst.bytes());
        const TypeParam* from = inPlace ? dst.data() : src.data();
        const std::string err = vusk::test::captureStderr([&] { gaussianApproxBlur(dst.data(), from, w, h, 1 << 30); });
        EXPECT_NE(err.find("radius is too large for the image"), std::string::npos) << err;
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.bytes()), 0) << (inPlace ? "in place" : "apart");
    }
}

TEST(GaussianApproxTest, ConstantImageStaysConstant) {
    FilterImage<PixelRGB<float>> img(40, 30);
    img.fill(0.375f);
    // The radius exceeds both sides, so windows reach far past the borders; the mean must still be
    // that of the constant, up to rounding.
    gaussianApproxBlur(img.data(), img.data(), 40, 30, 100);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_NEAR(img.at(x, y, 1), 0.375f, 1e-6f);
}

namespace {

// Truncated mean of the clamped window, for byte planes.
std::uint8_t byteWindowMean(const std::vector<std::uint8_t>& p, int w, int h, int x, int y, int ry, int rx) {
    std::int64_t s = 0;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) s += p[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)];
    // Integer division drops the fraction: with ry 2 and rx 3 the window has 5 * 7 = 35 samples,
    // and a sum of 100 gives 2.
    return static_cast<std::uint8_t>(s / ((2 * ry + 1) * (2 * rx + 1)));
}

}  // namespace

TEST(BoxFilterBytesTest, MatchesTruncatedWindowMean) {
    const int w = 17, h = 11;
    std::vector<std::uint8_t> plane(w * h);
    std::mt19937 gen(1711);
    for (auto& v : plane) v = static_cast<std::uint8_t>(gen() & 0xff);
    // One entry per column, kept across the radii without being cleared, so the filter cannot
    // count on finding zeros here.
    std::vector<std::int32_t> sums(w);
    // The last pair gives a window of 25 by 41 samples on a plane 11 high and 17 wide, so clamping
    // acts on every side at once.
    for (auto [ry, rx] : {std::pair{0, 0}, {2, 3}, {1, 0}, {0, 4}, {12, 20}}) {
        std::vector<std::uint8_t> out(w * h, 0);
        boxFilterBytes(plane.data(), out.data(), w, h, w, w, 1, 1, ry, rx, sums.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out[y * w + x], byteWindowMean(plane, w, h, x, y, ry, rx))
                    << x << "," << y << " radii " << ry << "," << rx;
    }
}

TEST(BoxFilterBytesTest, StridesAddressOneChannelOfInterleavedImages) {
    // Source: channel 1 of a 3-channel image with 2 padding bytes per row;
    // destination: channel 0 of a 4-channel image. Radii 0 copy the samples
    // and leave every other byte alone.
    const int w = 5, h = 3, srcRow = 3 * w + 2, dstRow = 4 * w;
    std::vector<std::uint8_t> src(srcRow * h, 7), dst(dstRow * h, 200);
    // The value names its position: x = 2, y = 1 stores 12 at src[24], which must arrive at
    // dst[28].
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * srcRow + 3 * x + 1] = static_cast<std::uint8_t>(10 * y + x);
    std::vector<std::int32_t> sums(w);
    boxFilterBytes(src.data() + 1, dst.data(), w, h, srcRow, dstRow, 3, 4, 0, 0, sums.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(dst[y * dstRow + 4 * x], 10 * y + x);
            for (int c = 1; c < 4; ++c) EXPECT_EQ(dst[y * dstRow + 4 * x + c], 200);
        }
}

TEST(BoxFilterBytesTest, SingleSampleConstantPlaneAndEmptyPlane) {
    const std::uint8_t one = 93;
    std::uint8_t out = 0;
    std::int32_t sum = 0;
    // The window holds the one sample 25 times: 25 * 93 = 2325, and 2325 / 25 = 93.
    boxFilterBytes(&one, &out, 1, 1, 1, 1, 1, 1, 2, 2, &sum);
    EXPECT_EQ(out, 93);

    std::vector<std::uint8_t> flat(9 * 4, 251), flatOut(9 * 4, 0);
    std::vector<std::int32_t> sums(9);
    // Here 77 samples sum to 19327, exactly 77 * 251. A quotient even slightly too low would
    // truncate to 250.
    boxFilterBytes(flat.data(), flatOut.data(), 9, 4, 9, 9, 1, 1, 3, 5, sums.data());
    for (auto v : flatOut) EXPECT_EQ(v, 251);

    std::uint8_t untouched = 42;
    // With a height of 0 there is no row to write, so the output keeps its value.
    boxFilterBytes(&one, &untouched, 1, 0, 1, 1, 1, 1, 1, 1, &sum);
    EXPECT_EQ(untouched, 42);
}
