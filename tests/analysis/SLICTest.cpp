// SLIC superpixels: the seed layouts, the clustering rules, the relabelling,
// the border painters, the runs outside the method's bounds, and the
// superpixel runner on float images.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "analysis/SLIC.h"
#include "analysis/Superpixels.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

// Packs red into the lowest byte, then green and blue, and leaves the top byte 0: rgbWord(90, 120,
// 150) is 0x96785A. Values must lie in 0 to 255, or they spill into the next channel.
std::uint32_t rgbWord(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

// A SLIC object prepared for its steps on a uniform image: zero gradient, so
// no seed is nudged.
struct UniformRun {
    SLIC slic;
    std::vector<double> gradient;
    // The size goes in first, because convertImageToLab gets only the pixels and takes the size
    // from the object. The gradient is then computed from the planes that call filled, so the
    // order of these steps is fixed.
    UniformRun(int w, int h) {
        std::vector<std::uint32_t> pixels(std::size_t(w) * h, rgbWord(90, 120, 150));
        slic.width = w;
        slic.height = h;
        slic.convertImageToLab(pixels.data());
        SLIC::computeLabGradient(slic.planeL.get(), slic.planeA.get(), slic.planeB.get(), w, h, gradient);
    }
};

// The upper limit is at least 1 because a run may report a count of 0 while labelling every pixel
// 0, as relabelling does when everything folds.
void expectLabelsInRange(const std::vector<int>& labels, int labelCount, const char* name) {
    for (int l : labels) {
        ASSERT_GE(l, 0) << name;
        ASSERT_LT(l, std::max(labelCount, 1)) << name;
    }
}

}  // namespace

TEST(SLICTest, GridSeedsSpreadTheRemainderOverTheStrips) {
    UniformRun run(100, 100);
    SLIC::SeedSet seeds;
    // Step 40 on 100 pixels gives 2.5, rounded to 3 strips, which overshoot by 20. Spread over the
    // strips, that pulls the centres 20, 60 and 100 back by 0, 6.67 and 13.33, cut to whole
    // pixels, so they land on 20, 54 and 87.
    run.slic.placeGridSeeds(seeds, 40, run.gradient);
    ASSERT_EQ(seeds.size(), 9u);
    const double columns[3] = {20, 54, 87};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(seeds.x[3 * y + x], columns[x]);
            EXPECT_EQ(seeds.y[3 * y + x], columns[y]);
        }
}

TEST(SLICTest, HexagonalSeedsShiftEveryOtherRow) {
    UniformRun run(100, 100);
    SLIC::SeedSet seeds;
    // 25 is a wanted count here, not a step: 10000 / 25 is 400 pixels per seed, so a step of 20
    // and a half step of 10. Shifted rows hold four seeds instead of five, so 3 * 5 + 2 * 4 = 23
    // come out, fewer than asked for.
    run.slic.placeHexSeeds(seeds, 25, run.gradient);
    std::vector<std::pair<double, double>> expected;
    for (int Y : {10, 30, 50, 70, 90}) {
        const bool shifted = Y == 30 || Y == 70;
        for (int X = shifted ? 20 : 10; X < 100; X += 20) expected.emplace_back(X, Y);
    }
    ASSERT_EQ(seeds.size(), 23u);
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        EXPECT_EQ(seeds.x[k], expected[k].first) << k;
        EXPECT_EQ(seeds.y[k], expected[k].second) << k;
    }
}

TEST(SLICTest, ReachWidensSmallSteps) {
    struct Case {
        int step, reach;
    };
    // Steps below 10 reach half as far again, cut to whole pixels: 9 gives 13.5 and then 13. From
    // 10 on the reach is the step itself, so 10 reaches less far than 9.
    for (const Case& c : {Case{1, 1}, Case{2, 3}, Case{9, 13}, Case{10, 10}, Case{22, 22}})
        EXPECT_EQ(SLIC::clusterReach(c.step), c.reach) << c.step;
}

TEST(SLICTest, NudgeMovesToTheLowestGradientAndKeepsTies) {
    UniformRun run(9, 9);
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> gradient;  // pixel index, value; all others 1
        int expectedX, expectedY;
    };
    // Indices are y * 9 + x around the start (4, 4). Only a strictly lower value moves the seed,
    // so a tie with the start changes nothing. Among equal neighbours the one visited first wins:
    // (3, 4) before (5, 5).
    const Case cases[] = {
        {"flat keeps the start", {}, 4, 4},
        {"lowest neighbour", {{3 * 9 + 5, 0.2}, {5 * 9 + 3, 0.5}}, 5, 3},
        {"equal to the start stays", {{4 * 9 + 4, 0.3}, {4 * 9 + 3, 0.3}}, 4, 4},
        {"first of equal neighbours", {{4 * 9 + 3, 0.3}, {5 * 9 + 5, 0.3}}, 3, 4},
    };
    for (const Case& c : cases) {
        std::vector<double> gradient(81, 1.0);
        for (auto [i, v] : c.gradient) gradient[i] = v;
        SLIC::SeedSet seeds;
        // A seed is spread over five parallel arrays at one index, so all five need an entry.
        seeds.l = {0};
        seeds.a = {0};
        seeds.b = {0};
        seeds.x = {4};
        seeds.y = {4};
        run.slic.nudgeSeeds(seeds, gradient);
        EXPECT_EQ(seeds.x[0], c.expectedX) << c.name;
        EXPECT_EQ(seeds.y[0], c.expectedY) << c.name;
    }
    // A seed beside the border moves onto it, where the gradient is 0.
    SLIC::SeedSet seeds;
    std::vector<std::uint32_t> pixels(81);
    // Neighbouring pixels get different colours, so the inner gradients are above 0 and the
    // border's 0 is the lowest value near the seed.
    for (int i = 0; i < 81; ++i) pixels[i] = rgbWord((i * 37) % 256, (i * 11) % 256, (i * 5) % 256);
    run.slic.convertImageToLab(pixels.data());
    std::vector<double> gradient;
    SLIC::computeLabGradient(run.slic.planeL.get(), run.slic.planeA.get(), run.slic.planeB.get(), 9, 9, gradient);
    seeds.l = seeds.a = seeds.b = {0};
    seeds.x = {1};
    seeds.y = {4};
    run.slic.nudgeSeeds(seeds, gradient);
    EXPECT_EQ(seeds.x[0], 0);
    // A moved seed must also take the colour of its new pixel, or clustering would start from the
    // old one. The index has no x term because x is 0.
    EXPECT_EQ(seeds.l[0], run.slic.planeL[std::size_t(seeds.y[0]) * 9]);
}

TEST(SLICTest, EqualDistancesKeepTheLowerSeedAndEmptySeedsMoveToTheOrigin) {
    UniformRun run(5, 1);
    SLIC::SeedSet seeds;
    const double l = run.slic.planeL[0], a = run.slic.planeA[0], b = run.slic.planeB[0];
    // Pixel 2 lies halfway between the two seeds; the third seed lies where
    // both others are nearer, so it wins no pixel.
    seeds.l = {l, l, l};
    seeds.a = {a, a, a};
    seeds.b = {b, b, b};
    // All colours are equal, so position alone decides. Pixel 2 is 1 away from both x = 1 and x =
    // 3 and stays with seed 0, as a later seed has to be strictly nearer.
    seeds.x = {1, 3, 2.4};
    seeds.y = {0, 0, 30};
    std::vector<int> labels(5, -1);
    run.slic.clusterPixels(seeds, labels.data(), 4, 1);
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 1, 1}));
    // Without pixels the third seed's sums are all 0, and its mean must come out as 0, not as NaN
    // from 0 / 0.
    EXPECT_EQ(seeds.x[2], 0.0);
    EXPECT_EQ(seeds.y[2], 0.0);
    EXPECT_EQ(seeds.l[2], 0.0);
    // The mean of its pixels 0, 1 and 2.
    EXPECT_DOUBLE_EQ(seeds.x[0], 1.0);
}

TEST(SLICTest, RelabellingFoldsSmallFragmentsIntoANeighbour) {
    // 100 x 100 at an expected count of 25: fragments of up to 100 pixels fold.
    constexpr int w = 100, h = 100;
    struct Case {
        const char* name;
        int patchW, patchH;
        int labelCount;
    };
    for (const Case& c : {Case{"100 pixels fold", 10, 10, 1}, Case{"110 pixels stay", 10, 11, 2}}) {
        std::vector<int> labels(w * h, 7), relabelled(w * h);
        for (int y = 40; y < 40 + c.patchH; ++y)
            for (int x = 40; x < 40 + c.patchW; ++x) labels[y * w + x] = 3;
        int labelCount = -1;
        // The threshold is a quarter of the average size: 10000 / 25 / 4 = 100, and a fragment of
        // exactly 100 still folds. The new numbering starts at 0 whatever the old labels 7 and 3
        // were.
        SLIC::mergeSmallSegments(labels.data(), w, h, relabelled.data(), labelCount, 25);
        EXPECT_EQ(labelCount, c.labelCount) << c.name;
        // The patch ends with the last label in use: 0 when it folded into the background, 1 when
        // it stayed.
        EXPECT_EQ(relabelled[45 * w + 45], c.labelCount - 1) << c.name;
        EXPECT_EQ(relabelled[0], 0) << c.name;
    }
    // Separate pieces of one old label become separate labels.
    std::vector<int> labels(w * h, 0), relabelled(w * h);
    // The stripe cuts label 0 into two parts that do not touch. New labels follow the scan, so the
    // first row meets left part 0, stripe 1 and right part 2.
    for (int y = 0; y < h; ++y)
        for (int x = 45; x < 55; ++x) labels[y * w + x] = 1;
    int labelCount = 0;
    SLIC::mergeSmallSegments(labels.data(), w, h, relabelled.data(), labelCount, 25);
    EXPECT_EQ(labelCount, 3);
    EXPECT_EQ(relabelled[w - 1], 2);
    // When every fragment is at most the threshold (2500 at an expected
    // count of 1), all becomes label 0.
    for (int i = 0; i < w * h; ++i) labels[i] = (i % w < 50 ? 0 : 1) + (i / w < 50 ? 0 : 2);
    SLIC::mergeSmallSegments(labels.data(), w, h, relabelled.data(), labelCount, 1);
    EXPECT_EQ(labelCount, 0);
    EXPECT_TRUE(std::all_of(relabelled.begin(), relabelled.end(), [](int l) { return l == 0; }));
}

TEST(SLICTest, RunsSplitTwoColouredHalvesIntoConnectedLabels) {
    constexpr int w = 100, h = 100;
    std::vector<std::uint32_t> pixels(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[y * w + x] = x < 50 ? rgbWord(200, 40, 30) : rgbWord(20, 60, 210);
    // Both runs get matching settings: 10000 pixels / 25 is 400, a step of 20. The bounds on the
    // count are loose because fragments fold or split off.
    for (int byCount = 0; byCount < 2; ++byCount) {
        std::vector<int> labels(w * h, 99);
        int labelCount = 0;
        SLIC slic;
        if (byCount)
            slic.segmentByCount(pixels.data(), w, h, labels.data(), labelCount, 25);
        else
            slic.segmentByStep(pixels.data(), w, h, labels.data(), labelCount, 20);
        expectLabelsInRange(labels, labelCount, byCount ? "by count" : "by step");
        EXPECT_GE(labelCount, 10);
        EXPECT_LE(labelCount, 40);
        // No superpixel straddles the colour edge.
        for (int y = 0; y < h; ++y) EXPECT_NE(labels[y * w + 49], labels[y * w + 50]) << y;
    }
}

TEST(SLICTest, RunsOutsideTheBoundsLabelEveryPixel) {
    struct Case {
        const char* name;
        int w, h;
        bool byCount;
        int parameter;
        int singleLabelCount;  // 1 when the image must be one superpixel, else 0
    };
    // For the last two rows, 50000 squared is 2,500,000,000, above the 2,147,483,647 of a signed
    // 32-bit int, and 1 << 30 squared is 2 to the power 60, so the square needs a 64-bit type.
    const Case cases[] = {
        {"fewer pixels than a step squared", 3, 3, false, 40, 1},
        {"half a step wide", 5, 40, false, 10, 0},
        {"single pixel", 1, 1, false, 1, 0},
        {"step 0", 6, 4, false, 0, 0},
        {"very wide and low, small count", 2000, 3, true, 2, 1},
        {"very wide and low, many seeds", 1000, 3, true, 500, 0},
        {"tiny by count", 2, 2, true, 10, 0},
        {"count 0", 7, 5, true, 0, 0},
        {"one column", 1, 300, true, 12, 0},
        // A step whose square does not fit 32 bits.
        {"huge step", 7, 5, false, 1 << 30, 1},
        {"step of 50000", 60000, 2, false, 50000, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> pixels(std::size_t(c.w) * c.h);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgbWord(int(i * 7 % 256), int(i * 3 % 256), 90);
        // Starts below the valid range, so a pixel that a run leaves out fails the range check.
        std::vector<int> labels(pixels.size(), -5);
        int labelCount = -1;
        SLIC slic;
        if (c.byCount)
            slic.segmentByCount(pixels.data(), c.w, c.h, labels.data(), labelCount, c.parameter);
        else
            slic.segmentByStep(pixels.data(), c.w, c.h, labels.data(), labelCount, c.parameter);
        expectLabelsInRange(labels, labelCount, c.name);
        if (c.singleLabelCount) {
            EXPECT_EQ(labelCount, 1) << c.name;
        }
    }
}

TEST(SLICTest, BorderPainters) {
    constexpr int w = 8, h = 6;
    std::vector<int> single(w * h, 4), halves(w * h);
    for (int i = 0; i < w * h; ++i) halves[i] = i % w < 4 ? 0 : 1;
    const std::uint32_t grey = rgbWord(100, 100, 100);
    SLIC slic;
    std::vector<std::uint32_t> pixels(w * h, grey);
    slic.outlineSegments(pixels.data(), single.data(), w, h);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p == grey; }));

    // A vertical border between columns 3 and 4: inner rows see three
    // differing neighbours, the corner rows two, so both columns are white
    // and their outer neighbours black.
    slic.outlineSegments(pixels.data(), halves.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t expected = x == 3 || x == 4 ? 0xFFFFFFu : x == 2 || x == 5 ? 0u : grey;
            EXPECT_EQ(pixels[y * w + x], expected) << x << "," << y;
        }

    // The painter skips neighbours it has painted, so the border is drawn
    // on one side only.
    std::vector<std::uint32_t> drawn(w * h, grey);
    // Row by row, column 3 is painted before column 4 is looked at. Pixel (4, 2) then has (3, 1)
    // and (3, 2) painted and only (3, 3) left as a differing neighbour. One is too few for a
    // border, while the two that (3, 0) sees are enough.
    slic.drawSegmentBorders(drawn.data(), halves.data(), w, h, 0x0000FFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(drawn[y * w + x], x == 3 ? 0x0000FFu : grey) << x << "," << y;
}

TEST(SLICTest, LabConversionOfKnownColours) {
    struct Case {
        int r, g, b;
        double L, A, B;
    };
    const Case cases[] = {{255, 255, 255, 100.0, 0.0, 0.0},
                          {0, 0, 0, 0.0, 0.0, 0.0},
                          {255, 0, 0, 53.24, 80.09, 67.20},
                          {0, 0, 255, 32.30, 79.19, -107.86}};
    for (const Case& c : cases) {
        double L, A, B;
        SLIC::pixelToLab(c.r, c.g, c.b, L, A, B);
        EXPECT_NEAR(L, c.L, 0.02) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(A, c.A, 0.02) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(B, c.B, 0.02) << c.r << "," << c.g << "," << c.b;
    }
    // The volume conversion agrees with the image conversion plane by plane.
    SLIC slic;
    // convertVolumeToLab is given no sizes and takes them from these fields, so they must be set
    // before the call.
    slic.width = 3;
    slic.height = 1;
    slic.depth = 2;
    const std::uint32_t plane0[3] = {rgbWord(1, 2, 3), rgbWord(250, 10, 128), rgbWord(0, 0, 0)};
    const std::uint32_t plane1[3] = {rgbWord(9, 99, 199), rgbWord(255, 255, 255), rgbWord(60, 60, 60)};
    const std::uint32_t* planes[2] = {plane0, plane1};
    double l[2][3], a[2][3], b[2][3];
    double* lt[2] = {l[0], l[1]};
    double* at[2] = {a[0], a[1]};
    double* bt[2] = {b[0], b[1]};
    slic.convertVolumeToLab(planes, lt, at, bt);
    for (int d = 0; d < 2; ++d) {
        // Each pass overwrites the object's planes, so the comparison has to follow before the
        // next one. Equality is exact because both routes must do the same arithmetic.
        slic.convertImageToLab(planes[d]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l[d][i], slic.planeL[i]);
            EXPECT_EQ(a[d][i], slic.planeA[i]);
            EXPECT_EQ(b[d][i], slic.planeB[i]);
        }
    }
}

TEST(SuperpixelsTest, PackingReducesToEightBitsAndClamps) {
    struct Case {
        float in, out;
    };
    // 0.5 * 255 is 127.5 and is cut, not rounded, to 127; values outside 0 to 1 are clamped to the
    // ends.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 127.0f / 255}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}};
    constexpr int w = 5, h = 1;
    std::vector<float> rgb(w * h * 3), out(w * h * 3, -1.0f);
    for (int i = 0; i < w; ++i)
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = cases[i].in;
    std::vector<int> labels(w * h, -1);
    computeSuperpixels(rgb.data(), labels.data(), w, h, 1, out.data());
    for (int i = 0; i < w; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[3 * i + c], cases[i].out, 1e-6f) << cases[i].in;
    EXPECT_NEAR(out[3], 0.498f, 1e-3f);
    for (int l : labels) EXPECT_EQ(l, 0);
    // From the lowest byte up: red 0x7F for 0.5, green 0xFF for 1, blue 0x00 because NaN counts as
    // 0, and a top byte of 0xFF.
    EXPECT_EQ(packSlicPixel(0.5f, 1.0f, std::nanf("")), 0xFF00FF7Fu);
}

TEST(SuperpixelsTest, LabelsOnlyWithoutOutAndNothingForNoPixels) {
    constexpr int w = 40, h = 30;
    std::vector<float> rgb(w * h * 3);
    for (int i = 0; i < w * h; ++i) {
        rgb[3 * i] = (i % w) < 20 ? 0.9f : 0.1f;
        rgb[3 * i + 1] = 0.4f;
        rgb[3 * i + 2] = (i / w) < 15 ? 0.2f : 0.7f;
    }
    const std::vector<float> before = rgb;
    std::vector<int> labels(w * h, -1);
    computeSuperpixels(rgb.data(), labels.data(), w, h, 4, nullptr);
    EXPECT_EQ(rgb, before);
    std::set<int> distinct(labels.begin(), labels.end());
    EXPECT_GE(distinct.size(), 4u);
    EXPECT_GE(*distinct.begin(), 0);
    // The four quadrants differ in colour, so their corners differ in label.
    EXPECT_NE(labels[0], labels[w - 1]);
    EXPECT_NE(labels[0], labels[(h - 1) * w]);

    std::vector<int> none(4, -3);
    // A zero width or height must leave labels and output alone. Here rgb is passed as the output,
    // so the comparison with before would show a stray write.
    computeSuperpixels(rgb.data(), none.data(), 0, 2, 4, rgb.data());
    computeSuperpixels(rgb.data(), none.data(), 2, 0, 0, nullptr);
    EXPECT_EQ(none, std::vector<int>(4, -3));
    EXPECT_EQ(rgb, before);
    // A count below 1 acts as 1.
    computeSuperpixels(rgb.data(), labels.data(), w, h, -4, nullptr);
    for (int l : labels) ASSERT_GE(l, 0);
}

TEST(SuperpixelsTest, RealPhotoLabelsAreInRangeAndRepeat) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(256, 192));
    // Resizing to a geometry keeps the proportions, so the result may not be exactly 256 x 192 and
    // its size is read back.
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());
    std::vector<int> first(std::size_t(w) * h), second(first.size());
    computeSuperpixels(rgb.data(), first.data(), w, h, 200, nullptr);
    computeSuperpixels(rgb.data(), second.data(), w, h, 200, nullptr);
    EXPECT_EQ(first, second);
    std::set<int> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 50u);
    EXPECT_GE(*distinct.begin(), 0);
    // The set holds n distinct labels, none below 0; if the largest is n - 1, they are exactly 0
    // to n - 1.
    EXPECT_EQ(*distinct.rbegin(), int(distinct.size()) - 1) << "labels are consecutive";
}
