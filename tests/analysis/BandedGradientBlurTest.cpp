// The banded gradient blur: its passes against brute-force box means, the
// spans and markers, and the calls it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/BandedGradientBlur.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"

namespace vusk {
namespace {

using Pixels = std::vector<PixelRGB<float>>;

// Fills a w x h picture row by row with values from 0 to 1. The caller picks the seed and the
// braces draw r, g and b in that order, so one seed stands for one picture and a failure can be
// repeated.
Pixels randomPixels(int w, int h, unsigned seed) {
    Pixels p(std::size_t(w) * h);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (auto& q : p) q = {d(gen), d(gen), d(gen)};
    return p;
}

// Builds a record the blur accepts. The padded size holds the picture, a border of r on both sides
// and one leading row and column for the running sums, so 23 x 17 with r = 3 gives 30 x 24. The
// inner distance has to stay below the outer one. A test that changes maxRadius afterwards must
// recompute the padded size too.
BandedBlurParams paramsFor(int w, int h, int r) {
    BandedBlurParams p;
    p.width = w;
    p.height = h;
    p.maxRadius = r;
    p.paddedWidth = w + 2 * r + 1;
    p.paddedHeight = h + 2 * r + 1;
    p.innerDistance = 4;
    p.outerDistance = 10;
    p.centerX = w / 2;
    p.centerY = h / 2;
    return p;
}

// The mirrored box mean of radius r, the edge pixel not repeated.
Pixels boxMean(const Pixels& in, int w, int h, int r) {
    // Reflects an index about the first or last pixel: with n = 6, -1 gives 1, -5 gives 5, 6 gives
    // 4 and 10 gives 0. It reflects once, so r may be at most n - 1 in either direction.
    auto m = [](int i, int n) { return i < 0 ? -i : (i > n - 1 ? 2 * n - 2 - i : i); };
    Pixels out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Summing in double keeps the rounding of this reference far below the tolerances it
            // is compared with.
            double s[3] = {};
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const PixelRGB<float> q = in[std::size_t(m(y + dy, h)) * w + m(x + dx, w)];
                    s[0] += q.r;
                    s[1] += q.g;
                    s[2] += q.b;
                }
            // The mirrored pixels count as well, so the divisor is the same at the border as in
            // the middle: 49 for r = 3.
            const double a = (2.0 * r + 1) * (2.0 * r + 1);
            out[std::size_t(y) * w + x] = {float(s[0] / a), float(s[1] / a), float(s[2] / a)};
        }
    return out;
}

// The largest absolute difference over all pixels and channels, 0 for empty pictures. The size of
// a drives the loop, so b must hold at least as many pixels.
float maxDifference(const Pixels& a, const Pixels& b) {
    float m = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max({m, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    return m;
}

TEST(BandedGradientBlur, UnchangedSpansGiveThreeMirroredBoxMeans) {
    struct Case {
        int w, h, r;
    };
    // The largest radii reach the far edge through the mirrored border, so
    // an edge column counted twice shows.
    for (const Case& c : std::vector<Case>{{23, 17, 3}, {9, 6, 5}, {6, 11, 5}, {1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        const Pixels src = randomPixels(c.w, c.h, 1);
        Pixels dst = src;
        BandedBlurParams p = paramsFor(c.w, c.h, c.r);
        // Without a callback nobody edits the span table, and the whole picture gets the full
        // radius in all three passes.
        bandedGradientBlur(src.data(), dst.data(), &p, nullptr);
        const Pixels want = boxMean(boxMean(boxMean(src, c.w, c.h, c.r), c.w, c.h, c.r), c.w, c.h, c.r);
        // Values reach at most 1 and the widest mean here spans 11 columns, so a column counted
        // wrongly can shift a result by up to 1/11, far above this tolerance.
        EXPECT_LE(maxDifference(dst, want), 1e-4f);
    }
}

TEST(BandedGradientBlur, AConstantStaysConstantWhereTheSumsGrowLarge) {
    // 187.3 over 1000 x 600 lifts the far sums to what a constant 1 reaches
    // on a 112-megapixel picture: the 3 x 3 means must not lose levels there.
    constexpr int W = 1000, H = 600;
    // The far corner of the summed table reaches 187.3 x 600000, about 1.12e8. Neighbouring floats
    // are 8 apart there, while a whole 3 x 3 sum is only 1685.7, so corner differences taken in
    // float could be wrong by nearly one unit per pixel.
    constexpr float kValue = 187.3f;
    const Pixels src(std::size_t(W) * H, PixelRGB<float>(kValue));
    Pixels dst = src;
    BandedBlurParams p = paramsFor(W, H, 1);
    // Markers are drawn as white squares of value 1, which would differ from the constant by 186.3
    // and hide what is measured here.
    p.markerSize = 0;
    bandedGradientBlur(src.data(), dst.data(), &p, nullptr);
    // The limit is one of 255 levels if kValue is taken as full white, about 0.73.
    EXPECT_LT(maxDifference(dst, src), kValue / 255.0f);
}

// Gives all rows the same four ascending column boundaries. The second and third enclose the sharp
// band, columns 6 to 11, and the first two enclose a graded stretch. The picture must be at least
// 15 columns wide.
void middleSpans(BandedBlurSpans& spans, BandedBlurParams*) {
    for (auto& e : spans) e = {3, 6, 12, 15};
}

TEST(BandedGradientBlur, TheMiddleSpanKeepsItsEntryValue) {
    const int w = 20, h = 12;
    const Pixels src = randomPixels(w, h, 2);
    Pixels dst = src;
    // The band gets values above anything in the source. A mean of source pixels cannot exceed 1,
    // so 7, 8, 9 can survive only where the destination was left alone.
    for (int y = 0; y < h; ++y)
        for (int x = 6; x < 12; ++x) dst[y * w + x] = {7.0f, 8.0f, 9.0f};
    BandedBlurParams p = paramsFor(w, h, 2);
    bandedGradientBlur(src.data(), dst.data(), &p, middleSpans);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool middle = x >= 6 && x < 12;
            // Compared exactly and in both directions: the band has to keep its entry value, and
            // that value must not turn up in any other column.
            EXPECT_EQ(dst[y * w + x] == PixelRGB<float>(7.0f, 8.0f, 9.0f), middle) << x << "," << y;
        }
}

// Puts the second boundary at the width, so the graded stretch covers the whole row and the sharp
// band after it is empty.
void allGraded(BandedBlurSpans& spans, BandedBlurParams* p) {
    for (auto& e : spans) e = {0, p->width, p->width, p->width};
}

TEST(BandedGradientBlur, AGradedRadiusBelowOneKeepsThePreviousPass) {
    // Well inside the inner distance the graded radius is about 0.1 r + 1 -
    // level: with r = 2, radius 1 in the first pass and nothing after it.
    const int w = 16, h = 16;
    const Pixels src = randomPixels(w, h, 3);
    Pixels dst = src;
    BandedBlurParams p = paramsFor(w, h, 2);
    // No row of a 16-row picture comes near this distance, so one graded radius holds everywhere.
    // With r = 2 it is 0.2 + 1 - level: 1.2 in the first pass, cut to 1, then 0.2 and -0.8, which
    // leave the earlier result in place.
    p.innerDistance = 1000;
    p.outerDistance = 2000;
    bandedGradientBlur(src.data(), dst.data(), &p, allGraded);
    // Running the later passes as well would give a box mean of a box mean, so a match with a
    // single mean of radius 1 shows that they changed nothing.
    EXPECT_LE(maxDifference(dst, boxMean(src, w, h, 1)), 1e-5f);
}

TEST(BandedGradientBlur, RadiusZeroReturnsTheSourceOutsideTheMiddle) {
    const int w = 20, h = 9;
    const Pixels src = randomPixels(w, h, 4);
    struct Case {
        const char* what;
        BandedBlurSpanCallback callback;
        int centerY, innerDistance, outerDistance;
        bool middle;  // columns 6..11 are the sharp band
    };
    const std::vector<Case> cases = {
        {"middle spans", middleSpans, h / 2, 4, 10, true},
        // A focus line far above: the graded factor overflows to infinity,
        // which must still give radius 0 rather than skipping the pixels.
        {"overflowing factor", allGraded, 100000, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill lies outside the source range, so a pixel the blur skips still reads 5 and
        // cannot pass for a source value.
        Pixels dst(src.size(), PixelRGB<float>(5.0f, 5.0f, 5.0f));
        BandedBlurParams p = paramsFor(w, h, 0);
        p.centerY = c.centerY;
        p.innerDistance = c.innerDistance;
        p.outerDistance = c.outerDistance;
        bandedGradientBlur(src.data(), dst.data(), &p, c.callback);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool kept = c.middle && x >= 6 && x < 12;
                const PixelRGB<float> want = kept ? PixelRGB<float>(5.0f, 5.0f, 5.0f) : src[y * w + x];
                // Radius 0 averages one pixel, so the source must come back up to rounding. Green
                // alone is enough to tell, since the fill is far from the source in all three
                // channels.
                EXPECT_NEAR(dst[y * w + x].g, want.g, 1e-4f) << x << "," << y;
            }
    }
}

TEST(BandedGradientBlur, MarkersSitOnTheFocusPointAndTheTwoDistances) {
    const int w = 40, h = 60;
    struct Case {
        int markerSize, cx, cy;
        std::vector<std::pair<int, int>> centres;  // (x, y) of every square
    };
    // The half side is markerSize / 400 in whole numbers, so 399 draws nothing and 800 gives
    // squares of 4 x 4. With the distances 4 and 10 of paramsFor, a focus point on row 30 puts the
    // other squares on rows 34, 26, 40 and 20.
    const std::vector<Case> cases = {
        {399, 20, 30, {}},
        {800, 20, 30, {{20, 30}, {20, 34}, {20, 26}, {20, 40}, {20, 20}}},
        {800, 0, 0, {{0, 0}, {0, 4}, {0, 10}}},  // clipped at the corner; the mirrored ones lie outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markerSize);
        Pixels dst(std::size_t(w) * h);
        BandedBlurParams p = paramsFor(w, h, 0);
        p.markerSize = c.markerSize;
        p.centerX = c.cx;
        p.centerY = c.cy;
        // Copied before the call, so source and destination start out equal. Blurring black gives
        // black, which leaves the markers as the sole source of lit pixels.
        const Pixels black = dst;
        bandedGradientBlur(black.data(), dst.data(), &p, nullptr);
        // Squares are half open: with s = 2 the one at (20, 30) covers columns 18 to 21 and rows
        // 28 to 31.
        const int s = c.markerSize / 400;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool inSquare = false;
                for (auto [mx, my] : c.centres)
                    inSquare = inSquare || (x >= mx - s && x < mx + s && y >= my - s && y < my + s);
                EXPECT_EQ(dst[y * w + x].r, inSquare ? 1.0f : 0.0f) << x << "," << y;
            }
    }
}

TEST(BandedGradientBlur, SpanBoundariesSkipZeroAndTheWidth) {
    const int w = 10, h = 3;
    Pixels image(std::size_t(w) * h);
    BandedBlurParams p = paramsFor(w, h, 0);
    BandedBlurSpans spans = {{0, 3, 10, 10}, {10, 10, 10, 10}, {1, 2, 5, 9}};
    drawSpanBoundaries(image.data(), spans, &p);
    // A boundary b lights column b - 1, the last column before it. Row 0 has 0, 3, 10, 10 and
    // lights column 2 alone, because 0 has no column before it and 10 is the width.
    const std::vector<std::vector<int>> lit = {{2}, {}, {0, 1, 4, 8}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = std::find(lit[y].begin(), lit[y].end(), x) != lit[y].end();
            EXPECT_EQ(image[y * w + x].r, on ? 1.0f : 0.0f) << x << "," << y;
        }
}

// The column pass on its own: every entry below row 0 and right of column 0
// is its row sum plus the entry above; row 0 and column 0 keep what they had.
TEST(BandedGradientBlur, AccumulateColumnsSumsDownEveryColumnButTheFirst) {
    const BandedBlurParams p = paramsFor(3, 2, 1);  // padded 6 x 5 rows
    const std::size_t pw = static_cast<std::size_t>(p.paddedWidth), ph = static_cast<std::size_t>(p.paddedHeight);
    // The -9 fill marks entries the pass must not touch and would show up in any sum that wrongly
    // read column 0.
    std::vector<PixelRGB<double>> rowSums(pw * ph), integral(pw * ph, PixelRGB<double>{-9.0, -9.0, -9.0});
    // The three channels follow different patterns, so mixing them up shows. Blue adds steps of
    // 1e-9 to a start of 1.0, which float would round away, so the sums have to stay in double.
    for (std::size_t i = 0; i < rowSums.size(); ++i)
        rowSums[i] = {static_cast<double>(i), 0.5 * static_cast<double>(i % 7), 1e-9 * static_cast<double>(i)};
    // Row 0 is read as the start of every column, never written.
    for (std::size_t q = 0; q < pw; ++q) integral[q] = {0.25, 0.0, 1.0};
    // Starting from a copy carries row 0 and column 0 over as they are; the loops below start at 1
    // and leave both alone.
    std::vector<PixelRGB<double>> want = integral;
    for (std::size_t row = 1; row < ph; ++row)
        for (std::size_t q = 1; q < pw; ++q) {
            const PixelRGB<double>& s = rowSums[row * pw + q];
            const PixelRGB<double>& above = want[(row - 1) * pw + q];
            want[row * pw + q] = {s.r + above.r, s.g + above.g, s.b + above.b};
        }
    accumulateColumns(rowSums.data(), integral.data(), &p);
    // Exact equality is fair here: an entry is a single addition of the same two doubles on both
    // sides, so there is no order of summation to differ in.
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(integral[i].r, want[i].r) << i / pw << "," << i % pw;
        EXPECT_EQ(integral[i].g, want[i].g) << i / pw << "," << i % pw;
        EXPECT_EQ(integral[i].b, want[i].b) << i / pw << "," << i % pw;
    }
    // Spot values: column 2 of row 4 sums rows 1..4 of column 2 on top of row 0.
    EXPECT_EQ(integral[4 * pw + 2].r, 0.25 + (8.0 + 14.0 + 20.0 + 26.0));
    // Column 0 still holds its fill in the last row.
    EXPECT_EQ(integral[4 * pw + 0].r, -9.0);
}

// Returns a table one row shorter than the picture, which the blur can notice only after the
// callback has run.
void shrinkTable(BandedBlurSpans& spans, BandedBlurParams*) { spans.pop_back(); }
// Keeps the table's length but gives boundaries that are out of order and outside the picture.
// Unlike a short table, this is repaired and not refused.
void wildSpans(BandedBlurSpans& spans, BandedBlurParams*) {
    for (auto& e : spans) e = {50, -7, 3, 2};
}

TEST(BandedGradientBlur, InconsistentCallsLeaveTheDestinationAlone) {
    const int w = 12, h = 10;
    const Pixels src = randomPixels(w, h, 5);
    struct Case {
        const char* what;
        BandedBlurParams params;
        BandedBlurSpanCallback callback;
    };
    std::vector<Case> cases;
    // Each case starts from a valid record for 12 x 10 with radius 2, padded to 17 x 15, and edits
    // it, so a refusal can be traced to that edit or to the callback.
    auto add = [&](const char* what, auto edit, BandedBlurSpanCallback cb = nullptr) {
        BandedBlurParams p = paramsFor(w, h, 2);
        edit(p);
        cases.push_back({what, p, cb});
    };
    add("short padded rows", [](BandedBlurParams& p) { p.paddedHeight -= 1; });
    add("short padded columns", [](BandedBlurParams& p) { p.paddedWidth -= 1; });
    add("radius of the width", [](BandedBlurParams& p) {
        // The padded size is recomputed to 37 x 35 to match, which leaves the radius itself as the
        // reason to refuse: one reflection reaches at most 11 pixels beyond a 12-pixel row.
        p.maxRadius = p.width;
        p.paddedWidth = p.width + 2 * p.maxRadius + 1;
        p.paddedHeight = p.height + 2 * p.maxRadius + 1;
    });
    add("negative radius", [](BandedBlurParams& p) { p.maxRadius = -1; });
    // Equal distances are already refused, since no range is left between them to grade over.
    add("reversed distances", [](BandedBlurParams& p) { p.outerDistance = p.innerDistance; });
    add(
        "a table of another height", [](BandedBlurParams&) {}, shrinkTable);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixels dst(src.size(), PixelRGB<float>(3.0f, 3.0f, 3.0f));
        const Pixels before = dst;
        bandedGradientBlur(src.data(), dst.data(), &c.params, c.callback);
        // A byte comparison catches partial work too: all checks, including the one after the
        // callback, must come before the first write to the destination.
        EXPECT_EQ(std::memcmp(dst.data(), before.data(), dst.size() * sizeof(PixelRGB<float>)), 0);
    }
}

TEST(BandedGradientBlur, WildSpansAndHugeRadiiStayFinite) {
    const int w = 30, h = 30;
    const Pixels src = randomPixels(w, h, 6);
    for (BandedBlurSpanCallback cb : {wildSpans, allGraded}) {
        Pixels dst = src;
        BandedBlurParams p = paramsFor(w, h, 4);
        p.innerDistance = 0;
        p.outerDistance = 1;  // far pixels push the exponential to infinity
        bandedGradientBlur(src.data(), dst.data(), &p, cb);
        for (const auto& q : dst) ASSERT_TRUE(std::isfinite(q.r) && std::isfinite(q.g) && std::isfinite(q.b));
        // {50, -7, 3, 2} becomes {0, 2, 3, 30}: column 2 is the sharp band.
        if (cb == wildSpans) {
            // The destination began as a copy of the source, so an untouched column equals it
            // exactly.
            for (int y = 0; y < h; ++y) EXPECT_EQ(dst[y * w + 2], src[y * w + 2]) << y;
        }
    }
}

TEST(BandedGradientBlur, ExtremeRecordFieldsStayInsideTheImage) {
    const int w = 16, h = 12;
    const Pixels src = randomPixels(w, h, 7);
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* what;
        int innerDistance, outerDistance, centerX, centerY, markerSize;
        bool allWhite;  // a marker larger than the image covers it
    };
    // In the first case outer minus inner is 2^32 - 1, which does not fit an int. In the second,
    // offsets from the centre overflow in the same way. In the last, the half side is 2147483647 /
    // 400 = 5368709, so one square covers all 16 x 12 pixels.
    const std::vector<Case> cases = {
        {"distances spanning the whole range", kMin, kMax, 8, 6, 800, false},
        {"centre at the far corners", 2, 9, kMin, kMax, 800, false},
        {"huge markers", 2, 9, 8, 6, kMax, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixels dst = src;
        BandedBlurParams p = paramsFor(w, h, 3);
        p.innerDistance = c.innerDistance;
        p.outerDistance = c.outerDistance;
        p.centerX = c.centerX;
        p.centerY = c.centerY;
        p.markerSize = c.markerSize;
        // Grading whole rows sends all pixels through the radius computed from these distances.
        bandedGradientBlur(src.data(), dst.data(), &p, allGraded);
        for (const auto& q : dst) {
            ASSERT_TRUE(std::isfinite(q.r) && std::isfinite(q.g) && std::isfinite(q.b));
            if (c.allWhite) {
                ASSERT_EQ(q, PixelRGB<float>(1.0f, 1.0f, 1.0f));
            }
        }
    }
}

// Chooses the zone of a row from its distance to centerY. Rows at outerDistance or beyond keep the
// entry they came with, which means full blur. The sharp test is strict, so an inner distance of
// 20 keeps 19 rows on either side of the focus line.
void focusBand(BandedBlurSpans& spans, BandedBlurParams* p) {
    for (int y = 0; y < p->height; ++y) {
        const int d = std::abs(y - p->centerY);
        if (d < p->innerDistance)
            spans[y] = {0, 0, p->width, p->width};  // sharp
        else if (d < p->outerDistance)
            spans[y] = {0, p->width, p->width, p->width};  // graded
    }
}

TEST(BandedGradientBlur, APhotoStaysSharpOnTheFocusLine) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    const auto photo = test::loadPhoto(path.string(), 400);
    const int w = photo->width(), h = photo->height();
    const Pixels src(photo->data(), photo->data() + photo->area());
    Pixels dst = src;
    BandedBlurParams p = paramsFor(w, h, 12);
    p.centerY = h * 2 / 3;  // across the trees
    p.innerDistance = 20;
    p.outerDistance = 80;
    bandedGradientBlur(src.data(), dst.data(), &p, focusBand);
    ASSERT_EQ(dst.size(), src.size());
    // Sums the absolute second differences of green along a row. Flat areas and even ramps add
    // nothing, so the sum measures fine detail. The first and last columns are left out because
    // they lack a neighbour.
    auto rowDetail = [&](const Pixels& img, int y) {
        double s = 0;
        for (int x = 1; x < w - 1; ++x)
            s += std::abs(2 * img[y * w + x].g - img[y * w + x - 1].g - img[y * w + x + 1].g);
        return s;
    };
    // The sharp rows were never written, so their detail matches exactly and needs no tolerance.
    for (int y = p.centerY - 19; y <= p.centerY + 19; ++y) EXPECT_EQ(rowDetail(dst, y), rowDetail(src, y)) << y;
    // Row 5 gets the full blur if it lies at least 80 rows from the focus line. That holds from a
    // height of 128 on, where the line is at 128 * 2 / 3 = 85.
    EXPECT_LT(rowDetail(dst, 5), 0.5 * rowDetail(src, 5));
}

}  // namespace
}  // namespace vusk
