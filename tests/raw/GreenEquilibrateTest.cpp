#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/Settings.h"
#include "raw/GreenEquilibrate.h"

namespace vusk {
namespace {

constexpr int kW = 48, kH = 40;

PixelRGB<float> smoothField(int x, int y) { return {0.2f + 0.004f * x, 0.3f + 0.003f * y, 0.15f + 0.002f * (x + y)}; }

// The mosaic of the smooth field for a red position.
std::vector<float> mosaic(int redX, int redY) {
    std::vector<float> plane(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const PixelRGB<float> p = smoothField(x, y);
            const int c = ((redX ^ x) & 1) + ((redY ^ y) & 1);
            plane[y * kW + x] = c == 0 ? p.r : c == 1 ? p.g : p.b;
        }
    return plane;
}

// The setting is process-wide: each test puts back the default.
struct GreenEquilibrateTest : testing::Test {
    ~GreenEquilibrateTest() override { setSetting<float>("RAW.greenEquilibrate", 2.0f); }
};

TEST_F(GreenEquilibrateTest, SmoothFieldComesBackInEveryPhase) {
    for (int phase = 0; phase < 4; ++phase) {
        const int redX = phase & 1, redY = phase >> 1;
        const std::vector<float> plane = mosaic(redX, redY);
        std::vector<PixelRGB<float>> out(kW * kH);
        greenEquilibrate(plane.data(), out.data(), kW, kH, redX, redY, nullptr);
        float worst = 0;
        for (int y = 2; y < kH - 2; ++y)
            for (int x = 2; x < kW - 2; ++x) {
                const PixelRGB<float> want = smoothField(x, y), got = out[y * kW + x];
                worst =
                    std::max({worst, std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
                // Green sites keep their own green: the difference there is 0.
                if (((x + y) & 1) == 1 - ((redX + redY) & 1)) {
                    EXPECT_NEAR(got.g, plane[y * kW + x], 1e-5f) << phase << " at " << x << "," << y;
                }
            }
        EXPECT_LT(worst, 0.01f) << "phase " << phase;
    }
}

TEST_F(GreenEquilibrateTest, SettingAtOrBelowZeroSkipsTheGreenBalance) {
    // Greens of red rows and of blue rows differ: the balance evens them.
    std::vector<float> plane(kW * kH, 0.4f);
    for (int y = 0; y < kH; y += 2)
        for (int x = 1; x < kW; x += 2) plane[y * kW + x] = 0.44f;
    auto run = [&](float setting) {
        setSetting<float>("RAW.greenEquilibrate", setting);
        std::vector<PixelRGB<float>> out(kW * kH);
        greenEquilibrate(plane.data(), out.data(), kW, kH, 0, 0, nullptr);
        return out[20 * kW + 21].g;
    };
    const float off = run(0.0f), negative = run(-1.0f), on = run(2.0f);
    EXPECT_EQ(off, negative);
    EXPECT_NE(off, on);
}

TEST_F(GreenEquilibrateTest, SmallPlanesAndCancellation) {
    // Under the refinement's size: the bilinear demosaic, no reads outside.
    for (_Size<int> size : {_Size<int>{1, 1}, _Size<int>{2, 2}, _Size<int>{7, 3}, _Size<int>{3, 9}}) {
        std::vector<float> plane(size.width * size.height, 0.25f);
        std::vector<PixelRGB<float>> out(plane.size());
        greenEquilibrate(plane.data(), out.data(), size.width, size.height, 0, 0, nullptr);
        for (const auto& p : out) EXPECT_NEAR(p.g, 0.25f, 1e-6f) << size.width << "x" << size.height;
    }
    const std::vector<float> plane = mosaic(0, 0);
    std::vector<PixelRGB<float>> out(kW * kH);
    auto cancelled = std::make_shared<ImageProcessingStatus>(std::make_shared<bool>(true));
    EXPECT_THROW(greenEquilibrate(plane.data(), out.data(), kW, kH, 0, 0, cancelled),
                 ImageProcessingStatus::cancelException);
    EXPECT_THROW(demosaicBayerBilinear(out.data(), plane.data(), kW, kH, 0, 0, cancelled),
                 ImageProcessingStatus::cancelException);
}

TEST_F(GreenEquilibrateTest, InPlaceFormsMatchTheCopyingOne) {
    // Noise makes the green balance and the directional refinement act; an
    // odd width gives the green copy a rounded-up row. The overwriting form
    // has only the green copy beside the plane, exactly (width + 1) / 2 wide:
    // a difference written over a sample another row still refines from, or
    // a green copy too short, shows as a differing pixel.
    struct Case {
        int w, h;
        float setting;
    };
    for (const Case& c : {Case{kW, kH, 2.0f}, Case{kW - 1, kH + 3, 2.0f}, Case{kW, kH, 0.0f}, Case{6, 5, 2.0f}}) {
        setSetting<float>("RAW.greenEquilibrate", c.setting);
        const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
        std::vector<float> plane(n);
        unsigned seed = 7;
        for (float& v : plane) {
            seed = seed * 1103515245u + 12345u;
            v = 0.3f + 0.2f * static_cast<float>((seed >> 9) % 1000) / 1000.0f;
        }
        std::vector<PixelRGB<float>> copying(n), inPlace(n);
        greenEquilibrate(plane.data(), copying.data(), c.w, c.h, 1, 0, nullptr);
        std::vector<float> consumed = plane, scratch(2 * n, -1.0f);
        greenEquilibrateInPlace(consumed.data(), inPlace.data(), c.w, c.h, 1, 0, nullptr, scratch.data());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(inPlace[i], copying[i]) << c.w << "x" << c.h << " at " << i;
        std::vector<PixelRGB<float>> overwriting(n);
        std::vector<float> overwritten = plane, greens(static_cast<std::size_t>(c.w + 1) / 2 * c.h, -1.0f);
        greenEquilibrateOverwriting(overwritten.data(), overwriting.data(), c.w, c.h, 1, 0, nullptr, greens.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(overwriting[i], copying[i]) << "overwriting " << c.w << "x" << c.h << " at " << i;
    }
}

// Greens of red rows brighter than those of blue rows, every sample with a
// little noise: the balance evens some greens and leaves others.
std::vector<float> imbalancedGreens(int w, int h, int redX, int redY) {
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    std::uint32_t state = 7;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = ((redX ^ x) & 1) + ((redY ^ y) & 1);
            const float base = c == 1 ? 0.4f + ((y & 1) ? 0.01f : -0.01f) : (c == 0 ? 0.3f : 0.2f);
            plane[static_cast<std::size_t>(y) * w + x] = base + 0.004f * noise();
        }
    return plane;
}

std::uint64_t bytesDigest(const std::vector<float>& values) {
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < values.size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

TEST_F(GreenEquilibrateTest, GreenBalanceKeepsItsValuesBitForBit) {
    // The balance runs several sites at a time: every site must still get
    // the value it got one site at a time (digests of those results), on
    // rows longer and shorter than a run, in all four phases, with many and
    // with few sites evened.
    struct Case {
        int w, h, redX, redY;
        float threshold;
        std::uint64_t digest;
        int changedAtLeast;
    };
    const Case cases[] = {
        {301, 14, 0, 0, 2.0f, 0xa6b6f31c153b02d7ull, 800}, {300, 13, 1, 0, 2.0f, 0xa68eee5d23707052ull, 700},
        {13, 11, 0, 1, 2.0f, 0x8329605b7110e1c5ull, 1},    {267, 12, 1, 1, 0.5f, 0xff54aed43312c4d3ull, 500},
        {12, 9, 1, 1, 2.0f, 0x76c1e032d8e8bd7bull, 1},
    };
    for (const Case& c : cases) {
        std::vector<float> plane = imbalancedGreens(c.w, c.h, c.redX, c.redY);
        const std::vector<float> before = plane;
        suppressGreenImbalance(plane.data(), c.w, c.h, c.threshold, c.redX, c.redY);
        int changed = 0;
        for (std::size_t i = 0; i < plane.size(); ++i) changed += plane[i] != before[i];
        EXPECT_GE(changed, c.changedAtLeast) << c.w << "x" << c.h;
        EXPECT_EQ(bytesDigest(plane), c.digest) << c.w << "x" << c.h << " phase " << c.redX << c.redY;
    }
}

TEST(DemosaicBayerBilinear, CornersAndEdgesUseOnlyNeighboursInside) {
    // RGGB 4 x 4 with distinct samples.
    std::vector<float> p(16);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<float>(i);
    std::vector<PixelRGB<float>> out(16);
    demosaicBayerBilinear(out.data(), p.data(), 4, 4, 0, 0, nullptr);
    // Red corner (0, 0): G of its two orthogonal neighbours, B its one diagonal.
    EXPECT_FLOAT_EQ(out[0].r, 0);
    EXPECT_FLOAT_EQ(out[0].g, (1 + 4) / 2.0f);
    EXPECT_FLOAT_EQ(out[0].b, 5);
    // Green (1, 0) on the red first row: R horizontal, B from the row below.
    EXPECT_FLOAT_EQ(out[1].r, (0 + 2) / 2.0f);
    EXPECT_FLOAT_EQ(out[1].b, 5);
    // Blue (1, 1), interior: four diagonal reds, four orthogonal greens.
    EXPECT_FLOAT_EQ(out[5].r, (0 + 2 + 8 + 10) / 4.0f);
    EXPECT_FLOAT_EQ(out[5].g, (1 + 9 + 4 + 6) / 4.0f);
    // Blue (3, 1) on the last column: three greens, two diagonal reds.
    EXPECT_FLOAT_EQ(out[7].g, (3 + 11 + 6) * 0.33333334f);
    EXPECT_FLOAT_EQ(out[7].r, (2 + 10) / 2.0f);
}

TEST(InterpolateXTransFast, FlatMosaicStaysFlat) {
    char pattern[6][6];
    const char tile[6][6] = {{1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
                             {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1}};
    std::memcpy(pattern, tile, sizeof pattern);
    std::vector<float> plane(12 * 12);
    const float value[3] = {0.2f, 0.5f, 0.7f};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) plane[y * 12 + x] = value[static_cast<int>(pattern[y % 6][x % 6])];
    std::vector<PixelRGB<float>> out(144);
    interpolateXTransFast(plane.data(), out.data(), 12, 12, pattern);
    // The corner green whose 2 x 2 neighbourhood is all green has no red
    // near it and takes its own sample in every channel.
    EXPECT_EQ(out[0].r, 0.5f);
    EXPECT_EQ(out[0].b, 0.5f);
    for (std::size_t i = 1; i < out.size(); ++i) {
        const auto& p = out[i];
        EXPECT_NEAR(p.r, 0.2f, 1e-6f) << i;
        EXPECT_NEAR(p.g, 0.5f, 1e-6f) << i;
        EXPECT_NEAR(p.b, 0.7f, 1e-6f) << i;
    }
}

}  // namespace
}  // namespace vusk
