#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "filters/ToneHelpers.h"

namespace vusk {
namespace {

TEST(ParallelMinMax, EmptyAndLargeInputs) {
    const auto none = parallelMinMax(nullptr, 0);
    EXPECT_EQ(none.first, FLT_MAX);
    EXPECT_EQ(none.second, -FLT_MAX);
    std::vector<float> v(1 << 20, 0.5f);
    v[12345] = -3.0f;
    v[999999] = 7.25f;
    const auto mm = parallelMinMax(v.data(), v.size());
    EXPECT_EQ(mm.first, -3.0f);
    EXPECT_EQ(mm.second, 7.25f);
}

TEST(BrightnessCurve, InversePairsAndPassThroughAboveOne) {
    for (float k : {0.3f, 0.9f})
        for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
            EXPECT_NEAR(brightnessCurve(brightnessCurve(x, k), -k), x, 1e-5f) << x << " " << k;
    EXPECT_NEAR(brightnessCurve(0.5f, 0.9f), 1.0f - std::pow(0.5f, 1.0f / 0.37f), 1e-6f);
    EXPECT_NEAR(brightnessCurve(1.75f, 0.5f), 1.75f, 1e-6f);
    EXPECT_EQ(brightnessCurve(0.3f, 0.0f), 0.3f);
}

}  // namespace
}  // namespace vusk
