#include <gtest/gtest.h>

#include "color/Halton.h"

using namespace vusk;

TEST(HaltonTest, PointsAreRadicalInversesInPrimeBases) {
    struct Case {
        int index;
        float expected[3];
    };
    // 5 = 101 in base 2, 12 in base 3, 10 in base 5; 11 = 1011, 102, 21.
    const Case cases[] = {{0, {0.0f, 0.0f, 0.0f}},
                          {1, {0.5f, 1.0f / 3, 0.2f}},
                          {2, {0.25f, 2.0f / 3, 0.4f}},
                          {5, {0.625f, 2.0f / 3 + 1.0f / 9, 0.04f}},
                          {11, {0.8125f, 2.0f / 3 + 1.0f / 27, 0.2f + 0.08f}}};
    for (const Case& c : cases) {
        float inverseBases[3], out[3] = {-1, -1, -1};
        int digits[3];
        haltonPoint(c.index, 3, inverseBases, digits, out);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], c.expected[j], 1e-6f) << "index " << c.index << " dim " << j;
    }
}

TEST(HaltonTest, TwoDimensionalPointsStayInsideTheUnitSquareAndDiffer) {
    float inverseBases[2], prev[2] = {-1, -1};
    int digits[2];
    for (int i = 1; i < 200; ++i) {
        float p[2];
        haltonPoint(i, 2, inverseBases, digits, p);
        EXPECT_GT(p[0], 0.0f);
        EXPECT_LT(p[0], 1.0f);
        EXPECT_GT(p[1], 0.0f);
        EXPECT_LT(p[1], 1.0f);
        EXPECT_FALSE(p[0] == prev[0] && p[1] == prev[1]);
        prev[0] = p[0];
        prev[1] = p[1];
    }
}
