#include "formats/LUTMapper.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

namespace {

using namespace vusk;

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

const PixelRGB<float> kSamples[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.3f, 0.7f, 0.1f}, {0.9f, 0.2f, 0.55f},
                                    {0.51f, 0.5f, 0.49f}, {0.12f, 0.81f, 0.95f}, {1.0f, 0.0f, 0.5f}};

TEST(TetrahedralLUTMapper, ReproducesAffineTablesExactly) {
    // Tetrahedral interpolation is exact for an affine map, in every one of the six tetrahedra.
    const auto f = [](float r, float g, float b) {
        return PixelRGB<float>(0.5f * r + 0.2f * g, g - 0.3f * b + 0.1f, 0.25f * r + 0.25f * g + 0.5f * b);
    };
    const TetrahedralLUTMapper m = makeMapper(33, f);
    for (const auto& c : kSamples) expectPixelNear(m.map(c), f(c.r, c.g, c.b), 2e-6f);
    const TetrahedralLUTMapper coarse = makeMapper(2, f);
    for (const auto& c : kSamples) expectPixelNear(coarse.map(c), f(c.r, c.g, c.b), 2e-6f);
}

TEST(TetrahedralLUTMapper, ColoursOffTheCubeReadTheBorder) {
    const auto identity = [](float r, float g, float b) { return PixelRGB<float>(r, g, b); };
    const TetrahedralLUTMapper m = makeMapper(5, identity);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectPixelNear(m.map({-2.0f, 7.0f, nan}), {0.0f, 1.0f, 0.0f}, 0.0f);
    TetrahedralLUTMapper empty;
    EXPECT_EQ(empty.map({0.2f, 0.3f, 0.4f}), PixelRGB<float>(0.2f, 0.3f, 0.4f));
}

TEST(TetrahedralLUTMapper, FillStoresTheRuleAtEveryGridPointWithinTheDomain) {
    const auto f = [](const PixelRGB<float>& c) { return PixelRGB<float>(c.g, 0.5f * c.b, 1.0f - c.r); };
    struct Case {
        int n;
        std::array<float, 3> lo, hi;
    };
    const Case cases[] = {{33, {0, 0, 0}, {1, 1, 1}}, {32, {0, 0, 0}, {1, 1, 1}}, {5, {-0.5f, 0, 0.25f}, {1.5f, 2, 0.75f}}};
    for (const Case& c : cases) {
        TetrahedralLUTMapper m;
        m.domainMin = c.lo;
        m.domainMax = c.hi;
        m.resizeTable(c.n);
        m.fill(f, c.n);
        const float s = 1.0f / static_cast<float>(c.n - 1);
        for (int i = 0; i < c.n; i += c.n / 4)
            for (int j = 0; j < c.n; ++j)
                for (int k = 0; k < c.n; k += 3) {
                    const PixelRGB<float> v = f({i * s, j * s, k * s});
                    const PixelRGB<float> want(c.lo[0] + (c.hi[0] - c.lo[0]) * v.r, c.lo[1] + (c.hi[1] - c.lo[1]) * v.g,
                                               c.lo[2] + (c.hi[2] - c.lo[2]) * v.b);
                    expectPixelNear(m.table[i][j][k], want, 1e-6f);
                }
    }
}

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

}  // namespace
