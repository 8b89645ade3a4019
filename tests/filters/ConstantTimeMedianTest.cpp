/*
 * Checks the 8-bit median filter against a brute-force median that collects and partially sorts
 * each window. Random images cover several radii, channel counts and memory budgets, with sizes
 * both larger and smaller than the window. Further tests use padded rows and simple patterns whose
 * medians can be worked out by hand, the latter through the single-plane function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "filters/ConstantTimeMedian.h"

namespace vusk {
namespace {

// The definition: the middle sample of the window, edges repeated.
std::vector<std::uint8_t> bruteForceMedian(const std::vector<std::uint8_t>& src, int w, int h, int r, int cn) {
    std::vector<std::uint8_t> out(src.size());
    std::vector<std::uint8_t> window;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < cn; ++c) {
                // Each channel gets its own median, so the window is emptied and refilled per
                // channel of the interleaved image.
                window.clear();
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sx = std::clamp(x + dx, 0, w - 1);
                        const int sy = std::clamp(y + dy, 0, h - 1);
                        window.push_back(src[(static_cast<std::size_t>(sy) * w + sx) * cn + c]);
                    }
                // The window holds (2r+1)^2 samples, an odd number, so there is one exact middle:
                // index 4 of 9 for r = 1. nth_element puts the right value there without sorting
                // the rest.
                std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
                out[(static_cast<std::size_t>(y) * w + x) * cn + c] = window[window.size() / 2];
            }
    return out;
}

TEST(ConstantTimeMedian, MatchesBruteForceMedian) {
    struct Case {
        int w, h, r, cn;
    };
    // The 3 x 2 image with r = 7 has a window of 225 samples drawn from six pixels, so nearly all
    // of them are edge repeats.
    const Case cases[] = {
        {37, 23, 1, 1},
        {64, 40, 3, 1},
        {50, 31, 7, 3},
        {29, 33, 3, 4},
        {41, 17, 7, 4},
        {80, 12, 1, 3},
        // Smaller than the window in one or both directions.
        {5, 30, 3, 1},
        {30, 4, 7, 1},
        {3, 2, 7, 4},
        {1, 1, 1, 1},
        {2, 9, 3, 3},
    };
    // A budget that cuts the image into many stripes and one that keeps it whole.
    const std::size_t budgets[] = {544 * 20, kMedianDefaultMemoryBudget};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> src(static_cast<std::size_t>(c.w) * c.h * c.cn);
        // Clustered values exercise both neighbouring and distant coarse bins.
        for (auto& v : src) v = static_cast<std::uint8_t>((rng() % 3 == 0) ? rng() % 256 : 120 + rng() % 20);
        const auto expected = bruteForceMedian(src, c.w, c.h, c.r, c.cn);
        // Both budgets are held to the same expected image: the budget may change how the work is
        // cut up, but never a pixel.
        for (std::size_t budget : budgets) {
            std::vector<std::uint8_t> dst(src.size(), 0);
            // Steps count bytes from one row to the next; here the rows are packed, so a step is
            // width times channels.
            const std::size_t step = static_cast<std::size_t>(c.w) * c.cn;
            constantTimeMedianFilter(src.data(), dst.data(), c.w, c.h, step, step, c.r, c.cn, budget);
            EXPECT_EQ(dst, expected) << c.w << "x" << c.h << " r " << c.r << " cn " << c.cn << " budget " << budget;
        }
    }
}

TEST(ConstantTimeMedian, RowStepsLeaveThePaddingAlone) {
    const int w = 20, h = 11, srcStep = 27, dstStep = 31;
    // Source padding holds 200, above the largest pixel value 19 * 10 = 190, so padding read as
    // image data can pull a median up. Destination padding holds 9 and must keep it.
    std::vector<std::uint8_t> src(static_cast<std::size_t>(srcStep) * h, 200), dst(dstStep * h, 9);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * srcStep + x] = packed[y * w + x] = static_cast<std::uint8_t>(x * y);
    constantTimeMedianFilter(src.data(), dst.data(), w, h, srcStep, dstStep, 3, 1, kMedianDefaultMemoryBudget);
    // The reference reads the packed copy, which has no padding to mistake for pixels.
    const auto expected = bruteForceMedian(packed, w, h, 3, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(dst[y * dstStep + x], expected[y * w + x]);
        for (int x = w; x < dstStep; ++x) ASSERT_EQ(dst[y * dstStep + x], 9);
    }
}

TEST(ConstantTimeMedian, TopLeftWindowRepeatsTheFirstRowAndColumn) {
    // r = 1: the corner's window holds rows 0, 0, 1 and columns 0, 0, 1, so
    // five of its nine samples come from the bright first row and column.
    const int w = 8, h = 6;
    std::vector<std::uint8_t> src(w * h, 0), dst(w * h, 0);
    for (int x = 0; x < w; ++x) src[x] = 255;
    for (int y = 0; y < h; ++y) src[y * w] = 255;
    medianFilterPlane(dst.data(), src.data(), w, h, 1);
    EXPECT_EQ(dst[0], 255);
    // The window around (2, 2) covers rows and columns 1 to 3 only, which are all dark.
    EXPECT_EQ(dst[2 * w + 2], 0);
}

TEST(ConstantTimeMedian, LoneBrightPixelAndLineVanish) {
    const int w = 16, h = 16;
    std::vector<std::uint8_t> src(w * h, 10), dst(w * h, 0);
    src[5 * w + 5] = 250;
    for (int y = 0; y < h; ++y) src[y * w + 11] = 250;
    // A 7 x 7 window has 49 samples and meets at most seven from the line and one from the lone
    // pixel. Eight bright samples cannot reach the middle position, so the background value wins
    // everywhere.
    medianFilterPlane(dst.data(), src.data(), w, h, 3);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t v) { return v == 10; }));
}

}  // namespace
}  // namespace vusk
