/*
 * Pins down three tone helpers with hand-worked values: a minimum and maximum scan, a brightness
 * curve that a negated parameter undoes, and a median luminance level taken from an image. The
 * level cases share one table and go through imageOf, which turns a flat pixel list into the image
 * the function takes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "filters/ToneHelpers.h"

namespace vusk {
namespace {

TEST(ParallelMinMax, EmptyAndLargeInputs) {
    const auto none = parallelMinMax(nullptr, 0);
    // With nothing to scan the pair stays reversed, minimum above maximum, so a caller can tell it
    // from a real range.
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
    // The expected value is about 0.846: 0.5 raised to 1 / 0.37, or 2.70, is 0.154, taken from 1.
    EXPECT_NEAR(brightnessCurve(0.5f, 0.9f), 1.0f - std::pow(0.5f, 1.0f / 0.37f), 1e-6f);
    EXPECT_NEAR(brightnessCurve(1.75f, 0.5f), 1.75f, 1e-6f);
    EXPECT_EQ(brightnessCurve(0.3f, 0.0f), 0.3f);
}

std::shared_ptr<const _ImageData<PixelRGB<float>>> imageOf(const std::vector<PixelRGB<float>>& pixels, int width) {
    // The height is the pixel count divided by width, so the count must be a multiple of it: 12
    // pixels at width 4 give 4 x 3.
    auto img = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(width, static_cast<int>(pixels.size()) / width),
                                                             TOLVA_RGB);
    std::copy(pixels.begin(), pixels.end(), img->data());
    return img;
}

TEST(MedianLuminanceLevel, Table) {
    using Px = PixelRGB<float>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Px> halves(100, Px(0.2f));
    std::fill(halves.begin() + 50, halves.end(), Px(0.8f));
    std::vector<Px> mostlyUndefined(10, Px(nan));
    std::fill(mostlyUndefined.begin() + 6, mostlyUndefined.end(), Px(0.5f));
    std::vector<Px> huge(4, Px(3e9f));
    huge[3] = Px(0.5f);
    // Expected levels are steps of 1/256: white gives 255/256, and 0.2 gives 51/256 since 0.2 *
    // 255 = 51. With 50 pixels on either side the darker half decides. Six NaNs out of ten, or
    // three values of 3e9 out of four, pull the median to black.
    const struct {
        const char* name;
        std::vector<Px> pixels;
        int width;
        float level;
    } cases[] = {
        {"black", std::vector<Px>(12, Px(0.0f)), 4, 0.0f},
        {"white", std::vector<Px>(12, Px(1.0f)), 3, 0.99609375f},
        {"one pixel", {Px{0.9f, 0.7f, 0.8f}}, 1, 0.0f},
        {"halves 0.2 and 0.8", halves, 10, 51.0f / 256.0f},
        {"undefined counts as black", mostlyUndefined, 5, 0.0f},
        {"beyond the integer range counts as black", huge, 2, 0.0f},
        {"above white", std::vector<Px>(6, Px(4.0f)), 3, 0.99609375f},
        {"colour", std::vector<Px>(4, Px{1.0f, 0.0f, 0.0f}), 2, 76.0f / 256.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(medianLuminanceLevel(imageOf(c.pixels, c.width)), c.level) << c.name;
    EXPECT_EQ(medianLuminanceLevel(nullptr), 0.0f);
}

}  // namespace
}  // namespace vusk
