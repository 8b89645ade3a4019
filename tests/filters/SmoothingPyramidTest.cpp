/*
 * Checks the builder of a stack of smoothed luma planes, where level 0 is the luma of the source
 * and each later level is the one below it passed through a filter with that level's own sigmas.
 * The builder works incrementally: levels already present are kept and used as input, and only
 * missing ones are made. It has two forms, one filling null slots in an array of pool buffers and
 * one appending to a vector of planes. Expected levels come from calling the same filters
 * directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/MemoryManager.h"
#include "filters/BilateralGrid.h"
#include "filters/LocalModeGrid.h"
#include "filters/SmoothingPyramid.h"

using namespace vusk;

namespace {

// Width and height differ, so swapping them would show.
constexpr int kW = 40, kH = 30;
// Both sigma tables are indexed by level. Entry 0 is a placeholder, since level 0 is plain luma
// and is not filtered.
const float kSigmaS[] = {0, 4, 8, 12};
const float kSigmaR[] = {0, 0.1f, 0.15f, 0.2f};

std::vector<float> interleaved(int channels, unsigned seed) {
    // Seeded by the caller, so a failure repeats with the same pixels.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> v(std::size_t(kW) * kH * channels);
    for (float& x : v) x = d(rng);
    return v;
}

// Owns the level buffers of one test. A null slot means a missing level for the builder to
// allocate. Buffers go back to the memory manager, so a test that fills a slot itself must
// allocate from there as well. The destructor also runs when an ASSERT leaves the test early.
struct PoolLevels {
    std::vector<float*> p;
    explicit PoolLevels(std::size_t n) : p(n, nullptr) {}
    ~PoolLevels() {
        for (float* l : p)
            if (l) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(l));
    }
};

}  // namespace

TEST(SmoothingPyramid, CountOneGivesOnlyLumaForThreeAndFourChannels) {
    for (int channels : {3, 4}) {
        const auto src = interleaved(channels, 1);
        PoolLevels levels(2);
        buildSmoothingPyramid(src.data(), levels.p.data(), kSigmaS, kSigmaR, 1, kW, kH, true, channels);
        ASSERT_NE(levels.p[0], nullptr);
        // The array has two slots but the count is 1, so the second must stay untouched.
        EXPECT_EQ(levels.p[1], nullptr);
        for (int i = 0; i < kW * kH; ++i) {
            const float* s = src.data() + std::size_t(i) * channels + (channels - 3);  // skips float 0 of four
            ASSERT_FLOAT_EQ(levels.p[0][i], 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2]);
        }
    }
}

TEST(SmoothingPyramid, EachLevelSmoothsTheOneBelowWithItsOwnSigmas) {
    const auto src = interleaved(3, 2);
    for (bool edgeAware : {true, false}) {
        PoolLevels levels(4);
        buildSmoothingPyramid(src.data(), levels.p.data(), kSigmaS, kSigmaR, 4, kW, kH, edgeAware, 3);
        for (int i = 1; i < 4; ++i) {
            std::vector<float> expect(std::size_t(kW) * kH);
            // The flag chooses the filter: local mode when edge aware, bilateral grid otherwise.
            // The expected plane is computed from the built level below, so each step is judged
            // alone and differences do not add up.
            if (edgeAware)
                localModeFilter(levels.p[i - 1], expect.data(), kW, kH, kSigmaS[i], kSigmaR[i]);
            else
                bilateralGridFilter(levels.p[i - 1], expect.data(), kW, kH, kSigmaS[i], kSigmaR[i]);
            for (int k = 0; k < kW * kH; ++k) ASSERT_NEAR(levels.p[i][k], expect[k], 1e-6f) << i << edgeAware;
        }
    }
}

TEST(SmoothingPyramid, PresentLevelsAreKeptAndTheSourceIsNotReadForThem) {
    PoolLevels levels(3);
    // The size is in bytes: 40 * 30 * 4 = 4800, four for each float.
    levels.p[0] = reinterpret_cast<float*>(MemoryManager::instance()->allocate(kW * kH * 4));
    levels.p[2] = reinterpret_cast<float*>(MemoryManager::instance()->allocate(kW * kH * 4));
    for (int i = 0; i < kW * kH; ++i) {
        // A vertical step at column 20, which gives the filter an edge to work on.
        levels.p[0][i] = (i % kW) < kW / 2 ? 0.2f : 0.7f;
        // A marker far outside the luma range, so rebuilding this level would be noticed.
        levels.p[2][i] = 42.0f;
    }
    // A null source: level 0 is there, so it must not be touched.
    buildSmoothingPyramid(static_cast<const float*>(nullptr), levels.p.data(), kSigmaS, kSigmaR, 3, kW, kH, false, 3);
    ASSERT_NE(levels.p[1], nullptr);
    std::vector<float> expect(std::size_t(kW) * kH);
    bilateralGridFilter(levels.p[0], expect.data(), kW, kH, kSigmaS[1], kSigmaR[1]);
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_NEAR(levels.p[1][i], expect[i], 1e-6f);
        // Level 2 is kept even though the level below it was only just built.
        ASSERT_EQ(levels.p[2][i], 42.0f);
    }
    // With count 0 there is nothing to build, and the null source must not be read.
    buildSmoothingPyramid(static_cast<const float*>(nullptr), levels.p.data(), kSigmaS, kSigmaR, 0, kW, kH, false, 3);
}

TEST(SmoothingPyramid, VectorFormAppendsMissingLevels) {
    std::vector<PixelRGB<float>> src(std::size_t(kW) * kH);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (auto& p : src) p = {d(rng), d(rng), d(rng)};

    std::vector<std::vector<float>> levels;
    // In this form the vector's length says which levels exist, and count 0 appends none.
    buildSmoothingPyramid(src.data(), levels, kSigmaS, kSigmaR, 0, kW, kH, false);
    EXPECT_TRUE(levels.empty());
    buildSmoothingPyramid(src.data(), levels, kSigmaS, kSigmaR, 2, kW, kH, false);
    ASSERT_EQ(levels.size(), 2u);
    for (int i = 0; i < kW * kH; ++i)
        ASSERT_FLOAT_EQ(levels[0][i], 0.299f * src[i].r + 0.587f * src[i].g + 0.114f * src[i].b);
    std::vector<float> expect(std::size_t(kW) * kH);
    bilateralGridFilter(levels[0].data(), expect.data(), kW, kH, kSigmaS[1], kSigmaR[1]);
    for (int i = 0; i < kW * kH; ++i) ASSERT_NEAR(levels[1][i], expect[i], 1e-6f);

    // Extending keeps the stored levels and reads them, not the source.
    levels[1].assign(levels[1].size(), 0.5f);
    // The cast gives the null pointer a pixel type, which a bare nullptr would not supply. The
    // edge-aware flag differs from the earlier call and affects only the level added now.
    buildSmoothingPyramid(static_cast<const PixelRGB<float>*>(nullptr), levels, kSigmaS, kSigmaR, 3, kW, kH, true);
    ASSERT_EQ(levels.size(), 3u);
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(levels[1][i], 0.5f);
        // Smoothing a constant plane returns the constant. A level built from anything other than
        // the replaced level 1 would not be 0.5 throughout.
        ASSERT_NEAR(levels[2][i], 0.5f, 1e-6f);
    }
}
