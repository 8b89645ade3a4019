#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/SCurve.h"
#include "core/Types.h"
#include "filters/EdgeMask.h"

using namespace vusk;

namespace {

float flatValue(float amount) { return clampUnit(applySCurveGain(0.0f, std::pow(amount, 4.0f) + 1.0f, 0.8f, 0.5f)); }

}  // namespace

TEST(EdgeMaskTest, ConstantPlaneHoldsTheShapedZeroGradient) {
    for (auto [w, h] : {std::pair{40, 30}, std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}}) {
        std::vector<float> src(w * h, 0.42f), dst(w * h, -1.0f);
        for (float amount : {0.0f, 0.245f, 1.0f}) {
            buildEdgeMask(src.data(), dst.data(), w, h, amount, 10.0f);
            for (float v : dst) ASSERT_FLOAT_EQ(v, flatValue(amount)) << w << "x" << h << " amount " << amount;
        }
    }
    // The two ends of the amount: a flat plane is no edge at 0, all edge at 1.
    EXPECT_NEAR(flatValue(0.0f), 0.0f, 1e-3);
    EXPECT_EQ(flatValue(1.0f), 1.0f);
}

TEST(EdgeMaskTest, VerticalStepPeaksBesideTheStep) {
    constexpr int W = 64, H = 24, kStep = 32;
    std::vector<float> src(W * H), dst(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src[y * W + x] = x < kStep ? 0.0f : 1.0f;
    buildEdgeMask(src.data(), dst.data(), W, H, 0.0f);
    for (int y = 0; y < H; ++y) {
        const float* row = dst.data() + y * W;
        const float peak = *std::max_element(row, row + W);
        EXPECT_GT(peak, 0.5f);
        EXPECT_TRUE(row[kStep - 1] == peak || row[kStep] == peak) << "row " << y;
        // The same along the rows: a vertical step has no vertical gradient.
        EXPECT_FLOAT_EQ(row[kStep], dst[kStep]);
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(row[x], flatValue(0.0f), 1e-3) << x;
        for (int x = W - 16; x < W; ++x) EXPECT_NEAR(row[x], flatValue(0.0f), 1e-3) << x;
        for (int x = 0; x < W; ++x) ASSERT_TRUE(row[x] >= 0.0f && row[x] <= 1.0f);
    }
}

TEST(EdgeMaskTest, InPlaceAndTheDefaultGradientScaleAgree) {
    constexpr int W = 31, H = 17;
    std::vector<float> src(W * H), a(W * H), b(W * H);
    for (int i = 0; i < W * H; ++i) src[i] = 0.5f + 0.5f * std::sin(0.37f * (i % W)) * std::cos(0.21f * (i / W));
    buildEdgeMask(src.data(), a.data(), W, H, 0.65f, 10.0f);
    b = src;
    buildEdgeMask(b.data(), b.data(), W, H, 0.65f);
    EXPECT_EQ(a, b);
}

// A plane one sample wide or one row high has no gradient across it: the
// mask is the one of a wide plane made of copies of it, and each tap carries
// the factor amount * 0.5 + 0.25 (0.3725 at 0.245), which a wider gradient
// scale at amount 0 reproduces before the shaping.
TEST(EdgeMaskTest, OneSampleWideAndOneRowHighPlanes) {
    constexpr int kLength = 23, kCopies = 5;
    std::vector<float> line(kLength);
    for (int i = 0; i < kLength; ++i) line[i] = i < 11 ? 0.2f : 0.2f + 0.03f * (i - 10);
    struct Case {
        const char* name;
        int w, h;
    };
    for (const Case& c : {Case{"one sample wide", 1, kLength}, Case{"one row high", kLength, 1}}) {
        const bool column = c.w == 1;
        // The same profile repeated across kCopies columns (or rows).
        const int ww = column ? kCopies : kLength, wh = column ? kLength : kCopies;
        std::vector<float> wide(static_cast<std::size_t>(ww) * wh);
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) wide[y * ww + x] = line[column ? y : x];
        std::vector<float> mask(kLength), wideMask(wide.size()), plain(kLength);
        buildEdgeMask(line.data(), mask.data(), c.w, c.h, 0.245f);
        buildEdgeMask(wide.data(), wideMask.data(), ww, wh, 0.245f);
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x)
                ASSERT_NEAR(wideMask[y * ww + x], mask[column ? y : x], 1e-6f) << c.name << " " << x << "," << y;

        buildEdgeMask(line.data(), plain.data(), c.w, c.h, 0.0f, 10.0f * 0.3725f / 0.25f);
        const float gain = std::pow(0.245f, 4.0f) + 1.0f;
        EXPECT_NEAR(gain, 1.0036f, 1e-4f);
        float peak = 0.0f;
        for (int i = 0; i < kLength; ++i) {
            peak = std::max(peak, mask[i]);
            EXPECT_NEAR(mask[i], clampUnit(analysis::applySCurveGain(plain[i], gain, 0.8f, 0.5f)), 2e-3f)
                << c.name << " " << i;
        }
        EXPECT_GT(peak, 0.3f) << c.name;
    }
}

// A band of rows with its margin gives that band of the whole plane's mask
// to the bit: at the plane's top and bottom, inside it, and for bands that
// reach past both ends of a short plane.
TEST(EdgeMaskTest, ABandWithItsMarginGivesThoseRowsOfTheWholeMask) {
    struct Case {
        int w, h;
        std::size_t first, end;
    };
    const Case cases[] = {{37, 50, 0, 8},   {37, 50, 0, 1},   {37, 50, 12, 20}, {37, 50, 6, 7},
                          {37, 50, 44, 50}, {37, 50, 49, 50}, {37, 4, 0, 4},    {37, 4, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rows " << c.first << ".." << c.end);
        std::vector<float> src(std::size_t(c.w) * c.h), whole(src.size());
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = 0.5f + 0.4f * std::sin(0.61f * float(i % c.w)) * std::cos(0.47f * float(i / c.w));
        buildEdgeMask(src.data(), whole.data(), c.w, c.h, 0.245f);

        const std::size_t w = c.w, held = c.first > kEdgeMaskMarginRows ? c.first - kEdgeMaskMarginRows : 0;
        const std::size_t heldEnd = std::min<std::size_t>(c.h, c.end + kEdgeMaskMarginRows);
        // Only the band's rows and margin, in a buffer of their own.
        const std::vector<float> rows(src.begin() + held * w, src.begin() + heldEnd * w);
        std::vector<float> band((c.end - c.first) * w), scratch(edgeMaskRowsScratch(w, c.first, c.end));
        buildEdgeMaskRows(rows.data(), band.data(), scratch.data(), w, c.h, c.first, c.end, 0.245f);
        for (std::size_t i = 0; i < band.size(); ++i) ASSERT_EQ(band[i], whole[c.first * w + i]) << i;
    }
}
