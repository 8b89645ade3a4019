/*
 * Checks the building blocks of the inpainter on small images whose results can be worked out by
 * hand: the similarity weights, patch distances, resizing of masked images, runs of known pixels
 * and the nearest neighbour field. The images come from maskedImage, which takes one function for
 * the channels and one for the holes. Calls that report progress are given a CountingRun, so a
 * test can also compare the units of work done with the number of pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InpaintingSupport.h"
#include "retouch/InpainterBase.h"
#include "retouch/MaskedImage.h"
#include "retouch/NearestNeighbourField.h"

using namespace vusk;
using test::maskedImage;

namespace {

// An inpainter that only counts the progress it is given.
class CountingRun : public CImageInpainterBase {
public:
    // The sizes are placeholders, and with no cancel flag and no callback the run can neither be
    // stopped nor report to anyone; progress.done still counts.
    CountingRun() : CImageInpainterBase(1, 1, 1, 1, 1, nullptr, nullptr, nullptr) {}
    std::shared_ptr<MaskedImage> inpaint() override { return nullptr; }
    std::shared_ptr<MaskedImage> createMaskedImage(int w, int h) override {
        return std::make_shared<MaskedImageExt>(w, h);
    }
};

}  // namespace

TEST(MaskedImageTest, SimilarityTable) {
    struct Case {
        int distance;
        float weight;
    };
    // The weight falls from 1 at distance 0 to a floor of 0.0001, reached at 5899 and kept up to
    // 65535, so even the worst match keeps a weight above zero.
    const Case cases[] = {{0, 1.0f},         {655, 0.990005f},  {1311, 0.959944f}, {2000, 0.806709f}, {3277, 0.109973f},
                          {4000, 0.018447f}, {5000, 0.002231f}, {5899, 0.0001f},   {40000, 0.0001f},  {65535, 0.0001f}};
    for (const auto& c : cases) EXPECT_NEAR(similarity(c.distance), c.weight, 1e-6f) << c.distance;
}

TEST(MaskedImageTest, PatchDistances) {
    // Channels 0 to 2 hold the colour and channels 3 and 4 the gradients, which are zero here.
    auto flat = [](int, int, int c) { return c < 3 ? 100.0f : 0.0f; };
    const auto a = maskedImage(20, 20, flat);
    const auto b = maskedImage(20, 20, flat);
    const auto holed = maskedImage(20, 20, flat, [](int x, int y) { return x == 12 && y == 9; });
    const auto gradientsDiffer = maskedImage(20, 20, [](int, int, int c) { return c < 3 ? 100.0f : 50.0f; });
    struct Case {
        const char* name;
        const MaskedImage& other;
        int x, y;
        bool gradients;
        int expected;
    };
    // A patch of radius 4 has 9 x 9 = 81 positions. Centred on the corner, 25 lie inside the image
    // and 56 outside, and each outside one counts in full: 65535 * 56 / 81 = 45308. A single hole
    // at (12, 9), within the patch's columns and rows 6 to 14, gives the maximum for the whole
    // patch, as does a centre at column 20 of a 20 pixel wide image.
    const Case cases[] = {
        {"identical", *b, 10, 10, true, 0},
        {"top-left corner", *b, 0, 0, false, 45308},
        {"top-left corner with gradients", *b, 0, 0, true, 45308},
        {"a hole in the patch", *holed, 10, 10, false, 65535},
        {"centre outside", *b, 20, 10, false, 65535},
        {"gradients ignored", *gradientsDiffer, 10, 10, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedImage::patchDistance(*a, c.x, c.y, c.other, c.x, c.y, 4, c.gradients), c.expected) << c.name;
    // The pair that was equal without gradients differs in channels 3 and 4 only, so the flag
    // alone makes the distance positive.
    EXPECT_GT(MaskedImage::patchDistance(*a, 10, 10, *gradientsDiffer, 10, 10, 4, true), 0);
}

TEST(MaskedImageTest, DownsampleAveragesTheKnownPixelsOfEachWindow) {
    const auto source = maskedImage(5, 3, [](int x, int y, int) { return static_cast<float>(10 * y + x); });
    const auto small = MaskedImage::downsample(*source, 2, 1, 1.0f);
    ASSERT_TRUE(small);
    // Rows 0..2 with columns 0..3, and columns 1..4.
    EXPECT_FLOAT_EQ(small->at(0, 0).channels[0], 11.5f);
    // Rows 0 to 2 add a mean of 10. Columns 0 to 3 add 1.5 and columns 1 to 4 add 2.5, hence 11.5
    // and 12.5.
    EXPECT_FLOAT_EQ(small->at(1, 0).channels[0], 12.5f);
    EXPECT_EQ(small->at(0, 0).mask, MASK_KNOWN);

    const auto allHoles = maskedImage(
        8, 8, [](int, int, int) { return 1.0f; }, [](int, int) { return true; });
    // With no known pixel to average, the result is null instead of an image of holes, so a caller
    // has to test for it.
    EXPECT_EQ(MaskedImage::downsample(*allHoles, 4, 4, 1.0f), nullptr);

    // One known pixel in a window is enough to make that output known.
    const auto one = maskedImage(
        8, 8, [](int, int, int) { return 7.0f; }, [](int x, int y) { return !(x == 2 && y == 2); });
    const auto reduced = MaskedImage::downsample(*one, 4, 4, 1.0f);
    ASSERT_TRUE(reduced);
    int known = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) known += reduced->at(x, y).mask == MASK_KNOWN;
    // Output 0 reads columns 0..2, output 1 columns 1..4: only outputs (0..1, 0..1) reach pixel (2, 2).
    EXPECT_EQ(known, 4);
    EXPECT_FLOAT_EQ(reduced->at(1, 1).channels[0], 7.0f);
    EXPECT_EQ(reduced->at(2, 2).mask, MASK_HOLE);
    EXPECT_FLOAT_EQ(reduced->at(2, 2).channels[1], 255.0f) << "the placeholder of an unknown output";
}

TEST(MaskedImageTest, UpscaleTakesTheNearestRecord) {
    const auto source = maskedImage(2, 2, [](int x, int y, int) { return static_cast<float>(10 * y + x); });
    CountingRun run;
    const auto large = MaskedImage::upscale(*source, 4, 4, run);
    // Plain halving of the column would give 0, 0, 1, 1. Column 1 falls halfway, at 0.5, and is
    // expected to take source column 1, while column 3 stays on the last source column.
    const float expected[] = {0, 1, 1, 1};
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(large->at(x, 0).channels[0], expected[x]) << x;
    EXPECT_FLOAT_EQ(large->at(0, 3).channels[0], 10.0f);
}

TEST(MaskedImageTest, KnownRunsHoldAtMost100Pixels) {
    const auto image = maskedImage(
        260, 2, [](int, int, int) { return 0.0f; }, [](int x, int y) { return x < 10 && y == 0; });
    // The runs are gathered by this call, so it has to come after the mask is set and before
    // knownRuns is read.
    image->collectKnownRuns();
    const auto& runs = image->knownRuns();
    ASSERT_EQ(runs.size(), 6u);
    // Row 0 has 250 known pixels after its ten holes, cut into 100, 100 and 50. Row 1 has 260, cut
    // into 100, 100 and 60, since a run does not go on into the next row.
    const int lengths[] = {100, 100, 50, 100, 100, 60};
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].length, lengths[i]) << i;
    EXPECT_EQ(runs[0].x, 10) << "a row that starts with a hole starts at its first known column";
    EXPECT_EQ(runs[3].y, 1);
}

TEST(NearestNeighbourFieldTest, InitialisationFromCoarserFields) {
    CountingRun run;
    auto coarse = maskedImage(20, 15, test::texture);
    NNF small(coarse, coarse, 2, false);
    // The fine field is twice as large, so the match (3, 4) becomes (6, 8) for the fine pixel (1,
    // 1), which lies over this entry.
    small.entry(0, 0) = {3, 4, 0};
    auto fine = maskedImage(40, 30, test::texture);
    NNF large(fine, fine, 2, false);
    large.initializeFrom(small, run);
    EXPECT_EQ(large.entry(1, 1).x, 6);
    EXPECT_EQ(large.entry(1, 1).y, 8);
    // Filling the field counts one unit for each fine pixel.
    EXPECT_EQ(run.progress.done, 40u * 30u);

    auto working = std::make_shared<MaskedImageExt>(1024, 512);
    NNF field(working, working, 4, false);
    // Each working pixel matches itself, so the enlarged field should do the same. The distance 7
    // is a marker that must arrive unchanged.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            field.entry(x, y) = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 7};
    auto full = std::make_shared<MaskedImageExt>(3000, 1500);
    NNF scaled(full, full, 4, false);
    scaled.initializeFromScaled(field);
    // The position within a block is kept. Column 4 is the third column of the block that starts
    // at 2, so its match is 2 + 2 = 4 and not the block's first column.
    struct Case {
        int x, y, ex, ey;
    };
    // Entry (0, 0) fills columns 0..1 and rows 0..1, entry (1, 0) columns 2..4.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0, 2, 0},
                          {4, 1, 4, 1}, {5, 0, 5, 0}, {2999, 1499, 2999, 1499}};
    for (const auto& c : cases) {
        EXPECT_EQ(scaled.entry(c.x, c.y).x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(scaled.entry(c.x, c.y).y, c.ey) << c.x << "," << c.y;
        EXPECT_EQ(scaled.entry(c.x, c.y).distance, 7);
    }
}

TEST(NearestNeighbourFieldTest, HoleFreeSourceMatchesItselfAfterOneIteration) {
    CountingRun run;
    auto image = maskedImage(30, 20, test::texture);
    NNF field(image->copy(), image, 2, false);
    InpaintRandom random;
    field.randomize(run, random);
    EXPECT_EQ(run.progress.done, 600u);
    // The marks have to be cleared before minimize reads them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) image->at(x, y).nearHole = 0;
    EXPECT_TRUE(field.minimize(5, run));
    // Each iteration is worth two units per pixel: 5 * 600 * 2 = 6000, on top of the 600 from
    // randomize.
    EXPECT_EQ(run.progress.done, 600u + 5u * 600u * 2u) << "the skipped passes are reported at once";
    EXPECT_EQ(field.entry(7, 9).x, 7);
    EXPECT_EQ(field.entry(7, 9).distance, 0);
}
