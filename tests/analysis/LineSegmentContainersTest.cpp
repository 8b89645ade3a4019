// The segment detector's support layer: number of false alarms, the float
// comparison, the alignment test, the rectangle walk and its improvement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/LineSegmentContainers.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

constexpr double kPi = 3.141592653589793;

// Builds a consistent rectangle from its axis end points: centre, angle and unit direction are all
// derived from them, so a slanted axis works too. p is the chance that a random angle lies within
// prec either way, 2 prec / 2 pi, so prec = 0.125 pi gives p = 0.125.
rect horizontalRect(double x1, double y1, double x2, double y2, double width, double prec) {
    rect r{};
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.width = width;
    r.x = (x1 + x2) / 2;
    r.y = (y1 + y2) / 2;
    r.theta = std::atan2(y2 - y1, x2 - x1);
    r.dx = std::cos(r.theta);
    r.dy = std::sin(r.theta);
    r.prec = prec;
    r.p = prec / kPi;
    return r;
}

// Collects the pixels in visiting order. ri_ini already stands on the first pixel, so the end test
// comes before the first read; the iterator is heap memory that the caller has to free.
std::vector<std::pair<int, int>> walk(const rect& r) {
    std::vector<std::pair<int, int>> visited;
    rect_iterator* it = ri_ini(&r);
    for (; !ri_end(it); ri_inc(it)) visited.emplace_back(it->x, it->y);
    std::free(it);
    return visited;
}

// -log10 of the binomial tail summed term by term, for comparison.
double referenceNfa(int n, int k, double p, double logTests) {
    double tail = 0.0;
    // Each term is built from logarithms because factorials such as 1000! overflow a double;
    // lgamma(n + 1) is log n!. p must lie strictly between 0 and 1.
    for (int i = k; i <= n; ++i)
        tail += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) + i * std::log(p) +
                         (n - i) * std::log(1 - p));
    // Subtracting logTests multiplies the tail by the number of tests, 10^logTests, before the
    // negative logarithm.
    return -std::log10(tail) - logTests;
}

}  // namespace

TEST(LineSegmentContainersTest, NumberOfFalseAlarms) {
    // All 10 points aligned leaves a single term, 0.125^10, and -log10 of it is 10 * 0.90309.
    EXPECT_NEAR(nfa(10, 10, 0.125, 0.0), 9.0309, 1e-4);
    // With k = 0 the tail is the whole distribution, 1, whose logarithm is 0, so only -logTests
    // remains; the same holds for no points at all.
    EXPECT_DOUBLE_EQ(nfa(0, 0, 0.125, 3.5), -3.5);
    EXPECT_DOUBLE_EQ(nfa(40, 0, 0.125, 3.5), -3.5);
    // The tail sum stops once the rest is below 10 % of the result.
    struct Case {
        int n, k;
        double p;
    };
    for (const Case& c : {Case{50, 20, 0.125}, Case{200, 30, 0.0625}, Case{30, 2, 0.125}, Case{1000, 400, 0.0625}}) {
        const double expected = referenceNfa(c.n, c.k, c.p, 2.0);
        // The tolerance needs fabs because a score can be negative: for n = 30, k = 2 the tail is
        // about 0.90, which gives 0.04 - 2 = -1.96.
        EXPECT_NEAR(nfa(c.n, c.k, c.p, 2.0), expected, 0.1 * std::fabs(expected) + 1e-9) << c.n << " " << c.k;
    }
}

TEST(LineSegmentContainersTest, NfaRejectsImpossibleCounts) {
    struct Case {
        int n, k;
        double p;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One case for each way out of range: k above n, negative n, negative k, p at either end, and
    // NaN, which fails every ordered comparison and so slips through a check written as p <= 0 ||
    // p >= 1.
    for (const Case& c :
         {Case{5, 6, 0.1}, Case{-1, 0, 0.1}, Case{5, -1, 0.1}, Case{5, 2, 0.0}, Case{5, 2, 1.0}, Case{5, 2, nan}}) {
        // EXPECT_THROW sits inside the captured call so that the exception is caught there and the
        // capture ends normally. The error is both printed and thrown.
        const std::string err = test::captureStderr([&] { EXPECT_THROW(nfa(c.n, c.k, c.p, 0.0), LsdError); });
        EXPECT_EQ(err, "LSD Error: nfa: wrong n, k or p values.\n");
    }
}

TEST(LineSegmentContainersTest, LogGammaFormsAgreeWithTheLibrary) {
    for (double x : {1.0, 2.5, 7.0, 15.0, 16.0, 120.0, 5000.0}) {
        // 15 is the last value for the Lanczos form and 16 the first for Windschitl, so both sides
        // of the switch are covered.
        const double form = x > 15.0 ? lgamma_windschitl(x) : lgamma_lanczos(x);
        // The bound is relative for large results but never below 1e-7, since lgamma(1) is 0 and a
        // purely relative bound would demand exact equality.
        EXPECT_NEAR(form, std::lgamma(x), 1e-7 * std::fmax(1.0, std::fabs(std::lgamma(x)))) << x;
    }
}

TEST(LineSegmentContainersTest, NearlyEqualAndAngleDifferences) {
    EXPECT_TRUE(nearly_equal(1.0, 1.0 + 1e-15));
    // 1e-15 is about 5 machine epsilons and passes; 1e-13 is about 450 and does not.
    EXPECT_FALSE(nearly_equal(1.0, 1.0 + 1e-13));
    EXPECT_TRUE(nearly_equal(0.0, 0.0));
    // The comparison is relative, without absolute slack, so even 1e-300 differs from 0.
    EXPECT_FALSE(nearly_equal(0.0, 1e-300));
    // The plain difference is 2 pi - 0.2, which wraps to -0.2; swapping the arguments flips the
    // sign.
    EXPECT_NEAR(signed_angle_difference(kPi - 0.1, -kPi + 0.1), -0.2, 1e-9);
    EXPECT_NEAR(signed_angle_difference(-kPi + 0.1, kPi - 0.1), 0.2, 1e-9);
    EXPECT_NEAR(angle_distance(0.3, -0.2), 0.5, 1e-12);
}

TEST(LineSegmentContainersTest, AlignmentAcrossTheWrap) {
    ImageDoubleOwner angles(new_image_double_ini(2, 1, -kPi + 0.01));
    angles->data[1] = kNotDefined;
    struct Case {
        int x;
        double theta, prec;
        bool aligned;
    };
    // Pixel 0 is only 0.01 away from pi across the wrap, so 0.02 accepts it and 0.005 does not.
    // Pixel 1 has no angle and must never align, not even when theta is the same marker and the
    // difference would be 0.
    for (const Case& c : {Case{0, kPi, 0.02, true}, Case{0, kPi, 0.005, false}, Case{0, -kPi, 0.02, true},
                          Case{1, kNotDefined, 3.0, false}, Case{1, 0.0, 3.0, false}})
        EXPECT_EQ(isaligned(c.x, 0, angles.get(), c.theta, c.prec), c.aligned) << c.x << " " << c.prec;
    const std::string err = test::captureStderr([&] { EXPECT_THROW(isaligned(2, 0, angles.get(), 0, 1), LsdError); });
    EXPECT_EQ(err, "LSD Error: isaligned: (x,y) out of the image.\n");
}

TEST(LineSegmentContainersTest, RectangleWalkGoesColumnByColumn) {
    // Width 2 around y = 0 covers the rows -1 to 1, so the 5 columns give 15 pixels, with y rising
    // inside each column.
    const auto visited = walk(horizontalRect(0, 0, 4, 0, 2, 0.1));
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x <= 4; ++x)
        for (int y = -1; y <= 1; ++y) expected.emplace_back(x, y);
    EXPECT_EQ(visited, expected);

    // In an image, the row y = -1 lies outside and is not counted.
    ImageDoubleOwner angles(new_image_double_ini(5, 2, 0.0));
    const rect r = horizontalRect(0, 0, 4, 0, 2, 0.1);
    // Rows 0 and 1 remain, 5 pixels each, and every angle equals theta, so all 10 counted points
    // are aligned.
    EXPECT_DOUBLE_EQ(rect_nfa(&r, angles.get(), 0.0), nfa(10, 10, r.p, 0.0));
}

TEST(LineSegmentContainersTest, RectangleImprovement) {
    // Row 1 aligned, row 0 not: a width-1 rectangle between them gains by moving one side inwards.
    ImageDoubleOwner angles(new_image_double_ini(12, 2, 0.0));
    // Row 0 is turned by a right angle, far outside the tolerance of 0.125 pi, so the starting
    // rectangle has 12 aligned points out of 24.
    for (int x = 0; x < 12; ++x) angles->data[x] = kPi / 2;
    rect r = horizontalRect(0, 0.5, 11, 0.5, 1.0, 0.125 * kPi);

    const rect before = r;
    const double first = rect_nfa(&r, angles.get(), 0.0);
    // The score already exceeds this threshold, so the search must stop at once and leave the
    // rectangle byte for byte as it was.
    EXPECT_DOUBLE_EQ(rect_improve(&r, angles.get(), 0.0, first - 1.0), first);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);

    // No score can reach this threshold, so every refinement is tried and the best rectangle is
    // written back to r.
    const double best = rect_improve(&r, angles.get(), 0.0, 1e9);
    EXPECT_GT(best, first);
    EXPECT_DOUBLE_EQ(r.width, 0.5);  // narrowed once, never below 0.5
    // Dropping the half next to row 0 leaves the strip from 0.5 to 1, whose axis is at 0.75.
    EXPECT_NEAR(r.y1, 0.75, 1e-12);
    // The remaining points match theta exactly, so a tighter tolerance loses none of them and the
    // smaller p raises the score.
    EXPECT_LT(r.p, before.p);
}

TEST(LineSegmentContainersTest, ContainerChecks) {
    NtupleOwner list(new_ntuple_list(5));
    for (int i = 0; i < 9; ++i) add_5tuple(list.get(), i, i + 1, i + 2, i + 3, i + 4);
    EXPECT_EQ(list->size, 9u);
    // The capacity grows in powers of two: 8 tuples cannot hold nine, so it is 16.
    EXPECT_EQ(list->max_size, 16u);
    // Tuples are stored one after another; the last one, i = 8, ends with i + 4 = 12 at index 44.
    EXPECT_EQ(list->values[8 * 5 + 4], 12.0);

    NtupleOwner three(new_ntuple_list(3));
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[] { new_ntuple_list(0); }, "new_ntuple_list: 'dim' must be positive."},
        {[&] { add_5tuple(three.get(), 1, 2, 3, 4, 5); }, "add_5tuple: the n-tuple must be a 5-tuple."},
        {[] { add_5tuple(nullptr, 1, 2, 3, 4, 5); }, "add_5tuple: invalid n-tuple input."},
        {[] { new_image_double(0, 4); }, "new_image_double: invalid image size."},
        {[] { new_image_int(3, 0); }, "new_image_int: invalid image size."},
        {[] { new_image_char(0, 0); }, "new_image_char: invalid image size."},
        {[] { free_image_double(nullptr); }, "free_image_double: invalid input image."},
        {[] { free_ntuple_list(nullptr); }, "free_ntuple_list: invalid n-tuple input."},
        {[] { ri_ini(nullptr); }, "ri_ini: invalid rectangle."},
        {[] { inter_low(5, 0, 0, 4, 0); }, "impossible situation."},
    };
    for (const auto& c : cases) {
        const std::string err = test::captureStderr([&] { EXPECT_THROW(c.call(), LsdError); });
        // A search instead of equality, because some calls print more before the error, as the
        // interpolation check below shows.
        EXPECT_NE(err.find(std::string("LSD Error: ") + c.message + "\n"), std::string::npos) << err;
    }
    // Here the whole text is compared: the coordinates come first, then the error.
    EXPECT_EQ(test::captureStderr([] { EXPECT_THROW(inter_hi(-1, 0, 0, 4, 0), LsdError); }),
              "inter_hi: x -1 x1 0 x2 4.\nLSD Error: impossible situation.\n");
}
