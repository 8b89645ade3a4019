/*
 * Checks how pixel values above 1 are set aside before a filter and added back after it. A split
 * clamps each channel to 0..1, scales it by a factor and keeps what exceeded 1; the merge divides
 * by the same factor and adds that excess. The excess can be held in a full plane, taken again
 * from the unsplit image, or kept only for the rows that have some. The plane is the reference
 * whose bits the other two ways must reproduce. Split and merge must receive the same size and
 * factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "filters/HighlightExcess.h"

using namespace vusk;

// For 3.0 the excess is 2.0 and the clamped 1.0 becomes 0.5; negatives and NaN become 0 in both
// outputs. The initial 9s show that a zero excess is written too.
TEST(HighlightExcessTest, SplitSetsTheExcessAsideAndScalesTheClampedPart) {
    struct Case {
        float v, excess, image;
    };
    // factor 0.5
    const Case cases[] = {{1.0f, 0.0f, 0.5f}, {1.5f, 0.5f, 0.5f}, {-0.2f, 0.0f, 0.0f},
                          {0.4f, 0.0f, 0.2f}, {NAN, 0.0f, 0.0f},  {3.0f, 2.0f, 0.5f}};
    for (const Case& c : cases) {
        PixelRGB<float> image(c.v, 0.25f, c.v), excess(9.0f, 9.0f, 9.0f);
        splitHighlightExcess(&image, &excess, 1, 1, 0.5f);
        EXPECT_FLOAT_EQ(image.r, c.image) << c.v;
        EXPECT_FLOAT_EQ(image.b, c.image) << c.v;
        EXPECT_FLOAT_EQ(excess.r, c.excess) << c.v;
        EXPECT_FLOAT_EQ(image.g, 0.125f);
        EXPECT_EQ(excess.g, 0.0f);
    }
}

// Red ramps from 0 to 3 and green sits exactly on the limit of 1, which must produce no excess.
// After the split no channel may be above the factor, the scaled value of 1.
TEST(HighlightExcessTest, SplitThenMergeRestoresNonNegativeValues) {
    constexpr int W = 37, H = 11;
    std::vector<PixelRGB<float>> image(W * H), original, excess(W * H);
    for (int i = 0; i < W * H; ++i) image[i] = PixelRGB<float>(3.0f * i / (W * H - 1), 1.0f, 0.003f * (i % 1000));
    original = image;
    for (float factor : {0.5f, 1.0f}) {
        image = original;
        splitHighlightExcess(image.data(), excess.data(), W, H, factor);
        for (const auto& p : image) ASSERT_LE(std::max({p.r, p.g, p.b}), factor);
        mergeHighlightExcess(image.data(), excess.data(), W, H, factor);
        for (int i = 0; i < W * H; ++i) {
            ASSERT_NEAR(image[i].r, original[i].r, 1e-6) << i;
            ASSERT_NEAR(image[i].g, original[i].g, 1e-6) << i;
            ASSERT_NEAR(image[i].b, original[i].b, 1e-6) << i;
        }
    }
    // Negative values come back as 0.
    PixelRGB<float> p(-0.5f, 0.5f, -2.0f), e;
    splitHighlightExcess(&p, &e, 1, 1, 0.5f);
    mergeHighlightExcess(&p, &e, 1, 1, 0.5f);
    EXPECT_EQ(p, PixelRGB<float>(0.0f, 0.5f, 0.0f));
}

// Passing nullptr to the split stores nothing, so the caller must keep the original image for the
// merge.
TEST(HighlightExcessTest, WithoutABufferTheExcessComesAgainFromTheUnsplitImage) {
    // The same values as with the buffer, bit for bit, NaN and negatives included.
    std::vector<PixelRGB<float>> original = {
        {1.0f, 1.5f, -0.2f}, {NAN, 3.0f, 0.4f}, {0.0f, -0.0f, 1.0000001f}, {2.5f, 0.99f, INFINITY}};
    const int n = static_cast<int>(original.size());
    for (float factor : {0.5f, 1.0f}) {
        auto buffered = original, unbuffered = original;
        std::vector<PixelRGB<float>> excess(original.size());
        splitHighlightExcess(buffered.data(), excess.data(), n, 1, factor);
        splitHighlightExcess(unbuffered.data(), nullptr, n, 1, factor);
        ASSERT_EQ(std::memcmp(buffered.data(), unbuffered.data(), n * sizeof(PixelRGB<float>)), 0) << factor;
        mergeHighlightExcess(buffered.data(), excess.data(), n, 1, factor);
        mergeHighlightExcessOf(unbuffered.data(), original.data(), n, 1, factor);
        EXPECT_EQ(std::memcmp(buffered.data(), unbuffered.data(), n * sizeof(PixelRGB<float>)), 0) << factor;
    }
}

// Only one pixel lies behind each pointer, so a zero in either dimension must stop all access.
TEST(HighlightExcessTest, EmptyImageLeavesBothBuffersUntouched) {
    PixelRGB<float> image(2.0f), excess(7.0f);
    splitHighlightExcess(&image, &excess, 0, 5, 0.5f);
    splitHighlightExcess(&image, &excess, 5, 0, 0.5f);
    mergeHighlightExcess(&image, &excess, 0, 0, 0.5f);
    EXPECT_EQ(image, PixelRGB<float>(2.0f));
    EXPECT_EQ(excess, PixelRGB<float>(7.0f));
}

// The excess kept by rows gives the plane's bits, NaN, negatives and -0
// included, and holds only the rows that go above 1.
TEST(HighlightExcessTest, RowsKeptAsideGiveThePlanesBits) {
    constexpr int W = 5, H = 4;
    std::vector<PixelRGB<float>> original(W * H, PixelRGB<float>(0.5f));
    original[1] = {-0.0f, NAN, -0.3f};  // row 0: nothing above 1
    original[W + 2] = {1.5f, 0.2f, INFINITY};
    // The first float above 1 leaves an excess of about 1.2e-7, yet its row must be held. With row
    // 1 that makes two; NaN and negatives do not count.
    original[3 * W + 4] = {0.1f, 1.0000001f, 1.0f};
    for (float factor : {0.5f, 1.0f}) {
        SCOPED_TRACE(factor);
        auto plane = original, rows = original;
        std::vector<PixelRGB<float>> excess(W * H);
        splitHighlightExcess(plane.data(), excess.data(), W, H, factor);
        HighlightExcessRows kept;
        kept.split(rows.data(), W, H, factor);
        EXPECT_EQ(kept.heldRows(), 2);
        ASSERT_EQ(std::memcmp(plane.data(), rows.data(), sizeof(PixelRGB<float>) * W * H), 0);
        // What a filter between the two may leave: -0 in a row without excess.
        plane[0].r = rows[0].r = -0.0f;
        // Adding +0 turns -0 into +0, so the plane's merge changes the sign bit here. Rows without
        // stored excess must give the same bits, which simply skipping the addition would not.
        mergeHighlightExcess(plane.data(), excess.data(), W, H, factor);
        kept.merge(rows.data(), W, H, factor);
        EXPECT_EQ(std::memcmp(plane.data(), rows.data(), sizeof(PixelRGB<float>) * W * H), 0);
    }
}
