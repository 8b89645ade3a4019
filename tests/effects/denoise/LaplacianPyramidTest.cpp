// The Laplacian pyramid: level sizes, the reduce kernel, the clamped
// expansion and the exact rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/denoise/LaplacianPyramid.h"

namespace vusk {
namespace {

using test::makeImage;
using test::makeRandomImage;
using test::RgbImage;

// Each side halves rounding down (65 gives 32), and a level is added while the depth allows it and
// both of its sides reach the minimum. For 129 x 64 at depth 5 the next level, 64 x 32, still
// passes at exactly 32, but 32 x 16 does not, so two entries remain. Depth 0 gives the same single
// entry as depth 1.
TEST(LaplacianPyramid, LevelSizesFollowTheDepthAndTheMinimumSide) {
    struct Case {
        int w, h, levels;
        std::vector<_Size<int>> sizes;
    };
    const Case cases[] = {
        {130, 130, 3, {{130, 130}, {65, 65}, {32, 32}}},
        {100, 60, 3, {{100, 60}}},  // 50 x 30 would fall below 32
        {64, 64, 0, {{64, 64}}},
        {64, 64, 1, {{64, 64}}},
        {129, 64, 5, {{129, 64}, {64, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " levels " << c.levels);
        const auto input = makeRandomImage(c.w, c.h, 3);
        const LaplacianPyramid p = buildLaplacianPyramid(input, c.levels, 32);
        // Stops the test on a mismatch, because the loop below indexes c.sizes with the pyramid's
        // own count.
        ASSERT_EQ(p.size(), c.sizes.size());
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i]->size(), c.sizes[i]) << "entry " << i;
        if (p.size() == 1) {
            // The lone entry needs a buffer of its own, or a later change to the pyramid would
            // write into the caller's image.
            EXPECT_NE(p[0]->data(), input->data());
            for (std::size_t i = 0; i < input->area(); ++i)
                ASSERT_EQ(p[0]->data()[i].g, input->data()[i].g) << "a single entry is a copy";
        }
    }
}

TEST(LaplacianPyramid, ReduceUsesTheFourTapKernelWithClampedEdges) {
    // An impulse at (1, 1) of a 4 x 4 image: rows and columns weigh 3/8 where
    // the impulse is one of the two centre taps and 1/8 where it is the outer one.
    auto src = makeImage(4, 4);
    src->at(1, 1) = PixelRGB<float>(1.0f);
    // Filled with -1, which these weights cannot produce from this source, so an output pixel left
    // unwritten shows up.
    auto dst = makeImage(2, 2, PixelRGB<float>(-1.0f));
    // Output 0 reads source positions -1 to 2, with -1 clamped to 0, so position 1 is a centre
    // tap. Output 1 reads 1 to 4, with 4 clamped to 3, so position 1 is an outer tap. The axes
    // multiply: 3/8 x 3/8 = 9/64, 3/8 x 1/8 = 3/64 and 1/8 x 1/8 = 1/64.
    reducePyramidLevel(src->data(), dst->data(), 4, 4, 2, 2);
    EXPECT_FLOAT_EQ(dst->at(0, 0).r, 9.0f / 64.0f);
    EXPECT_FLOAT_EQ(dst->at(1, 0).g, 3.0f / 64.0f);
    EXPECT_FLOAT_EQ(dst->at(0, 1).b, 3.0f / 64.0f);
    EXPECT_FLOAT_EQ(dst->at(1, 1).r, 1.0f / 64.0f);
}

TEST(LaplacianPyramid, ExpansionOfAnOddWidthLevelClampsToTheLastCoarseColumn) {
    // A 32-wide coarse row holding its column index, expanded to 65 columns.
    auto coarse = makeImage(32, 2, [](int x, int y) { return PixelRGB<float>(float(x + 100 * y)); });
    struct Case {
        int x, y;
        float want;
    };
    // An even x takes coarse column x / 2, an odd x the mean of that column and the next, and y
    // works the same way. At x 63 the next column would be 32, so 31 counts twice. At (2, 1) the
    // rows 0 and 1 mix: (1 + 101) / 2 = 51.
    const Case cases[] = {
        {0, 0, 0.0f},   {1, 0, 0.5f},  {62, 0, 31.0f}, {63, 0, 31.0f},
        {64, 0, 31.0f}, {2, 1, 51.0f}, {3, 1, 51.5f},  {64, 3, 131.0f},  // rows past the last repeat it too
    };
    for (const Case& c : cases) {
        const PixelRGB<float> v = expandPyramidLevel(coarse->data(), 32, 2, c.x, c.y);
        EXPECT_FLOAT_EQ(v.r, c.want) << "x " << c.x << " y " << c.y;
        EXPECT_FLOAT_EQ(v.b, c.want);
    }
}

TEST(LaplacianPyramid, CollapseRebuildsTheInputAndKeepsTheLevelsAboveTheTarget) {
    // The range goes past [0, 1] on both sides, so a clamp anywhere in the build or the collapse
    // would break the rebuild.
    const auto input = makeRandomImage(131, 97, 11, -0.2f, 1.3f);
    for (int toLevel : {0, 1, 2}) {
        // Built anew for each target, since the collapse rewrites the pyramid and drops the
        // entries it has folded in.
        LaplacianPyramid p = buildLaplacianPyramid(input, 3, 16);
        ASSERT_EQ(p.size(), 3u);
        const auto lowPass1 = p[1]->size();
        collapseLaplacianPyramid(p, toLevel);
        // Entries 0 to toLevel remain. Target 2 is already the coarsest of the three entries, so
        // nothing is folded and the count stays 3.
        EXPECT_EQ(p.size(), static_cast<std::size_t>(std::min(toLevel, 2) + 1));
        if (toLevel == 1) {
            EXPECT_EQ(p.back()->size(), lowPass1);
        }
        // Only a collapse down to entry 0 puts all the detail back, so the other targets have no
        // input to compare with.
        if (toLevel != 0) continue;
        float worst = 0.0f;
        for (std::size_t i = 0; i < input->area(); ++i) {
            const PixelRGB<float> a = input->data()[i], b = p[0]->data()[i];
            worst = std::max({worst, std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
        }
        EXPECT_LE(worst, 1e-5f);
        EXPECT_EQ(p[0]->colorProfileType(), input->colorProfileType());
    }
}

TEST(LaplacianPyramid, BuiltInTheCallersImageItHoldsTheLevelsOfABuiltCopy) {
    struct Case {
        const char* what;
        int w, h, levels;
    };
    const Case cases[] = {
        {"one entry", 70, 50, 1},
        {"two levels", 70, 50, 2},
        {"three levels, odd sides", 131, 97, 3},
        {"stops at one entry", 100, 60, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = makeRandomImage(c.w, c.h, 12, -0.2f, 1.3f);
        const RgbImage before(*input);
        const LaplacianPyramid copied = buildLaplacianPyramid(input, c.levels, 32);
        // The fill of -5 lies outside the input's range, so a finest entry that was not fully
        // written differs from the copied build.
        auto finest = makeImage(c.w, c.h, PixelRGB<float>(-5.0f));
        const LaplacianPyramid held = buildLaplacianPyramid(input, c.levels, 32, finest);
        ASSERT_EQ(held.size(), copied.size());
        // This compares the pointers, not the pixels: entry 0 must be the caller's image itself.
        EXPECT_EQ(held[0], finest);
        for (std::size_t k = 0; k < held.size(); ++k)
            EXPECT_EQ(std::memcmp(held[k]->data(), copied[k]->data(), held[k]->sizeInBytes()), 0) << "entry " << k;
        EXPECT_EQ(std::memcmp(input->data(), before.data(), before.sizeInBytes()), 0) << "the input is only read";
    }
}

TEST(LaplacianPyramid, RowsRebuiltFromTheInputAreTheCollapseOfItsTwoLevelPyramid) {
    // Odd and even sides, one column or row of the coarse level, values
    // outside [0, 1] where the rebuild is not exact.
    struct Case {
        int w, h;
    };
    const Case cases[] = {{70, 50}, {131, 97}, {65, 64}, {64, 130}, {3, 2}, {2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const auto input = makeRandomImage(c.w, c.h, 31, -0.4f, 1.6f);
        LaplacianPyramid pyramid = buildLaplacianPyramid(input, 2, 1);
        ASSERT_EQ(pyramid.size(), 2u);
        // Taken before the collapse, which removes entry 1 from the pyramid; the row rebuild below
        // still needs the coarse level.
        const auto coarse = pyramid[1];
        collapseLaplacianPyramid(pyramid, 0);
        std::vector<PixelRGB<float>> row(static_cast<std::size_t>(c.w), PixelRGB<float>(-9.0f));
        int differing = 0;
        for (int y = 0; y < c.h; ++y) {
            rebuiltPyramidRow(*input, *coarse, y, row.data());
            // Adds one for each row whose bytes differ, so a failure gives a single count of bad
            // rows instead of a message per pixel. The comparison is bit for bit, with no
            // tolerance.
            differing += std::memcmp(row.data(), pyramid[0]->row(y), row.size() * sizeof(PixelRGB<float>)) != 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(LaplacianPyramid, ACollapseWithAGainScalesTheFinestDetailAsAPassBeforeItWould) {
    // Gains above, at and below 1; a collapse that stops above the finest
    // level never reads it.
    struct Case {
        float gain;
        int toLevel;
    };
    const Case cases[] = {{1.0f, 0}, {1.35f, 0}, {0.7f, 0}, {1.35f, 1}};
    const auto input = makeRandomImage(131, 97, 13, -0.2f, 1.3f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " to level " << c.toLevel);
        LaplacianPyramid passed = buildLaplacianPyramid(input, 3, 16);
        LaplacianPyramid fused = buildLaplacianPyramid(input, 3, 16);
        // A copy of the finest detail from before the collapse, to show at the end whether it was
        // touched.
        const RgbImage detail(*fused[0]);
        // For target 1 no pass is made, so the two pyramids agree only if the gain is ignored
        // there.
        if (c.toLevel == 0) {
            for (std::size_t i = 0; i < passed[0]->area(); ++i) {
                PixelRGB<float>& d = passed[0]->data()[i];
                // Detail is stored around a neutral 0.5, so the gain scales the distance from 0.5:
                // 0.6 at gain 1.35 becomes 0.1 x 1.35 + 0.5 = 0.635. The order of the operations
                // matters, as the results are compared byte for byte.
                d = {(d.r - 0.5f) * c.gain + 0.5f, (d.g - 0.5f) * c.gain + 0.5f, (d.b - 0.5f) * c.gain + 0.5f};
            }
        }
        collapseLaplacianPyramid(passed, c.toLevel);
        collapseLaplacianPyramid(fused, c.toLevel, c.gain);
        ASSERT_EQ(fused.size(), passed.size());
        for (std::size_t k = 0; k < fused.size(); ++k)
            EXPECT_EQ(std::memcmp(fused[k]->data(), passed[k]->data(), fused[k]->sizeInBytes()), 0) << "entry " << k;
        if (c.toLevel > 0) {
            EXPECT_EQ(std::memcmp(fused[0]->data(), detail.data(), detail.sizeInBytes()), 0)
                << "a collapse that stops above the finest level leaves it alone";
        }
    }
}

TEST(LaplacianPyramid, ConstantImageHasNeutralDetailAndTheConstantAsResidual) {
    for (float value : {0.5f, 0.3f}) {
        const auto input = makeImage(130, 70, PixelRGB<float>(value));
        const LaplacianPyramid p = buildLaplacianPyramid(input, 3, 16);
        ASSERT_EQ(p.size(), 3u);
        // With 0.5 the kernel's eighths and the halves of the expansion are exact in binary, so no
        // error is allowed; 0.3 has to be rounded.
        const float tol = value == 0.5f ? 0.0f : 1e-6f;
        for (std::size_t k = 0; k < p.size(); ++k) {
            // The last entry is the low-pass residual and keeps the constant. The entries before
            // it hold a difference of zero, stored as 0.5.
            const float want = k + 1 < p.size() ? 0.5f : value;
            for (std::size_t i = 0; i < p[k]->area(); ++i)
                ASSERT_NEAR(p[k]->data()[i].g, want, tol) << "value " << value << " level " << k << " index " << i;
        }
    }
}

}  // namespace
}  // namespace vusk
