// The analysis unit's blur, highlight split and merge, and byte mean filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/AnalysisRoutines.h"
#include "filters/BoxFilter.h"
#include "filters/GaussianApprox.h"

using namespace vusk;

// The expected bytes follow from repeating the edge pixel. In the row 0, 0, 255 with radius 1 the
// last mean is (0 + 255 + 255) / 3 = 170; in the column 0, 30, 90 the first is (0 + 0 + 30) / 3 =
// 10.
TEST(AnalysisRoutinesTest, ByteMeanFilterRepeatsTheBorder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> src;
        int width, height, radiusY, radiusX;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"one row", {0, 0, 255}, 3, 1, 0, 1, {0, 85, 170}},
        {"radii 0 copy", {9, 200, 31, 4, 77, 250}, 3, 2, 0, 0, {9, 200, 31, 4, 77, 250}},
        {"one column", {0, 30, 90}, 1, 3, 1, 0, {10, 40, 70}},
    };
    for (const Case& c : cases) {
        // Output and scratch start with odd values, so a pixel left unwritten or a sum taken over
        // from the caller would show. The scratch holds one sum per column.
        std::vector<std::uint8_t> dst(c.src.size(), 1);
        std::vector<std::int32_t> sums(c.width, -7);
        analysis::boxFilter8u(c.src.data(), dst.data(), c.width, c.height, c.width, c.width, 1, 1, c.radiusY, c.radiusX,
                              sums.data());
        EXPECT_EQ(dst, c.expected) << c.name;
    }
    // One channel of an interleaved image, as the toolkit's filter does it.
    constexpr int w = 13, h = 9;
    std::vector<std::uint8_t> rgba(w * h * 4), a(w * h * 4, 0), b(w * h * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i * 37 % 251);
    std::vector<std::int32_t> sums(w);
    // Reads channel 1 and writes channel 2 with a step of 4 bytes. Comparing the whole buffers
    // also catches writes into the other channels.
    analysis::boxFilter8u(rgba.data() + 1, a.data() + 2, w, h, 4 * w, 4 * w, 4, 4, 2, 3, sums.data());
    boxFilterBytes(rgba.data() + 1, b.data() + 2, w, h, 4 * w, 4 * w, 4, 4, 2, 3, sums.data());
    EXPECT_EQ(a, b);
}

TEST(AnalysisRoutinesTest, SplitAndMergeOfHighlights) {
    struct Case {
        float value, factor, image, excess, merged;
    };
    // Splitting limits the value to 0..1 and scales it by the factor, with the part above 1 kept
    // apart. For 1.8 and 0.5 that is 0.5 and 0.8, and merging gives 0.5 / 0.5 + 0.8 = 1.8.
    // Negative and NaN input becomes 0 and is not restored.
    const Case cases[] = {{1.8f, 0.5f, 0.5f, 0.8f, 1.8f},          {-0.2f, 0.5f, 0.0f, 0.0f, 0.0f},
                          {0.4f, 0.8f, 0.32f, 0.0f, 0.4f},         {1.0f, 0.25f, 0.25f, 0.0f, 1.0f},
                          {std::nanf(""), 0.5f, 0.0f, 0.0f, 0.0f}, {7.5f, 1.0f, 1.0f, 6.5f, 7.5f}};
    for (const Case& c : cases) {
        std::vector<PixelRGB<float>> image(3, PixelRGB<float>{c.value, c.value, c.value}), excess(3);
        analysis::splitHighlightExcess(image.data(), excess.data(), 3, 1, c.factor);
        EXPECT_NEAR(image[2].g, c.image, 1e-6f) << c.value;
        EXPECT_NEAR(excess[2].g, c.excess, 1e-6f) << c.value;
        // Merging works on the buffers the split has just written, so the two calls must stay in
        // this order.
        analysis::mergeHighlightExcess(image.data(), excess.data(), 3, 1, c.factor);
        EXPECT_NEAR(image[2].b, c.merged, 1e-6f) << c.value;
    }
}

TEST(AnalysisRoutinesTest, GaussianApproximationIsThreeBoxPasses) {
    constexpr int w = 17, h = 11;
    std::vector<PixelARGB<float>> src(w * h);
    // Each channel has its own pattern, so swapped channels or axes would change the result.
    for (int i = 0; i < w * h; ++i) src[i] = {float(i % 5), float(i % 7) * 0.1f, float(i % w) * 0.05f, float(i / w)};
    struct Case {
        float radius;
        int boxRadius;
    };
    // 2.5 and 2.57 lie on either side of the step from box radius 0 to 1. Zero and negative radii
    // must leave the image as it was.
    for (const Case& c : {Case{2.5f, 0}, Case{2.57f, 1}, Case{0.0f, 0}, Case{-3.0f, 0}, Case{8.0f, 3}}) {
        std::vector<PixelARGB<float>> dst(w * h), a(w * h), b(w * h);
        analysis::gaussianApproxBlur(dst.data(), src.data(), w, h, c.radius);
        // The passes go back and forth between two buffers, so the third ends in a. The comparison
        // is exact, which requires the blur to do the same float arithmetic as these calls.
        boxFilter(a.data(), src.data(), w, h, c.boxRadius);
        boxFilter(b.data(), a.data(), w, h, c.boxRadius);
        boxFilter(a.data(), b.data(), w, h, c.boxRadius);
        EXPECT_EQ(dst, a) << c.radius;
        if (c.boxRadius == 0) {
            EXPECT_EQ(dst, src) << c.radius;
        }
    }
    // In place gives the same.
    std::vector<PixelARGB<float>> inPlace = src, copy(w * h);
    analysis::gaussianApproxBlur(copy.data(), src.data(), w, h, 6.0f);
    // Source and destination are one buffer here, so the blur must not read pixels it has already
    // overwritten.
    analysis::gaussianApproxBlur(inPlace.data(), inPlace.data(), w, h, 6.0f);
    EXPECT_EQ(inPlace, copy);
}
