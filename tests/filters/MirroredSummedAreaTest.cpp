// The mirrored summed-area table behind the variable blurs: box sums against
// a direct sum over mirrored reads, and exact means where single-precision
// sums would have lost whole levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "filters/MirroredSummedArea.h"

using namespace vusk;

namespace {

int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }

std::vector<PixelRGB<float>> randomPixels(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.2f, 1.3f);
    std::vector<PixelRGB<float>> p(static_cast<std::size_t>(w) * h);
    for (auto& v : p) v = {u(rng), u(rng), u(rng)};
    return p;
}

}  // namespace

TEST(MirroredSummedArea, BoxSumsEqualDirectSumsOverTheMirroredImage) {
    struct Case {
        int w, h, border;
    };
    // No border, a border up to the smaller side less one, single rows and columns.
    const Case cases[] = {{7, 5, 0}, {7, 5, 4}, {12, 9, 3}, {1, 6, 0}, {6, 1, 0}, {2, 9, 1}, {40, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", border " << c.border);
        const auto image = randomPixels(c.w, c.h, static_cast<unsigned>(c.w * 31 + c.h));
        MirroredSummedArea table(c.w, c.h, c.border);
        table.build(image.data());
        for (int k = 0; k <= c.border; ++k)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    double r = 0, g = 0, b = 0;
                    for (int dy = -k; dy <= k; ++dy)
                        for (int dx = -k; dx <= k; ++dx) {
                            const PixelRGB<float>& p =
                                image[static_cast<std::size_t>(mirror(y + dy, c.h)) * c.w + mirror(x + dx, c.w)];
                            r += p.r, g += p.g, b += p.b;
                        }
                    const PixelRGB<double> s = table.boxSum(x, y, k);
                    ASSERT_NEAR(s.r, r, 1e-9) << x << ", " << y << " k " << k;
                    ASSERT_NEAR(s.g, g, 1e-9) << x << ", " << y << " k " << k;
                    ASSERT_NEAR(s.b, b, 1e-9) << x << ", " << y << " k " << k;
                }
    }
}

TEST(MirroredSummedArea, SmallBoxesFarIntoALargeSumStayExact) {
    // A constant of 187.3 over 640 x 400 lifts the far sums to 4.8e7, what a
    // constant 1 reaches on a 48-megapixel picture: a single-precision table
    // returns 3 x 3 means there that are several whole levels off.
    constexpr int W = 640, H = 400, kBorder = 8;
    constexpr float kValue = 187.3f;
    const std::vector<PixelRGB<float>> image(static_cast<std::size_t>(W) * H, PixelRGB<float>(kValue));
    MirroredSummedArea table(W, H, kBorder);
    table.build(image.data());
    struct Case {
        int x, y, k;
    };
    const Case cases[] = {{W - 1, H - 1, 1}, {W - 2, H - 3, 0}, {W / 2, H - 1, 1}, {W - 1, H / 2, kBorder}, {0, 0, 1}};
    for (const Case& c : cases) {
        const double area = (2.0 * c.k + 1) * (2.0 * c.k + 1);
        const PixelRGB<float> m = table.boxMean(c.x, c.y, c.k, area);
        EXPECT_EQ(m, PixelRGB<float>(kValue)) << c.x << ", " << c.y << " k " << c.k;
    }
}
