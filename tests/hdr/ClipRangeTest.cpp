#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "hdr/ClipRange.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

// The level of bin k as the walk reports it.
float binValue(int k) { return 2.0f * (static_cast<float>(k) * 1.5259022e-5f); }
int binOf(float v) { return static_cast<int>(v * 32767.5f); }

TEST(ClipRange, FractionZeroAndNoPixels) {
    const std::vector<Px> px(10, Px{0.5f, 0.7f, 0.2f});
    EXPECT_EQ(findClipRange(px.data(), 10, 1, 0.0), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(findClipRange(px.data(), 0, 0, 0.9999), (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(ClipRange, UniformImageBracketsItsBin) {
    const std::vector<Px> px(1000, Px{0.2f, 1.0f, 0.4f});
    const auto [low, high] = findClipRange(px.data(), 100, 10, 0.9999);
    EXPECT_FLOAT_EQ(high, 0.99998474f);
    EXPECT_FLOAT_EQ(low, 0.9999542f);
}

TEST(ClipRange, HundredPixelsKeepOneAtEachEnd) {
    // 100 pixels with largest channels 0, 0.01, ..., 0.99: the walk stops in
    // the bin of the 99th pixel; low stays just below the second one.
    std::vector<Px> px;
    for (int i = 0; i < 100; ++i) px.push_back({0.0f, i * 0.01f, i * 0.005f});
    const auto [low, high] = findClipRange(px.data(), 10, 10, 0.9999);
    EXPECT_EQ(high, binValue(binOf(98 * 0.01f)));
    EXPECT_EQ(low, binValue(binOf(0.01f) - 1));
}

TEST(ClipRange, OutOfRangeValuesFallIntoTheEndBins) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Undefined, negative and too large for the bin conversion: the first
    // bin; from 2 upward: the last.
    std::vector<Px> px{{nan, nan, nan}, {-1, -2, -3}, {nan, -1, nan}, {5, 1, 1}, {1, 70000, 1}, {3, 3, 3}};
    const auto [low, high] = findClipRange(px.data(), 6, 1, 0.9999);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, binValue(65534));
}

}  // namespace
}  // namespace vusk
