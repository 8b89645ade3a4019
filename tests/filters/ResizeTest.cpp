#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/FilterTestImage.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/VectorPaths.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

template <typename P>
class ResizeTyped : public ::testing::Test {};
using FilterPixelTypes = ::testing::Types<float, PixelRGB<float>, PixelARGB<float>, PixelRGBA<float>>;
TYPED_TEST_SUITE(ResizeTyped, FilterPixelTypes);

// Pixel (x, y), channel c holds a value that names it.
template <typename P>
void numberPixels(FilterImage<P>& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < FilterImage<P>::channels; ++c) img.at(x, y, c) = 100.0f * y + x + 0.25f * c;
}

// A buffer from an allocating form: aligned for vector loads when it holds
// four-float pixels, equal to the caller-buffer result; released here.
template <typename P>
void expectAllocatedLike(P* made, const FilterImage<P>& expected) {
    if constexpr (FilterImage<P>::channels == 4) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made) % 16, 0u);
    }
    EXPECT_EQ(std::memcmp(made, expected.data(), expected.bytes()), 0);
    freeFilterBuffer(made);
}

}  // namespace

TYPED_TEST(ResizeTyped, AreaReductionByWholeFactorGivesBlockMeans) {
    FilterImage<TypeParam> src(8, 8), dst(2, 2);
    src.randomize(8);
    resizeArea(src.data(), dst.data(), 8, 8, 2, 2);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx)
            for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) {
                double mean = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) mean += src.at(4 * bx + x, 4 * by + y, c);
                EXPECT_NEAR(dst.at(bx, by, c), mean / 16, 1e-6);
            }

    // The allocating form makes a buffer of the layout's kind with the same result.
    expectAllocatedLike(resizeAreaAlloc(src.data(), 8, 8, 2, 2), dst);
}

TEST(ResizeAreaTest, FractionalFootprintsWeighTheSharedPixel) {
    const float src[3] = {1.0f, 10.0f, 100.0f};
    float dst[2];
    resizeArea(src, dst, 3, 1, 2, 1);
    EXPECT_FLOAT_EQ(dst[0], (1.0f + 0.5f * 10.0f) / 1.5f);
    EXPECT_FLOAT_EQ(dst[1], (0.5f * 10.0f + 100.0f) / 1.5f);
}

TEST(ResizeAreaTest, InexactFootprintEdgesNeitherDropNorDoublePixels) {
    // 1/1000 is not exact in single precision, so some footprint edges such as
    // 12.000001 fall just off a whole column; the mean of each block of four
    // columns of a ramp must still come out.
    std::vector<float> ramp(4000);
    for (int i = 0; i < 4000; ++i) ramp[i] = static_cast<float>(i);
    std::vector<float> ones(4000, 1.0f);
    std::vector<float> dst(1000), dstOnes(1000);
    resizeArea(ramp.data(), dst.data(), 4000, 1, 1000, 1);
    resizeArea(ones.data(), dstOnes.data(), 4000, 1, 1000, 1);
    for (int x = 0; x < 1000; ++x) {
        ASSERT_NEAR(dst[x], 4.0f * x + 1.5f, 2e-3f * (1.0f + x / 100.0f)) << "column " << x;
        ASSERT_NEAR(dstOnes[x], 1.0f, 1e-6f) << "column " << x;
    }
}

TEST(ResizeAreaTest, EqualSizesAndEnlargement) {
    FilterImage<float> src(7, 5), dst(7, 5);
    src.randomize(75);
    resizeArea(src.data(), dst.data(), 7, 5, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_NEAR(dst.at(x, y), src.at(x, y), 1e-6f);

    // One source column to four: every destination column repeats it.
    const float column[2] = {0.25f, 0.75f};
    float wide[8];
    resizeArea(column, wide, 1, 2, 4, 2);
    for (int x = 0; x < 4; ++x) {
        EXPECT_FLOAT_EQ(wide[x], 0.25f);
        EXPECT_FLOAT_EQ(wide[4 + x], 0.75f);
    }

    // A single pixel is narrower than every footprint edge that reaches past it.
    const float one = 0.5f;
    float spread[15];
    resizeArea(&one, spread, 1, 1, 5, 3);
    for (float v : spread) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(ResizeAreaTest, RectangleFormAveragesBlocksFromItsCorner) {
    FilterImage<PixelRGB<float>> src(130, 80), dst(50, 25);
    numberPixels(src);
    resizeArea(src.data(), dst.data(), 130, 80, 50, 25, 10.0f, 20.0f, 100.0f, 50.0f);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 50; ++x)
            for (int c = 0; c < 3; ++c) {
                const float mean = (src.at(10 + 2 * x, 20 + 2 * y, c) + src.at(11 + 2 * x, 20 + 2 * y, c) +
                                    src.at(10 + 2 * x, 21 + 2 * y, c) + src.at(11 + 2 * x, 21 + 2 * y, c)) /
                                   4.0f;
                ASSERT_NEAR(dst.at(x, y, c), mean, 1e-3f) << x << "," << y;
            }
}

TEST(ResizeAreaTest, RectangleBeyondTheSourceReadsOnlyInsideIt) {
    // A 2 x 2 source read through a rectangle twice its size to the right and
    // below: the inside part averages the source, footprints wholly outside
    // have nothing to average and give 0 rather than 0/0.
    const float src[4] = {1.0f, 3.0f, 5.0f, 7.0f};
    float dst[4];
    resizeArea(src, dst, 2, 2, 2, 2, 0.0f, 0.0f, 4.0f, 4.0f);
    EXPECT_FLOAT_EQ(dst[0], 4.0f);
    EXPECT_EQ(dst[1], 0.0f);
    EXPECT_EQ(dst[2], 0.0f);
    EXPECT_EQ(dst[3], 0.0f);
    for (float v : dst) EXPECT_FALSE(std::isnan(v));
}

TEST(ResizeAreaTest, ScatterCopiesEqualSizesAndAgreesWithGather) {
    FilterImage<PixelARGB<float>> src(2, 2), big(4, 4);
    numberPixels(src);
    resizeAreaScatter(src.data(), big.data(), 2, 2, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(big.at(x, y, c), src.at(x / 2, y / 2, c));

    FilterImage<float> plane(9, 6), same(9, 6), gathered(4, 3);
    plane.randomize(96);
    resizeAreaScatter(plane.data(), same.data(), 9, 6, 9, 6);
    EXPECT_EQ(std::memcmp(plane.data(), same.data(), plane.bytes()), 0);

    // A 9 -> 4 reduction, where most source pixels lie inside one
    // destination pixel: the two forms give one average, to the bit.
    float* scattered = resizeAreaScatterAlloc(plane.data(), 9, 6, 4, 3);
    resizeArea(plane.data(), gathered.data(), 9, 6, 4, 3);
    EXPECT_EQ(std::memcmp(scattered, gathered.data(), gathered.bytes()), 0);
    freeFilterBuffer(scattered);
}

TEST(ResizeBilinearTest, CornerAlignedEnlargement) {
    const float square[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    float out[9];
    resizeBilinear(square, out, 2, 2, 3, 3);
    const float expected[9] = {0.0f, 0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 2.0f, 2.5f, 3.0f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;

    const float rows[8] = {0, 2, 4, 6, 10, 20, 30, 40};
    float wide[14];
    resizeBilinear(rows, wide, 4, 2, 7, 2);
    const float expectedWide[14] = {0, 1, 2, 3, 4, 5, 6, 10, 15, 20, 25, 30, 35, 40};
    for (int i = 0; i < 14; ++i) EXPECT_FLOAT_EQ(wide[i], expectedWide[i]) << i;
}

TYPED_TEST(ResizeTyped, BilinearReductionByTwoPicksEveryOtherColumn) {
    FilterImage<TypeParam> src(5, 2), dst(3, 2);
    numberPixels(src);
    resizeBilinear(src.data(), dst.data(), 5, 2, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) EXPECT_EQ(dst.at(x, y, c), src.at(2 * x, y, c));
}

TYPED_TEST(ResizeTyped, EqualSizesCopyBitForBit) {
    FilterImage<TypeParam> src(6, 4), a(6, 4), b(6, 4);
    src.randomize(64);
    resizeBilinear(src.data(), a.data(), 6, 4, 6, 4);
    resizeNearest(src.data(), b.data(), 6, 4, 6, 4);
    EXPECT_EQ(std::memcmp(a.data(), src.data(), src.bytes()), 0);
    EXPECT_EQ(std::memcmp(b.data(), src.data(), src.bytes()), 0);
}

TEST(ResizeBilinearTest, DestinationSideOfOneTakesTheFirstSourceLine) {
    FilterImage<PixelRGB<float>> src(5, 4);
    numberPixels(src);
    FilterImage<PixelRGB<float>> column(1, 4), line(5, 1), dot(1, 1);
    resizeBilinear(src.data(), column.data(), 5, 4, 1, 4);
    for (int y = 0; y < 4; ++y)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(column.at(0, y, c), src.at(0, y, c));
    resizeBilinear(src.data(), line.data(), 5, 4, 5, 1);
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(line.at(x, 0, c), src.at(x, 0, c));
    resizeBilinear(src.data(), dot.data(), 5, 4, 1, 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dot.at(0, 0, c), src.at(0, 0, c));

    // A single source pixel spreads over any destination.
    const float one = 0.5f;
    float spread[6];
    resizeBilinear(&one, spread, 1, 1, 3, 2);
    for (float v : spread) EXPECT_EQ(v, 0.5f);
}

TEST(ResizeBilinearTest, AllocatingFormsMatch) {
    FilterImage<PixelRGBA<float>> src(5, 3);
    src.randomize(53);
    FilterImage<PixelRGBA<float>> dst(9, 5);
    resizeBilinear(src.data(), dst.data(), 5, 3, 9, 5);
    expectAllocatedLike(resizeBilinearAlloc(src.data(), 5, 3, 9, 5), dst);
}

// A row at a time gives the rows of the whole resampling to the bit:
// enlargements, reductions, equal sizes, one destination row or column, one
// source pixel.
TYPED_TEST(ResizeTyped, BilinearRowsAreTheRowsOfTheWholeResult) {
    struct Case {
        int srcW, srcH, dstW, dstH;
    };
    const Case cases[] = {{17, 11, 67, 45}, {67, 45, 17, 11}, {9, 6, 9, 6}, {9, 6, 9, 13},
                          {5, 4, 23, 1},    {5, 4, 1, 7},     {1, 1, 6, 3}, {1, 8, 1, 31}};
    for (const Case& c : cases) {
        FilterImage<TypeParam> src(c.srcW, c.srcH), whole(c.dstW, c.dstH), rows(c.dstW, c.dstH);
        src.randomize(static_cast<unsigned>(c.srcW * 100 + c.dstW));
        resizeBilinear(src.data(), whole.data(), c.srcW, c.srcH, c.dstW, c.dstH);
        const BilinearRows<TypeParam> bilinear(src.data(), c.srcW, c.srcH, c.dstW, c.dstH);
        for (int y = c.dstH - 1; y >= 0; --y) bilinear.row(y, rows.data() + static_cast<std::size_t>(y) * c.dstW);
        EXPECT_EQ(std::memcmp(rows.data(), whole.data(), whole.bytes()), 0)
            << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
    }
}

TEST(ResizeNearestTest, PicksByIntegerScaling) {
    const float three[3] = {10, 20, 30};
    float two[2];
    resizeNearest(three, two, 3, 1, 2, 1);
    EXPECT_EQ(two[0], 10);
    EXPECT_EQ(two[1], 20);

    const float pair[2] = {1, 2};
    float* four = resizeNearestAlloc(pair, 2, 1, 4, 1);
    EXPECT_EQ(four[0], 1);
    EXPECT_EQ(four[1], 1);
    EXPECT_EQ(four[2], 2);
    EXPECT_EQ(four[3], 2);
    freeFilterBuffer(four);
}

// The AVX2 paths round every value as the plain path does: the same image
// through both, on sizes that reach their whole-vector loops, their tails and
// their special cases (reductions by exactly 4, enlargements, an RGB pixel
// at the end of the buffer).
TYPED_TEST(ResizeTyped, VectorPathsAgreeWithThePlainPathToTheBit) {
    const VectorPath widest = limitVectorPath(VectorPath::Avx2);
    if (activeVectorPath() != VectorPath::Avx2) GTEST_SKIP() << "this processor has no AVX2";
    struct Case {
        const char* name;
        int srcW, srcH, dstW, dstH;
        bool area;
    };
    const Case cases[] = {
        {"area by 4", 128, 20, 32, 5, true},         {"area by 4 with a tail", 140, 12, 35, 3, true},
        {"area by 3.3", 101, 37, 30, 11, true},      {"area enlargement", 13, 7, 40, 23, true},
        {"area to one pixel", 9, 5, 1, 1, true},     {"bilinear up", 33, 17, 131, 70, false},
        {"bilinear down", 131, 70, 33, 17, false},   {"bilinear up by 1.1", 60, 9, 67, 10, false},
        {"bilinear one column", 1, 9, 17, 4, false}, {"bilinear to one column", 40, 9, 1, 13, false},
    };
    for (const Case& c : cases) {
        FilterImage<TypeParam> src(c.srcW, c.srcH), plain(c.dstW, c.dstH), vector(c.dstW, c.dstH);
        src.randomize(static_cast<unsigned>(c.srcW * 7 + c.dstW));
        auto run = [&](FilterImage<TypeParam>& dst) {
            if (c.area)
                resizeArea(src.data(), dst.data(), c.srcW, c.srcH, c.dstW, c.dstH);
            else
                resizeBilinear(src.data(), dst.data(), c.srcW, c.srcH, c.dstW, c.dstH);
        };
        limitVectorPath(VectorPath::Plain);
        run(plain);
        limitVectorPath(VectorPath::Avx2);
        run(vector);
        EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.bytes()), 0) << c.name;
    }
    // A rectangle that starts and ends inside source pixels.
    FilterImage<TypeParam> src(64, 48), plain(20, 9), vector(20, 9);
    src.randomize(64);
    limitVectorPath(VectorPath::Plain);
    resizeArea(src.data(), plain.data(), 64, 48, 20, 9, 3.25f, 1.5f, 50.5f, 40.75f);
    limitVectorPath(VectorPath::Avx2);
    resizeArea(src.data(), vector.data(), 64, 48, 20, 9, 3.25f, 1.5f, 50.5f, 40.75f);
    EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.bytes()), 0) << "rectangle";
    limitVectorPath(widest);
}
