#include "formats/LUTMapper.h"

#include <gtest/gtest.h>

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

}  // namespace
