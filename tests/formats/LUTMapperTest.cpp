/*
 * Checks how colour lookup tables are filled and read: a three-dimensional table interpolated
 * within tetrahedra, its flat copy, and a one-dimensional table interpolated linearly. Tables are
 * built from known functions or values, then mapped colours are compared with the function, with
 * single entries or with hand-weighted corners. The nested table is indexed red, green, blue, and
 * a flat copy needs the stated size to agree with the entries. Random colours and tables come from
 * fixed seeds, so failures repeat.
 */
#include "formats/LUTMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace vusk;

// Writes table[i][j][k] directly from f at the grid position, bypassing fill, so fill and map can
// be tested apart. n must be at least 2, since the step divides by n - 1; for n = 5 it is 0.25.
TetrahedralLUTMapper makeMapper(int n, const std::function<PixelRGB<float>(float, float, float)>& f) {
    TetrahedralLUTMapper m;
    m.resizeTable(n);
    const float s = 1.0f / static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) m.table[i][j][k] = f(i * s, j * s, k * s);
    return m;
}

void expectPixelNear(const PixelRGB<float>& got, const PixelRGB<float>& want, float tol) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

const PixelRGB<float> kSamples[] = {{0.0f, 0.0f, 0.0f},  {1.0f, 1.0f, 1.0f},   {0.3f, 0.7f, 0.1f},
                                    {0.9f, 0.2f, 0.55f}, {0.51f, 0.5f, 0.49f}, {0.12f, 0.81f, 0.95f},
                                    {1.0f, 0.0f, 0.5f}};

TEST(TetrahedralLUTMapper, ReproducesAffineTablesExactly) {
    // Tetrahedral interpolation is exact for an affine map, in every one of the six tetrahedra.
    const auto f = [](float r, float g, float b) {
        return PixelRGB<float>(0.5f * r + 0.2f * g, g - 0.3f * b + 0.1f, 0.25f * r + 0.25f * g + 0.5f * b);
    };
    const TetrahedralLUTMapper m = makeMapper(33, f);
    for (const auto& c : kSamples) expectPixelNear(m.map(c), f(c.r, c.g, c.b), 2e-6f);
    // Two points per axis make a single cell, so the fraction within the cell is the colour itself
    // and interpolation spans the whole cube.
    const TetrahedralLUTMapper coarse = makeMapper(2, f);
    for (const auto& c : kSamples) expectPixelNear(coarse.map(c), f(c.r, c.g, c.b), 2e-6f);
}

TEST(TetrahedralLUTMapper, LatticePointsReadTheirEntryExactly) {
    std::mt19937 random(7);
    // Entries reach outside [0, 1], so a clamp on the result would show.
    std::uniform_real_distribution<float> any(-1.0f, 2.0f);
    // For these sizes n - 1 is 1, 4 or 16, so the step and its multiples are exact floats and ==
    // is a fair test. With a size such as 4 the position would be rounded and could fall just
    // beside the lattice point.
    for (int n : {2, 5, 17}) {
        TetrahedralLUTMapper m =
            makeMapper(n, [&](float, float, float) { return PixelRGB<float>(any(random), any(random), any(random)); });
        const float s = 1.0f / static_cast<float>(n - 1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(m.map({i * s, j * s, k * s}), m.table[i][j][k]) << n << ": " << i << j << k;
    }
}

// A swap of axes between fill, which writes the table, and map, which reads it, would change the
// colours here.
TEST(TetrahedralLUTMapper, IdentityLatticeKeepsEveryColour) {
    TetrahedralLUTMapper m;
    m.resizeTable(33);
    m.fill([](const PixelRGB<float>& c) { return c; }, 33);
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        const PixelRGB<float> c(unit(random), unit(random), unit(random));
        expectPixelNear(m.map(c), c, 1e-6f);
    }
}

TEST(TetrahedralLUTMapper, EachOrderOfFractionsUsesItsTetrahedron) {
    // A table without structure, so a wrong corner or weight shows; on a 2-point
    // lattice the colour is the fraction itself. Ties take the first test that holds.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    const TetrahedralLUTMapper m =
        makeMapper(2, [&](float, float, float) { return PixelRGB<float>(any(random), any(random), any(random)); });
    // A corner of the cell and its weight. For (0.2, 0.1, 0.6) the sorted fractions are 0.6, 0.2,
    // 0.1, so the weights are 1 - 0.6, 0.6 - 0.2, 0.2 - 0.1 and 0.1; the path steps from black
    // along blue, red, then green, and the weights add up to 1.
    struct Corner {
        int r, g, b;
        float w;
    };
    struct Case {
        const char* name;
        PixelRGB<float> colour;
        std::array<Corner, 4> corners;
    } cases[] = {
        {"b > r > g", {0.2f, 0.1f, 0.6f}, {{{0, 0, 0, 0.4f}, {0, 0, 1, 0.4f}, {1, 0, 1, 0.1f}, {1, 1, 1, 0.1f}}}},
        {"g >= b >= r", {0.1f, 0.6f, 0.3f}, {{{0, 0, 0, 0.4f}, {0, 1, 0, 0.3f}, {0, 1, 1, 0.2f}, {1, 1, 1, 0.1f}}}},
        {"b > g >= r", {0.1f, 0.3f, 0.6f}, {{{0, 0, 0, 0.4f}, {0, 0, 1, 0.3f}, {0, 1, 1, 0.2f}, {1, 1, 1, 0.1f}}}},
        {"r >= g > b", {0.6f, 0.3f, 0.1f}, {{{0, 0, 0, 0.4f}, {1, 0, 0, 0.3f}, {1, 1, 0, 0.2f}, {1, 1, 1, 0.1f}}}},
        {"g > r >= b", {0.3f, 0.6f, 0.1f}, {{{0, 0, 0, 0.4f}, {0, 1, 0, 0.3f}, {1, 1, 0, 0.2f}, {1, 1, 1, 0.1f}}}},
        {"r >= b >= g", {0.6f, 0.1f, 0.3f}, {{{0, 0, 0, 0.4f}, {1, 0, 0, 0.3f}, {1, 0, 1, 0.2f}, {1, 1, 1, 0.1f}}}},
        {"r = g = b", {0.5f, 0.5f, 0.5f}, {{{0, 0, 0, 0.5f}, {0, 1, 0, 0.0f}, {0, 1, 1, 0.0f}, {1, 1, 1, 0.5f}}}},
        {"r = g > b", {0.5f, 0.5f, 0.2f}, {{{0, 0, 0, 0.5f}, {1, 0, 0, 0.0f}, {1, 1, 0, 0.3f}, {1, 1, 1, 0.2f}}}},
        {"g = b > r", {0.2f, 0.5f, 0.5f}, {{{0, 0, 0, 0.5f}, {0, 1, 0, 0.0f}, {0, 1, 1, 0.3f}, {1, 1, 1, 0.2f}}}},
        {"r = b > g", {0.5f, 0.2f, 0.5f}, {{{0, 0, 0, 0.5f}, {1, 0, 0, 0.0f}, {1, 0, 1, 0.3f}, {1, 1, 1, 0.2f}}}},
    };
    // Ties give some corners a weight of 0, so those rows check the resulting colour, not which of
    // the equal paths was taken.
    for (const Case& c : cases) {
        PixelRGB<float> want(0.0f, 0.0f, 0.0f);
        for (const Corner& k : c.corners) {
            const PixelRGB<float>& e = m.table[k.r][k.g][k.b];
            want = {want.r + k.w * e.r, want.g + k.w * e.g, want.b + k.w * e.b};
        }
        SCOPED_TRACE(c.name);
        expectPixelNear(m.map(c.colour), want, 2e-6f);
    }
}

TEST(TetrahedralLUTMapper, ColoursOffTheCubeReadTheBorder) {
    const auto identity = [](float r, float g, float b) { return PixelRGB<float>(r, g, b); };
    const TetrahedralLUTMapper m = makeMapper(5, identity);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Below the cube reads 0, above it 1, and NaN counts as 0. A tolerance of 0 works since these
    // points lie on the 5-point lattice.
    expectPixelNear(m.map({-2.0f, 7.0f, nan}), {0.0f, 1.0f, 0.0f}, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    expectPixelNear(m.map({inf, 0.25f, -inf}), {1.0f, 0.25f, 0.0f}, 0.0f);
    TetrahedralLUTMapper empty;
    EXPECT_EQ(empty.map({0.2f, 0.3f, 0.4f}), PixelRGB<float>(0.2f, 0.3f, 0.4f));
}

// The flat copy feeds the image loops; it must give the nested table's
// answers to the bit, on and between lattice points, on ties and off the cube.
TEST(FlatColorTable, MapsBitForBitAsTheNestedTable) {
    const auto warp = [](float r, float g, float b) {
        return PixelRGB<float>(std::sqrt(r) * 0.9f + 0.05f * b, g * g - 0.1f * r, 1.0f - b * r + 0.3f * g);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<PixelRGB<float>> colours(std::begin(kSamples), std::end(kSamples));
    colours.insert(
        colours.end(),
        {{0.25f, 0.25f, 0.75f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 1.5f, nan}, {inf, 0.3f, -inf}, {0.999999f, 1e-7f, 0.5f}});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) colours.push_back({unit(rng), unit(rng), unit(rng)});
    for (const int n : {1, 2, 5, 33}) {
        // makeMapper cannot build one point, as its step would divide by 0, so that case starts
        // from a 2-point table and is cut down below.
        const TetrahedralLUTMapper nested = makeMapper(n == 1 ? 2 : n, warp);
        TetrahedralLUTMapper m = nested;
        if (n == 1) {
            m.resizeTable(1);
            m.table[0][0][0] = {0.1f, 0.2f, 0.3f};
        }
        const FlatColorTable flat(m);
        ASSERT_EQ(flat.size(), n);
        for (const auto& c : colours) {
            const PixelRGB<float> want = m.map(c), got = flat.map(c);
            SCOPED_TRACE(testing::Message() << "n " << n << " colour " << c.r << " " << c.g << " " << c.b);
            // Comparing memory is stricter than ==, which takes 0.0f and -0.0f as equal.
            EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
        }
    }
}

// A mapper whose entries do not fill its stated grid (filled by hand by a
// reader) gives an empty flat table, which passes colours through, rather
// than a copy that reads past the short rows.
TEST(FlatColorTable, ShortOrEmptyTablesGiveAnEmptyCopy) {
    const auto identity = [](float r, float g, float b) { return PixelRGB<float>(r, g, b); };
    // spoil damages a sound 4-point mapper, so that size and the nested vectors disagree in one
    // way per case; the first case drops the table altogether.
    struct Case {
        const char* name;
        std::function<void(TetrahedralLUTMapper&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no table", [](TetrahedralLUTMapper& m) { m = TetrahedralLUTMapper(); }},
        {"too few slices", [](TetrahedralLUTMapper& m) { m.table.pop_back(); }},
        {"a short row", [](TetrahedralLUTMapper& m) { m.table[2][1].pop_back(); }},
        {"a short slice", [](TetrahedralLUTMapper& m) { m.table[3].resize(1); }},
        {"size larger than the table", [](TetrahedralLUTMapper& m) { m.size = 6; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TetrahedralLUTMapper m = makeMapper(4, identity);
        c.spoil(m);
        const FlatColorTable flat(m);
        EXPECT_TRUE(flat.empty());
        // An intact identity table would give about the same colour, so the check of empty() above
        // is what proves the copy was refused.
        EXPECT_EQ(flat.map({0.2f, 0.3f, 0.4f}), PixelRGB<float>(0.2f, 0.3f, 0.4f));
    }
}

// fill calls the rule with grid positions in [0, 1] and spreads its answer over the domain,
// channel by channel. With n = 5 and the domain (-0.5, 0, 0.25) to (1.5, 2, 0.75), the point (0.5,
// 0.25, 0) gives the rule's value (0.25, 0, 0.5), stored as (0, 0, 0.5).
TEST(TetrahedralLUTMapper, FillStoresTheRuleAtEveryGridPointWithinTheDomain) {
    const auto f = [](const PixelRGB<float>& c) { return PixelRGB<float>(c.g, 0.5f * c.b, 1.0f - c.r); };
    struct Case {
        int n;
        std::array<float, 3> lo, hi;
    };
    const Case cases[] = {{33, {0, 0, 0}, {1, 1, 1}},
                          {32, {0, 0, 0}, {1, 1, 1}},
                          {5, {-0.5f, 0, 0.25f}, {1.5f, 2, 0.75f}},
                          {9, {0, 0, 0}, {4095, 4095, 4095}}};
    for (const Case& c : cases) {
        TetrahedralLUTMapper m;
        m.domainMin = c.lo;
        m.domainMax = c.hi;
        m.resizeTable(c.n);
        m.fill(f, c.n);
        const float s = 1.0f / static_cast<float>(c.n - 1);
        // A sample of the grid is enough: red advances by n / 4, which needs n of 4 or more or the
        // loop would stand still, and blue by 3.
        for (int i = 0; i < c.n; i += c.n / 4)
            for (int j = 0; j < c.n; ++j)
                for (int k = 0; k < c.n; k += 3) {
                    const PixelRGB<float> v = f({i * s, j * s, k * s});
                    const PixelRGB<float> want(c.lo[0] + (c.hi[0] - c.lo[0]) * v.r, c.lo[1] + (c.hi[1] - c.lo[1]) * v.g,
                                               c.lo[2] + (c.hi[2] - c.lo[2]) * v.b);
                    // The tolerance grows with the domain: for a top of 4095 it is about 0.004.
                    expectPixelNear(m.table[i][j][k], want, 1e-6f * std::max(1.0f, c.hi[0]));
                }
    }
}

// The table starts empty, larger or smaller than the size asked of fill, and must end with exactly
// that size.
TEST(TetrahedralLUTMapper, FillOfAnotherSizeReshapesTheTableFirst) {
    const auto identity = [](const PixelRGB<float>& c) { return c; };
    struct Case {
        int before, n;
    };
    for (const Case& c : {Case{0, 9}, Case{33, 4}, Case{2, 17}}) {
        TetrahedralLUTMapper m;
        m.resizeTable(c.before);
        m.fill(identity, c.n);
        ASSERT_EQ(m.size, c.n);
        ASSERT_EQ(m.table.size(), static_cast<std::size_t>(c.n));
        for (const auto& colour : kSamples) expectPixelNear(m.map(colour), colour, 2e-6f);
    }
    // One grid point holds the rule's colour at black; none leaves it empty.
    TetrahedralLUTMapper one;
    one.fill([](const PixelRGB<float>&) { return PixelRGB<float>(0.25f, 0.5f, 0.75f); }, 1);
    EXPECT_EQ(one.map({0.6f, 0.1f, 0.9f}), PixelRGB<float>(0.25f, 0.5f, 0.75f));
    one.fill(identity, 0);
    EXPECT_EQ(one.size, 0);
    EXPECT_TRUE(one.table.empty());
}

// The three channels differ (v, top - v and v / 2), so a mix-up between them shows. domainMin
// keeps its default, and top is the domain's upper end on each channel.
LinearLUTMapper makeLinear(const std::vector<float>& values, float top) {
    LinearLUTMapper m;
    m.size = static_cast<int>(values.size());
    m.domainMax = {top, top, top};
    for (float v : values) m.entries.emplace_back(v, top - v, 0.5f * v);
    return m;
}

TEST(LinearLUTMapper, ClampsTheInputAndRescalesTheEntryByTheDomain) {
    // Four entries put the input on a scale of 0 to 3. An input of 0.5 falls at 1.5, halfway
    // between 1000 and 3000, and the resulting 2000 is divided by 4095 to give about 0.488.
    const LinearLUTMapper m = makeLinear({0.0f, 1000.0f, 3000.0f, 4095.0f}, 4095.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float in, entry;
    } cases[] = {
        {"below 0", -0.5f, 0.0f},       {"NaN", nan, 0.0f},         {"above 1", 2.0f, 4095.0f},
        {"entry 1", 1.0f / 3, 1000.0f}, {"halfway", 0.5f, 2000.0f}, {"one", 1.0f, 4095.0f},
    };
    for (const Case& c : cases) {
        const PixelRGB<float> got = m.map({c.in, c.in, c.in});
        EXPECT_NEAR(got.r, c.entry / 4095.0f, 1e-6f) << c.name;
        EXPECT_NEAR(got.g, (4095.0f - c.entry) / 4095.0f, 1e-6f) << c.name;
        EXPECT_NEAR(got.b, 0.5f * c.entry / 4095.0f, 1e-6f) << c.name;
    }
}

// Calling fill on this mapper changes nothing: the entries stay, and no 3-D table is made. An
// input of 0.75 still falls halfway between 0.25 and 1, giving 0.625 in red.
TEST(LinearLUTMapper, FillLeavesTheTableAlone) {
    LinearLUTMapper m = makeLinear({0.0f, 0.25f, 1.0f}, 1.0f);
    const LinearLUTMapper before = m;
    m.fill([](const PixelRGB<float>&) { return PixelRGB<float>(0.5f, 0.5f, 0.5f); }, 3);
    EXPECT_EQ(m.size, 3);
    EXPECT_EQ(m.entries, before.entries);
    EXPECT_TRUE(m.table.empty());
    EXPECT_EQ(m.map({0.75f, 0.75f, 0.75f}), before.map({0.75f, 0.75f, 0.75f}));
}

}  // namespace
