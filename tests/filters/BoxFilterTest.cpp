/*
 * Checks the box filter against slow reference means computed in double precision, and checks its
 * edge cases exactly. Typed tests repeat the same body for one-, three- and four-channel float
 * pixels, while plain tests use small hand-worked rows. The usual path is to fill a source image,
 * run the filter into a separate destination, and compare each channel with the mean of a window
 * whose coordinates are clamped to the image. Later tests compare the lower-level sliding and
 * run-based entry points with boxFilter bit for bit, inside task arenas of fixed size, and count
 * how often each float is handed out.
 */
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/FilterTestImage.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// Mean of the clamped (2r+1)^2 window in double precision.
template <typename P>
double clampedWindowMean(const FilterImage<P>& img, int x, int y, int c, int r) {
    // Clamping makes a border pixel count once for each window position that falls on or past it,
    // so the divisor stays the full (2r+1)^2 at the edges too. With r = 1 the sum has nine terms
    // even for a 1 x 1 image.
    double sum = 0.0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            sum += img.at(std::clamp(x + dx, 0, img.width() - 1), std::clamp(y + dy, 0, img.height() - 1), c);
    return sum / ((2.0 * r + 1) * (2.0 * r + 1));
}

// Compares each channel of each pixel with the direct window mean. ASSERT_NEAR returns only from
// this helper, so a mismatch ends the comparison for this radius but the calling test goes on to
// the next one. The cost grows with (2r+1)^2 per sample, which limits it to small images and
// radii.
template <typename P>
void expectMatchesReference(const FilterImage<P>& src, const FilterImage<P>& dst, int r, double tolerance) {
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            for (int c = 0; c < FilterImage<P>::channels; ++c)
                ASSERT_NEAR(dst.at(x, y, c), clampedWindowMean(src, x, y, c, r), tolerance)
                    << "pixel (" << x << ", " << y << ") channel " << c << " radius " << r << " size " << src.width()
                    << "x" << src.height();
}

template <typename P>
class BoxFilterTyped : public ::testing::Test {};
using FilterPixelTypes = ::testing::Types<float, PixelRGB<float>, PixelARGB<float>, PixelRGBA<float>>;
// Instantiates the typed tests once per pixel type. The bodies must therefore take the channel
// count from FilterImage and never assume three channels.
TYPED_TEST_SUITE(BoxFilterTyped, FilterPixelTypes);

}  // namespace

TYPED_TEST(BoxFilterTyped, MatchesClampedWindowMeanOnRandomImage) {
    FilterImage<TypeParam> src(37, 23), dst(37, 23);
    src.randomize(37);
    // Radius 40 exceeds both 37 and 23, so each window then covers the whole image and clamps on
    // all four sides. Radius 0 has a window of one sample.
    for (int r : {0, 1, 5, 40}) {
        boxFilter(dst.data(), src.data(), 37, 23, r);
        // Values lie in [0, 1): a relative 1e-5 of the means.
        expectMatchesReference(src, dst, r, 1e-5);
    }
}

TYPED_TEST(BoxFilterTyped, RadiusZeroCopiesExactly) {
    FilterImage<TypeParam> src(37, 23), dst(37, 23);
    src.randomize(5);
    boxFilter(dst.data(), src.data(), 37, 23, 0);
    // Bytes are compared rather than values within a tolerance: a sliding sum that adds and
    // subtracts neighbours could leave rounding errors, and radius 0 must show none.
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), src.bytes()), 0);
}

TYPED_TEST(BoxFilterTyped, ConstantAndSinglePixelImagesKeepTheirValue) {
    FilterImage<TypeParam> src(19, 7), dst(19, 7);
    src.fill(0.7f);
    boxFilter(dst.data(), src.data(), 19, 7, 4);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) ASSERT_NEAR(dst.at(x, y, c), 0.7f, 1e-6);

    // With one pixel, each window position clamps to the same sample, so the mean must stay 0.3 at
    // every radius; r = 50 adds it up 101 x 101 times.
    FilterImage<TypeParam> one(1, 1), oneOut(1, 1);
    one.fill(0.3f);
    for (int r : {0, 1, 3, 50}) {
        boxFilter(oneOut.data(), one.data(), 1, 1, r);
        for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) EXPECT_NEAR(oneOut.at(0, 0, c), 0.3f, 1e-6);
    }
}

TEST(BoxFilterTest, WindowWiderThanTheImageCountsBorderPixelsPerClampedPosition) {
    const float row[2] = {0.0f, 3.0f};
    float out[2] = {};
    // The image has one row, so the three window rows are the same row: the first sum is 3 * (0 +
    // 0 + 3) = 9, and 9 / 9 gives 1.
    boxFilter(out, row, 2, 1, 1);
    EXPECT_FLOAT_EQ(out[0], 1.0f);  // window 0, 0, 3
    EXPECT_FLOAT_EQ(out[1], 2.0f);  // window 0, 3, 3
}

TEST(BoxFilterTest, NarrowImagesMatchReferenceAndStayInsideTheirBuffers) {
    constexpr float kSentinel = -12345.0f;
    // Widths 1 to 17 take in images narrower than the window, where the left and right clamping
    // overlap, as well as a range of remainders for code that works on groups of columns.
    for (int w = 1; w <= 17; ++w) {
        for (int h : {1, 2, 3, 9}) {
            FilterImage<float> src(w, h);
            src.randomize(static_cast<unsigned>(w * 31 + h));
            for (int r : {1, 2, 6}) {
                // The destination sits between guard floats that must survive.
                std::vector<float> guarded(static_cast<std::size_t>(w) * h + 16, kSentinel);
                // Eight guard floats lie on each side of the w * h output, so a write just before
                // the first or just after the last pixel changes a sentinel.
                float* dst = guarded.data() + 8;
                boxFilter(dst, src.data(), w, h, r);
                for (int i = 0; i < 8; ++i) {
                    ASSERT_EQ(guarded[i], kSentinel);
                    ASSERT_EQ(guarded[guarded.size() - 1 - i], kSentinel);
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_NEAR(dst[y * w + x], clampedWindowMean(src, x, y, 0, r), 1e-5)
                            << w << "x" << h << " r" << r << " at " << x << "," << y;
            }
        }
    }
}

// A zero in either dimension must make the call return without writing, even though the other
// dimension is positive and the radius is not zero.
TEST(BoxFilterTest, EmptyImagesAreNotTouched) {
    float src[4] = {1, 2, 3, 4};
    float dst[4] = {9, 9, 9, 9};
    boxFilter(dst, src, 0, 2, 3);
    boxFilter(dst, src, 2, 0, 3);
    for (float v : dst) EXPECT_EQ(v, 9.0f);
}

TYPED_TEST(BoxFilterTyped, RadiiBeyondTheImageBoundAreRefusedAndLeaveDst) {
    // A 5 x 3 image: the bound is 16 longer sides plus a floor for tiny images.
    const int w = 5, h = 3, most = mostBoxRadius(w, h);
    // For 5 x 3 this is 1104. The cases below take the bound itself, which must still work, and
    // the first radius past it, which must not.
    EXPECT_EQ(most, 16 * 5 + 1024);
    FilterImage<TypeParam> src(w, h), dst(w, h);
    src.fill(0.25f);
    struct Case {
        int radius;
        bool refused;
    };
    for (const Case& c : {Case{most, false}, Case{most + 1, true}, Case{1 << 24, true}}) {
        // Refilled for each case so that an earlier accepted run cannot hide a refused one. A
        // refusal must leave -1 everywhere, while an accepted radius must give the constant 0.25.
        dst.fill(-1.0f);
        // The filter runs inside the capture, so the message and the destination both belong to
        // this one call.
        const std::string err = vusk::test::captureStderr([&] { boxFilter(dst.data(), src.data(), w, h, c.radius); });
        if (c.refused) {
            EXPECT_NE(err.find("boxFilter"), std::string::npos) << err;
            EXPECT_NE(err.find("radius is too large for the image"), std::string::npos) << err;
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < FilterImage<TypeParam>::channels; ++ch)
                    ASSERT_NEAR(dst.at(x, y, ch), c.refused ? -1.0f : 0.25f, 1e-6f) << "radius " << c.radius;
    }
}

TEST(BoxFilterTest, StripLayoutOfNarrowImages) {
    const std::vector<std::pair<int, int>> width10 = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 10}};
    // Strips are half-open column ranges that meet without gaps. The expected bounds equal i *
    // width / 8 rounded down: for strip 3 of width 10, 30 / 8 gives 3 and 40 / 8 gives 5.
    for (int i = 0; i < kBoxFilterStrips; ++i) EXPECT_EQ(boxFilterStrip(i, 10), width10[i]) << "strip " << i;

    // Width 3: only strips 2, 5 and 7 hold a column.
    for (int i = 0; i < kBoxFilterStrips; ++i) {
        // Rounding down leaves some strips empty on narrow images, with equal ends: strip 0 runs
        // from 0 to 3 / 8, which is also 0. Code that walks the strips has to accept this.
        const auto [x0, x1] = boxFilterStrip(i, 3);
        if (i == 2 || i == 5 || i == 7)
            EXPECT_EQ(x1 - x0, 1) << "strip " << i;
        else
            EXPECT_EQ(x1, x0) << "strip " << i;
    }
    EXPECT_EQ(boxFilterStrip(2, 3).first, 0);
    EXPECT_EQ(boxFilterStrip(5, 3).first, 1);
    EXPECT_EQ(boxFilterStrip(7, 3).first, 2);
}

TEST(BoxFilterTest, EveryStripStartsItsRowSumAfresh) {
    // A huge value in column 0 swamps the row sum that slides past it: a sum
    // slid from column 1 to 2 would lose the small values (1/3 instead of 1).
    // With width 10 the strips start at columns 0, 1, 2, 3, 5, 6, 7, 8, and
    // every output from column 2 on comes from sums that never held it.
    float row[10];
    std::fill(std::begin(row), std::end(row), 1.0f);
    // Neighbouring floats near 1e8 are 8 apart, so adding 1 to the sum changes nothing and
    // subtracting 1e8 later cannot bring the ones back.
    row[0] = 1e8f;
    float out[10];
    boxFilter(out, row, 10, 1, 1);
    // Columns 0 and 1 are left out because their own windows contain the huge value.
    for (int x = 2; x < 10; ++x) EXPECT_EQ(out[x], 1.0f) << "column " << x;
}

// The clamped window mean in double, rows and columns summed separately: cheap
// enough for windows of hundreds of rows.
template <typename P>
std::vector<double> separableWindowMeans(const FilterImage<P>& img, int r) {
    // Clamping in x does not depend on y, so the window sum splits into row sums followed by a
    // column sum over them. At radius 300 that is 1202 additions per sample instead of 361201.
    constexpr int N = FilterImage<P>::channels;
    const int w = img.width(), h = img.height();
    std::vector<double> across(static_cast<std::size_t>(w) * h * N), means(across.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < N; ++c) {
                double s = 0.0;
                for (int d = -r; d <= r; ++d) s += img.at(std::clamp(x + d, 0, w - 1), y, c);
                // The row sum is stored undivided; the whole window area is divided out once,
                // after the column pass.
                across[(static_cast<std::size_t>(y) * w + x) * N + c] = s;
            }
    const double area = (2.0 * r + 1) * (2.0 * r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < N; ++c) {
                double s = 0.0;
                for (int d = -r; d <= r; ++d)
                    s += across[(static_cast<std::size_t>(std::clamp(y + d, 0, h - 1)) * w + x) * N + c];
                means[(static_cast<std::size_t>(y) * w + x) * N + c] = s / area;
            }
    return means;
}

TYPED_TEST(BoxFilterTyped, TallImagesMatchTheWindowMeanAcrossRowBands) {
    // Column sums are carried from one band of a few hundred rows to the
    // next: 1100 rows span several bands, and radius 300 windows reach over
    // whole bands.
    constexpr int W = 11, H = 1100;
    constexpr int N = FilterImage<TypeParam>::channels;
    FilterImage<TypeParam> src(W, H), dst(W, H);
    src.randomize(1100);
    // Radius 0 leaves nothing to carry over but the row itself, whereas radius 300 makes a 601-row
    // window that is clamped at the top or bottom for many rows.
    for (int r : {0, 2, 37, 300}) {
        boxFilter(dst.data(), src.data(), W, H, r);
        const std::vector<double> expected = separableWindowMeans(src, r);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < N; ++c)
                    ASSERT_NEAR(dst.at(x, y, c), expected[(static_cast<std::size_t>(y) * W + x) * N + c], 1e-4)
                        << "pixel (" << x << ", " << y << ") channel " << c << " radius " << r;
    }
}

// Two sources slid together hand out, for every float, each source's mean
// bit for bit as the box filter of that source alone gives it, and every
// index once: over one band and over several (more threads than strips), with
// heights that leave rows after the last group of four.
TYPED_TEST(BoxFilterTyped, TwoSourcesSlideTogetherAsEachAlone) {
    struct Case {
        int width, height, radius, threads;
    };
    // Heights 23 and 71 leave three rows after groups of four, and 130 and 66 leave two. Radius 0
    // is included so that the shortest window also takes the paired path.
    const Case cases[] = {{37, 23, 3, 1}, {53, 71, 5, 16}, {19, 130, 0, 12}, {64, 66, 9, 16}};
    for (const Case& c : cases) {
        FilterImage<TypeParam> a(c.width, c.height), b(c.width, c.height);
        FilterImage<TypeParam> aAlone(c.width, c.height), bAlone(c.width, c.height);
        FilterImage<TypeParam> aTogether(c.width, c.height), bTogether(c.width, c.height);
        a.randomize(5);
        b.randomize(6);
        const std::size_t floats = a.bytes() / sizeof(float);
        std::vector<int> emitted(floats, 0);
        tbb::task_arena arena(c.threads);
        // The single-source runs and the paired run share one arena, so both see the same thread
        // limit.
        arena.execute([&] {
            boxFilter(aAlone.data(), a.data(), c.width, c.height, c.radius);
            boxFilter(bAlone.data(), b.data(), c.width, c.height, c.radius);
            float* ta = reinterpret_cast<float*>(aTogether.data());
            float* tb = reinterpret_cast<float*>(bTogether.data());
            int* seen = emitted.data();
            // The callback receives the index of a float, not of a pixel, with the mean of each
            // source at that index. It may run on several threads at once; the plain writes and
            // counters do not collide as long as each index is handed out once.
            box_detail::slideBoxWindowsOf<TypeParam, 2>(std::array<const TypeParam*, 2>{a.data(), b.data()}, c.width,
                                                        c.height, c.radius, box_detail::PlainSample{},
                                                        [ta, tb, seen](std::int64_t f, float ma, float mb) {
                                                            ta[f] = ma;
                                                            tb[f] = mb;
                                                            ++seen[f];
                                                        });
        });
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                                 std::to_string(c.radius) + " threads " + std::to_string(c.threads);
        EXPECT_EQ(std::memcmp(aTogether.data(), aAlone.data(), a.bytes()), 0) << what;
        EXPECT_EQ(std::memcmp(bTogether.data(), bAlone.data(), b.bytes()), 0) << what;
        // The counts catch an index that is emitted twice with the same value, which the byte
        // comparisons would miss.
        EXPECT_TRUE(std::all_of(emitted.begin(), emitted.end(), [](int n) { return n == 1; })) << what;
    }
}

// The means handed over in runs are the ones boxFilter stores, each float
// once, on one thread and many, with the radius as wide as the image too.
TEST(BoxFilterTest, RunsHandOverTheStoredMeansOnce) {
    constexpr int W = 57, H = 43;
    std::vector<PixelRGB<float>> src(W * H);
    for (int i = 0; i < W * H; ++i)
        src[i] = {std::sin(0.37f * i), 0.5f + 0.25f * std::cos(0.11f * i), static_cast<float>(i % 13) / 12.0f};
    for (const int radius : {0, 3, 40}) {
        std::vector<PixelRGB<float>> want(W * H);
        boxFilter(want.data(), src.data(), W, H, radius);
        for (const int threads : {1, 15}) {
            std::vector<float> got(3 * W * H, -1.0f);
            std::vector<int> times(3 * W * H, 0);
            tbb::task_arena(threads).execute([&] {
                // Here first and n count floats, and means is indexed from the start of the run,
                // so element k belongs at first + k of the interleaved image. A run need not start
                // at a pixel's first channel for this to hold.
                boxFilterRuns(src.data(), W, H, radius, [&](std::int64_t first, const float* means, std::int64_t n) {
                    for (std::int64_t k = 0; k < n; ++k) {
                        got[static_cast<std::size_t>(first + k)] = means[k];
                        ++times[static_cast<std::size_t>(first + k)];
                    }
                });
            });
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << radius << " " << threads;
            EXPECT_TRUE(std::all_of(times.begin(), times.end(), [](int t) { return t == 1; }))
                << radius << " " << threads;
        }
    }
}
