// The non-local Bayes patch denoiser: its matrix steps, the tiling, patch
// grouping and the whole pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "effects/denoise/NlBayes.h"

namespace vusk {
namespace {

using test::makeImage;
using test::RgbImage;

// A planar image whose sample (c, y, x) is c * 10000 + y * 100 + x.
std::vector<float> indexedPlanes(const NlBayesSize& size) {
    // The planes follow one another, so a sample sits at c * wh + y * width + x. For c 1, y 7, x 3
    // the value is 10703. These whole numbers are exact in float, which lets the tiling tests
    // compare with plain equality.
    std::vector<float> v(size.whc);
    for (std::uint32_t c = 0; c < size.channels; ++c)
        for (std::uint32_t y = 0; y < size.height; ++y)
            for (std::uint32_t x = 0; x < size.width; ++x)
                v[c * size.wh + y * size.width + x] = float(c * 10000 + y * 100 + x);
    return v;
}

TEST(NlBayesMatrices, InvertSymmetricMatchesADoublePrecisionInverse) {
    // The same side as the covariance matrices in the group tests below.
    constexpr unsigned n = 27;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        std::vector<float> a(n * n);
        for (float& v : a) v = d(gen);
        // A A^T + n I is symmetric positive definite and well conditioned.
        std::vector<double> m(n * n);
        std::vector<float> f(n * n);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j) {
                double s = i == j ? n : 0.0;
                for (unsigned t = 0; t < n; ++t) s += double(a[i * n + t]) * a[j * n + t];
                m[i * n + j] = s;
                // The function under test gets the matrix rounded to float, while the reference
                // below works on the double values.
                f[i * n + j] = static_cast<float>(s);
            }
        // Gauss-Jordan in double as the reference.
        std::vector<double> inv(n * n, 0.0);
        for (unsigned i = 0; i < n; ++i) inv[i * n + i] = 1.0;
        // Each step scales the pivot row to a pivot of 1 and clears that column in the other rows,
        // doing the same to inv, which turns from the identity into the inverse. No row swaps are
        // needed because the matrix is positive definite.
        for (unsigned col = 0; col < n; ++col) {
            // Copied first, because the loop overwrites the pivot itself when j reaches col.
            const double p = m[col * n + col];
            for (unsigned j = 0; j < n; ++j) {
                m[col * n + j] /= p;
                inv[col * n + j] /= p;
            }
            for (unsigned r = 0; r < n; ++r)
                if (r != col) {
                    // Also copied first: the loop sets this element to zero at j == col, and the
                    // later columns still need the old factor.
                    const double q = m[r * n + col];
                    for (unsigned j = 0; j < n; ++j) {
                        m[r * n + j] -= q * m[col * n + j];
                        inv[r * n + j] -= q * inv[col * n + j];
                    }
                }
        }
        // A result of 0 means success, and the inverse replaces the matrix in f.
        ASSERT_EQ(invertSymmetric(f.data(), n), 0);
        double worst = 0, largest = 0;
        for (unsigned i = 0; i < n * n; ++i) {
            worst = std::max(worst, std::fabs(f[i] - inv[i]));
            largest = std::max(largest, std::fabs(inv[i]));
        }
        // The largest error is measured against the largest element of the inverse, so the bound
        // does not depend on the matrix's scale.
        EXPECT_LE(worst / largest, 1e-4) << "seed " << seed;
    }
    struct Case {
        const char* what;
        std::vector<float> m;
    };
    // The indefinite matrix fails at its second pivot: the first is 1, then 1 - 2 x 2 = -3. The
    // NAN case guards the form of the pivot test, since a plain "less than or equal to zero" is
    // false for NAN and would let it through.
    const Case refused[] = {
        {"zero pivot", {0, 0, 0, 1}},
        {"negative pivot", {-1, 0, 0, 1}},
        {"indefinite", {1, 2, 2, 1}},
        {"not a number", {NAN, 0, 0, 1}},
    };
    // Taken by value, because the function works in the matrix it is given and the table is const.
    for (Case c : refused) EXPECT_EQ(invertSymmetric(c.m.data(), 2), 1) << c.what;
}

TEST(NlBayesMatrices, MultiplyTransposeCentreAndCovariance) {
    const std::vector<float> a = {1, 2, 3, 4, 5, 6};  // 2 x 3
    const std::vector<float> b = {1, 0, 0, 1, 2, 3};  // 3 x 2
    std::vector<float> r(4);
    // The sizes are rows of a, the shared dimension, then columns of b. The first element is 1 x 1
    // + 2 x 0 + 3 x 2 = 7.
    multiplyMatrices(r.data(), a.data(), b.data(), 2, 3, 2);
    EXPECT_EQ(r, (std::vector<float>{7, 11, 16, 23}));
    std::vector<float> s = {1, 2, 3, 4};
    transposeSquare(s.data(), 2);
    EXPECT_EQ(s, (std::vector<float>{1, 3, 2, 4}));
    // A row holds one sample position across the patches and a column is one patch. Row 0 is {1,
    // 3} with mean 2, row 1 is {2, 6} with mean 4.
    std::vector<float> g = {1, 3, 2, 6}, means(2), cov(4);  // 2 rows x 2 columns
    centerGroup(g.data(), means.data(), 2, 2);
    EXPECT_EQ(means, (std::vector<float>{2, 4}));
    EXPECT_EQ(g, (std::vector<float>{-1, 1, -2, 2}));
    // Needs the centred group from the step above. The last element is (-2 x -2 + 2 x 2) / 2 = 4;
    // dividing by the count less one would give 8.
    groupCovariance(g.data(), cov.data(), 2, 2);
    EXPECT_EQ(cov, (std::vector<float>{1, 2, 2, 4})) << "divided by the patch count";
}

TEST(NlBayesTiles, GridOfTheTileCount) {
    struct Case {
        unsigned parts, columns, rows;
    };
    // The two factors are the closest pair whose product is the tile count, with the larger one as
    // the columns: 15 gives 5 x 3, and a prime such as 7 gives a single row.
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{8, 4, 2}, Case{9, 3, 3}, Case{15, 5, 3}, Case{7, 7, 1}}) {
        unsigned columns = 0, rows = 0;
        splitTileGrid(c.parts, columns, rows);
        EXPECT_EQ(columns, c.columns) << c.parts;
        EXPECT_EQ(rows, c.rows) << c.parts;
    }
}

TEST(NlBayesTiles, SplitThenMergeGivesTheImageBack) {
    struct Case {
        std::uint32_t w, h, tileW;
    };
    // The expected width is the image width divided by 4 columns, rounded up, plus a border of 13
    // on both sides: 101 gives 26 + 26 = 52. A one-pixel image still gets eight tiles of 27.
    for (const Case c : {Case{100, 50, 51}, Case{101, 50, 52}, Case{1, 1, 27}, Case{1, 40, 27}, Case{2, 2, 27}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const NlBayesSize size = nlBayesSize(c.w, c.h, 3);
        const std::vector<float> image = indexedPlanes(size);
        std::vector<std::vector<float>> tiles;
        NlBayesSize tileSize;
        ASSERT_EQ(splitIntoTiles(image, tiles, size, tileSize, 13, 8), 0);
        ASSERT_EQ(tiles.size(), 8u);
        EXPECT_EQ(tileSize.width, c.tileW);
        std::vector<float> back;
        // The merge takes the original size as well, since it has to drop both the tile borders
        // and the padding that filled up the last tiles.
        ASSERT_EQ(mergeTiles(back, tiles, size, tileSize, 13), 0);
        EXPECT_EQ(back, image);
    }
    // The padding of the 101-wide image: columns 101..103 repeat 100, 99, 98.
    const NlBayesSize size = nlBayesSize(101, 50, 3), padded = nlBayesSize(104, 50, 3);
    std::vector<float> out;
    ASSERT_EQ(padToSize(indexedPlanes(size), out, size, padded), 0);
    for (std::uint32_t c = 0; c < 3; ++c) {
        const float* row = out.data() + c * padded.wh + 7 * padded.width;
        EXPECT_EQ(row[101], row[100]);
        EXPECT_EQ(row[102], row[99]);
        EXPECT_EQ(row[103], row[98]);
    }
}

TEST(NlBayesTiles, TilesAreCutFromThePaddedAndBorderedImage) {
    // The tiles are read straight from the image; they must hold what the
    // image padded to whole tiles and given a mirrored border holds there,
    // also where a narrow image reflects more than once.
    struct Case {
        std::uint32_t w, h;
        unsigned border, parts;
    };
    // With width 1 the border of 13 is far wider than the picture, so one reflection is not
    // enough. Border 0 with nine parts cuts 3 x 3 tiles that do not overlap.
    for (const Case c : {Case{100, 50, 13, 8}, Case{101, 51, 13, 8}, Case{1, 40, 13, 8}, Case{5, 3, 13, 8},
                         Case{7, 1, 4, 2}, Case{9, 9, 0, 9}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " border " << c.border << " parts " << c.parts);
        const NlBayesSize size = nlBayesSize(c.w, c.h, 3);
        const std::vector<float> image = indexedPlanes(size);
        unsigned columns = 0, rows = 0;
        splitTileGrid(c.parts, columns, rows);
        // Rounded up so that the grid covers the image: 101 x 51 on 4 x 2 tiles gives 26 x 26, and
        // so a padded size of 104 x 52.
        const std::uint32_t tw = (c.w + columns - 1) / columns, th = (c.h + rows - 1) / rows;
        const NlBayesSize padded = nlBayesSize(tw * columns, th * rows, 3);
        std::vector<float> paddedImage, bordered;
        ASSERT_EQ(padToSize(image, paddedImage, size, padded), 0);
        addMirrorBorder(paddedImage, bordered, padded, c.border);
        const std::uint32_t bw = padded.width + 2 * c.border, bh = padded.height + 2 * c.border;

        std::vector<std::vector<float>> tiles;
        NlBayesSize tileSize;
        ASSERT_EQ(splitIntoTiles(image, tiles, size, tileSize, c.border, c.parts), 0);
        ASSERT_EQ(tiles.size(), std::size_t{columns} * rows);
        ASSERT_EQ(tileSize.width, tw + 2 * c.border);
        ASSERT_EQ(tileSize.height, th + 2 * c.border);
        // Tile (p, q) starts at (q * tw, p * th) in the bordered image. The tile begins one border
        // before its own area and the bordered image is shifted by one border, so the two offsets
        // cancel and no border term appears in the index.
        for (unsigned p = 0; p < rows; ++p)
            for (unsigned q = 0; q < columns; ++q)
                for (std::uint32_t ch = 0; ch < 3; ++ch)
                    for (std::uint32_t y = 0; y < tileSize.height; ++y)
                        for (std::uint32_t x = 0; x < tileSize.width; ++x)
                            ASSERT_EQ(tiles[p * columns + q][ch * tileSize.wh + y * tileSize.width + x],
                                      bordered[ch * bw * bh + (p * th + y) * bw + q * tw + x])
                                << "tile " << p << "," << q << " channel " << ch << " at " << x << "," << y;
    }
}

TEST(NlBayesTiles, PadAndCropRefuseAWrongTargetAndLeaveItAlone) {
    const NlBayesSize big = nlBayesSize(10, 8, 3), small = nlBayesSize(9, 8, 3);
    const std::vector<float> source = indexedPlanes(big);
    struct Case {
        bool pad;
        const char* message;
    };
    // Both calls ask for the impossible with the same two sizes: padding 10 columns into 9, and
    // cropping 10 columns out of 9.
    for (const Case c : {Case{true, "o_imSym must be greater than i_im!!!\n"},
                         Case{false, "i_imSym must be greater than o_im!!!\n"}}) {
        std::vector<float> target(5, -1.0f);
        // Capturing has to start before the call, as the refusal is reported on standard output as
        // well as by the result of 1.
        testing::internal::CaptureStdout();
        const int result =
            c.pad ? padToSize(source, target, big, small) : cropToSize(target, indexedPlanes(small), big, small);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(printed, c.message);
        // Five elements fit neither size, so a resize before the check would also show here.
        EXPECT_EQ(target, std::vector<float>(5, -1.0f)) << "the target is untouched";
    }
}

TEST(NlBayesTiles, MirrorBorderRepeatsTheEdgeAndCopesWithTinyImages) {
    const NlBayesSize size = nlBayesSize(3, 2, 1);
    const std::vector<float> source = {0, 1, 2, 10, 11, 12};
    std::vector<float> t;
    // The edge sample is repeated: column -1 reads column 0 and column -2 reads column 1. Two
    // extra samples on each side turn 3 x 2 into 7 x 6.
    addMirrorBorder(source, t, size, 2);
    ASSERT_EQ(t.size(), 7u * 6u);
    const std::vector<float> firstRow = {11, 10, 10, 11, 12, 12, 11};  // row -2 mirrors row 1
    EXPECT_EQ(std::vector<float>(t.begin(), t.begin() + 7), firstRow);
    // Two border rows of 7 samples come first, so image row 0 starts at offset 14.
    const std::vector<float> middle = {1, 0, 0, 1, 2, 2, 1};  // row 0
    EXPECT_EQ(std::vector<float>(t.begin() + 14, t.begin() + 21), middle);
    // A single sample has to be reflected again and again to fill 1 + 2 x 13 = 27 columns and
    // rows. The target still holds the earlier result and must be resized.
    addMirrorBorder({5.0f}, t, nlBayesSize(1, 1, 1), 13);
    EXPECT_EQ(t, std::vector<float>(27 * 27, 5.0f));
}

TEST(NlBayesParams, BetaAndTau) {
    // The switch sits at exactly 50: just below it beta is 1.2, and from 50 on it is 1.0. The
    // first argument is the strength times 100, as in the tiling by hand below, so a strength of
    // 0.5 is the turning point.
    EXPECT_FLOAT_EQ(nlBayesParams(49.9f, 3).beta, 1.2f);
    EXPECT_FLOAT_EQ(nlBayesParams(50.0f, 3).beta, 1.0f);
    EXPECT_FLOAT_EQ(nlBayesParams(10.0f, 3).tau, 432.0f);
}

TEST(NlBayesGroups, GroupSizeFollowsTheEighteenthDistanceOrTau) {
    // A tile of 20 x 20 with the reference at (8, 8).
    const NlBayesSize size = nlBayesSize(20, 20, 3);
    const NlBayesParams params = nlBayesParams(10.0f, 3);
    // Room for 81 patches of 27 samples, the largest group a search returns here, as the flat tile
    // below shows.
    std::vector<float> g1(27 * 81), g2(27 * 81);
    std::vector<std::uint32_t> idx(81);
    // The row-major index of the reference in one plane: 8 * 20 + 8 = 168.
    const std::uint32_t ij = 8 * 20 + 8;
    {
        const std::vector<float> flat(size.whc, 100.0f);
        // Between equal patches the distance is 0, which is within tau (432 for these parameters),
        // so all 81 candidates join.
        EXPECT_EQ(findSimilarPatches(flat, ij, size, params, g1, g2, idx), 81u);
    }
    // Distinct large values: every distance differs and the eighteenth is far above tau.
    std::vector<float> rough(size.whc);
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> d(0.0f, 255.0f);
    for (float& v : rough) v = d(gen);
    // The eighteenth distance is the limit here and is itself left out, so 17 closer patches
    // remain.
    EXPECT_EQ(findSimilarPatches(rough, ij, size, params, g1, g2, idx), 17u);
}

TEST(NlBayesGroups, AGroupThatCannotBeInvertedKeepsItsNoisyPatches) {
    // Without noise a lone patch has a zero covariance and so a zero pivot.
    const NlBayesSize size = nlBayesSize(20, 20, 3);
    std::mt19937 gen(6);
    std::uniform_real_distribution<float> d(0.0f, 255.0f);
    std::vector<float> noisyGroup(27), estimate(27), means(27), covariance(27 * 27);
    for (float& v : noisyGroup) v = d(gen);
    estimate = noisyGroup;
    // Kept apart so that the check below compares with the samples from before the call, whatever
    // it does to its working buffers.
    const std::vector<float> patch = noisyGroup;
    unsigned failures = 0;
    // The last argument is the number of patches. With one patch, centring leaves only zeros, and
    // a noise level of 0 adds nothing to the diagonal, so the inversion refuses the matrix and the
    // failure counter goes up by one.
    estimateGroup(noisyGroup, estimate, means, covariance, failures, size, nlBayesParams(0.0f, 3), 1);
    EXPECT_EQ(failures, 1u);
    for (unsigned k = 0; k < 27; ++k) EXPECT_NEAR(estimate[k], patch[k], 1e-4f) << k;

    // A whole flat tile without noise: every group fails, and the tile says
    // so on one line.
    const std::vector<float> tile(nlBayesSize(30, 30, 3).whc, 77.0f);
    std::vector<float> out;
    testing::internal::CaptureStdout();
    denoiseTile(tile, out, nlBayesSize(30, 30, 3), nlBayesParams(0.0f, 3));
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start of the text, so this checks the prefix. The
    // number after it is left open.
    EXPECT_EQ(printed.rfind("nInverseFailed = ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    // Overlapping estimates are averaged, and averaging the same 77 gives exactly 77, so no
    // tolerance is needed.
    EXPECT_EQ(out, tile);
}

TEST(NlBayesDenoise, ConstantStaysConstantAndOutputStaysInTheUnitRange) {
    {
        const auto in = makeImage(60, 40, PixelRGB<float>(0.3f, 0.6f, 0.9f));
        auto out = makeImage(60, 40);
        nlBayesDenoise(in->data(), out->data(), 60, 40, 0.1f);
        for (std::size_t i = 0; i < out->area(); ++i) test::expectPixelNear(out->data()[i], in->data()[i], 1e-5f);
    }
    auto in = test::makeRandomImage(50, 40, 8, -0.5f, 1.5f);
    // One pixel with a value above the range, one below it and one that is not a number. None of
    // them may leak into the neighbours' patches and push an output sample out of the unit range.
    in->at(3, 3) = {1.5f, NAN, -2.0f};
    nlBayesDenoise(in->data(), in->data(), 50, 40, 0.2f);  // one buffer in and out
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> p = in->data()[i];
        // Comparisons with NAN are false, so the two bounds together also reject a NAN result.
        for (float v : {p.r, p.g, p.b}) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v << " at " << i;
    }
    // A lone sample: 1.5 counts as 1, not a number as 0.
    auto one = makeImage(1, 1, PixelRGB<float>(1.5f, NAN, 0.5f));
    // Padding and borders can only repeat this one sample, so the patches are flat and the output
    // is the cleaned input itself.
    nlBayesDenoise(one->data(), one->data(), 1, 1, 0.1f);
    test::expectPixelNear(one->at(0, 0), {1.0f, 0.0f, 0.5f}, 1e-6f);
}

TEST(NlBayesDenoise, EveryRoadGivesTheSameSamples) {
    // The pixel road and tiles split, denoised and merged by hand agree
    // exactly; in place, and mixed in, every tile still sees the samples as
    // they were before the first write.
    struct Case {
        int w, h;
        float strength;
    };
    // Narrow pictures reflect their padding and borders into other tiles.
    for (const Case c : {Case{70, 45, 0.15f}, Case{33, 61, 0.3f}, Case{5, 3, 0.3f}, Case{9, 70, 0.2f}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto w = static_cast<std::uint32_t>(c.w), h = static_cast<std::uint32_t>(c.h);
        const auto in = test::makeRandomImage(c.w, c.h, 5, -0.1f, 1.1f);
        auto out = makeImage(c.w, c.h);
        // This result is the reference for both comparisons below, the tiles joined by hand and
        // the blends.
        nlBayesDenoise(in->data(), out->data(), w, h, c.strength);

        const NlBayesSize size = nlBayesSize(w, h, 3);
        std::vector<float> planar(size.whc);
        for (std::size_t i = 0; i < size.wh; ++i) {
            const PixelRGB<float> p = in->data()[i];
            // The denoiser works on planes in 0 to 255, so samples are clamped first and then
            // scaled. The random input holds no NAN, which std::clamp would pass through.
            planar[i] = std::clamp(p.r, 0.0f, 1.0f) * 255.0f;
            planar[size.wh + i] = std::clamp(p.g, 0.0f, 1.0f) * 255.0f;
            planar[2 * size.wh + i] = std::clamp(p.b, 0.0f, 1.0f) * 255.0f;
        }
        const NlBayesParams params = nlBayesParams(c.strength * 100.0f, 3);
        std::vector<std::vector<float>> tiles;
        NlBayesSize tileSize;
        // The hand-made tiling has to use the border from the parameters and eight parts. Another
        // grid would put tile edges elsewhere, and the sums could then differ from the pass under
        // test.
        ASSERT_EQ(splitIntoTiles(planar, tiles, size, tileSize, params.borderWidth, 8), 0);
        for (auto& tile : tiles) {
            std::vector<float> result;
            denoiseTile(tile, result, tileSize, params);
            // The split tiles are replaced by their denoised versions, borders included; the merge
            // then cuts the borders off.
            tile = result;
        }
        std::vector<float> tiled;
        ASSERT_EQ(mergeTiles(tiled, tiles, size, tileSize, params.borderWidth), 0);
        for (std::size_t i = 0; i < size.wh; ++i) {
            const PixelRGB<float> d = out->data()[i];
            // Multiplies by the reciprocal instead of dividing by 255, because the two can round
            // differently and the comparison is exact.
            ASSERT_EQ(d.r, std::clamp(tiled[i] * (1.0f / 255.0f), 0.0f, 1.0f)) << i;
            ASSERT_EQ(d.g, std::clamp(tiled[size.wh + i] * (1.0f / 255.0f), 0.0f, 1.0f)) << i;
            ASSERT_EQ(d.b, std::clamp(tiled[2 * size.wh + i] * (1.0f / 255.0f), 0.0f, 1.0f)) << i;
        }

        for (const float t : {1.0f, 0.5f}) {
            // The blend overwrites its buffer, so it gets a copy and the original samples stay
            // available for the expected value.
            auto mixed = std::make_shared<RgbImage>(*in);
            nlBayesDenoiseBlend(mixed->data(), w, h, c.strength, t);
            for (std::size_t i = 0; i < size.wh; ++i) {
                const PixelRGB<float> p = in->data()[i], d = out->data()[i], m = mixed->data()[i];
                // The original sample enters unclamped, so a blend of 0.5 can lie outside [0, 1].
                // Even at t 1 the sum p + (d - p) can round away from d, which is why the formula
                // is repeated here rather than compared with d.
                ASSERT_EQ(m.r, p.r + t * (d.r - p.r)) << "t " << t << " at " << i;
                ASSERT_EQ(m.g, p.g + t * (d.g - p.g)) << "t " << t << " at " << i;
                ASSERT_EQ(m.b, p.b + t * (d.b - p.b)) << "t " << t << " at " << i;
            }
        }
    }
}

TEST(NlBayesDenoise, TheTilingLeavesItsBlockToThePoolAndNoOtherIdleBlockBesideIt) {
    // The tiles and the bands' sums live in one pool block, idle afterwards
    // for the next buffers; an idle block the pass cannot use (a buffer of
    // the step before) goes back before that block is made instead of staying
    // mapped beside it.
    const PoolWork work;
    MemoryManager& pool = *MemoryManager::instance();
    // Empties the pool's idle list first, so that the allocation and release below leave exactly
    // one idle block of 8 MB.
    pool.releaseIdleBlocks();
    pool.free(pool.allocate(std::uint64_t{8} << 20));
    ASSERT_EQ(test::idleInPool(), "8MB");
    const auto in = test::makeRandomImage(64, 48, 3, 0.0f, 1.0f);
    auto out = makeImage(64, 48);
    nlBayesDenoise(in->data(), out->data(), 64, 48, 0.1f);
    // Read while both images are still alive, so their release cannot change the figure.
    const std::string idle = test::idleInPool();
    EXPECT_NE(idle, "8MB") << "the earlier block stayed beside the tiles";
    EXPECT_NE(idle, "0bytes") << "the tiles were not pool memory";
}

TEST(NlBayesDenoise, RaisesThePsnrOfANoisyPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto clean = test::loadPhoto(path.string(), 512);
    // The noise level is 10 on a scale of 255. The strength of 0.1 used below becomes 10 after the
    // factor of 100, so the two match.
    auto noisy = test::withNoise(*clean, 10.0f / 255.0f, 23);
    // Both measured on the clamped range the denoiser works in.
    auto reference = std::make_shared<RgbImage>(*clean);
    reference->clamp();
    // A clamped copy for the measurement only; the denoiser gets the unclamped picture. Without
    // the clamp, noise beyond the range would count against the input and make the gain look
    // larger.
    auto noisyClamped = std::make_shared<RgbImage>(*noisy);
    noisyClamped->clamp();
    auto out = makeImage(clean->width(), clean->height());
    nlBayesDenoise(noisy->data(), out->data(), clean->width(), clean->height(), 0.1f);
    // The peak is 1, so an rms difference of 0.1 is 20 dB and 0.01 is 40 dB.
    const auto psnr = [](double rms) { return 20.0 * std::log10(1.0 / rms); };
    const double before = psnr(test::rmsDifference(*noisyClamped, *reference));
    const double after = psnr(test::rmsDifference(*out, *reference));
    // A gain of 3 dB means the rms error falls to about 0.71 of what it was.
    EXPECT_GE(after - before, 3.0) << before << " dB -> " << after << " dB";
}

}  // namespace
}  // namespace vusk
