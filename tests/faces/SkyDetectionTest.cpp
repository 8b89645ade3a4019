/*
 * Checks the sky path stage by stage on small synthetic masks and images: resizing for the
 * network, turning labels into a mask, dilation, blur, mean and row range. The label map test
 * chains the stages, reading the coverage from the mask before dilation and the rows after it. The
 * cases that expect no sky need a process in which no segmentation network has been loaded.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "faces/FaceDetection.h"
#include "faces/NetworkFixtures.h"
#include "faces/SkyDetection.h"

using namespace vusk;

namespace {
// Pixels start at fill, so a test writes just the ones it cares about.
std::shared_ptr<_ImageData<float>> mask(int w, int h, float fill = 0.0f) {
    return std::make_shared<_ImageData<float>>(_Size<int>(w, h), fill, MASK_DATA);
}
}  // namespace

TEST(SkyDetectionTest, RowRangeCountsRowsStrictlyAboveATenthOfTheWidth) {
    auto m = mask(20, 6);
    // Threshold 2 for a width of 20: two sky pixels are not enough, three are.
    for (int x = 0; x < 2; ++x) m->at(x, 1) = 1.0f;
    for (int x = 0; x < 3; ++x) m->at(x, 2) = 1.0f;
    // Row 3 stays empty: the range runs from the first to the last counted row, and a gap does not
    // split it.
    for (int x = 5; x < 20; ++x) m->at(x, 4) = 1.0f;
    EXPECT_EQ(findMaskRowRange(m), std::make_pair(2, 4));
    // (0, 0) is ambiguous: a mask in which row 0 alone counts has the same range.
    EXPECT_EQ(findMaskRowRange(mask(20, 6)), std::make_pair(0, 0));
    EXPECT_EQ(findMaskRowRange(nullptr), std::make_pair(0, 0));
}

TEST(SkyDetectionTest, DilationGrowsAPixelIntoAFiveByFiveBlock) {
    auto m = mask(9, 9);
    m->at(4, 4) = 1.0f;
    // A value below 1 shows that dilation spreads the largest value of the window instead of
    // writing 1.
    m->at(0, 8) = 0.5f;
    const auto d = dilateMask(m);
    ASSERT_TRUE(d);
    EXPECT_NE(d, m);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            // The centre block covers 2 to 6 on both axes, the corner block x 0 to 2 and y 6 to 8.
            // They meet at (2, 6), where the larger value has to win, so 0.5 is tried only where
            // the first test gave 0.
            float expected = (std::abs(x - 4) <= 2 && std::abs(y - 4) <= 2) ? 1.0f : 0.0f;
            if (expected == 0.0f && x <= 2 && y >= 6) expected = 0.5f;  // the corner pixel, cut by the edge
            EXPECT_EQ(d->at(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(m->at(4, 3), 0.0f) << "the input is left as it was";
}

TEST(SkyDetectionTest, MeanAndBlurOfMasks) {
    auto m = mask(10, 10);
    for (int x = 0; x < 10; ++x) m->at(x, 0) = 1.0f;
    // Ten pixels of 1 among 100 give 0.1.
    EXPECT_FLOAT_EQ(meanMaskValue(m), 0.1f);
    EXPECT_EQ(meanMaskValue(nullptr), 0.0f);

    // A constant mask stays constant, edges included (replicated border).
    const auto blurred = blurSkyMask(mask(30, 20, 0.75f));
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->colorProfileType(), MASK_DATA);
    // Corners, border and centre are sampled; padding with zeros would pull the outer ones below
    // 0.75.
    for (int y : {0, 10, 19})
        for (int x : {0, 15, 29}) EXPECT_NEAR(blurred->at(x, y), 0.75f, 1e-5f);
}

TEST(SkyDetectionTest, NothingIsFoundWithoutTheNetworksAndModels) {
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(8, 8), PixelRGB<float>(0.5f), TOLVA_RGB);
    EXPECT_EQ(segmentImage(image), nullptr);
    EXPECT_TRUE(detectFaceLandmarks(image).empty());
    EXPECT_TRUE(detectFaceLandmarks(nullptr).empty());
}

TEST(SkyDetectionTest, SegmentationSizeHasALongerSideOf513) {
    struct Case {
        int w, h, tw, th;
    };
    // Both sides are scaled by the same factor: 300 * 513 / 1026 = 150. A half goes down here: 500
    // * 513 / 1000 = 256.5 gives 256.
    for (const Case& c : {Case{1026, 300, 513, 150}, Case{200, 400, 256, 513}, Case{600, 600, 513, 513},
                          Case{1000, 500, 513, 256}, Case{500, 1000, 256, 513}}) {
        auto image =
            std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(c.w, c.h), PixelRGB<float>(0.5f), TOLVA_RGB);
        const auto r = resizeForSegmentation(image);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), _Size<int>(c.tw, c.th)) << c.w << "x" << c.h;
    }
    for (const _Size<int> size : {_Size<int>(513, 200), _Size<int>(513, 300)}) {
        auto exact = std::make_shared<const _ImageData<PixelRGB<float>>>(size, PixelRGB<float>(0.5f), TOLVA_RGB);
        // A caller may get its own image back, so the result cannot be assumed to be a separate
        // buffer.
        EXPECT_EQ(resizeForSegmentation(exact), exact) << "the same object, neither copied nor resampled";
    }
    EXPECT_EQ(resizeForSegmentation(nullptr), nullptr);
}

TEST(SkyDetectionTest, LabelMapsGiveCoverageBeforeAndRowsAfterTheDilation) {
    constexpr int w = 40, h = 30;
    struct Case {
        const char* what;
        int skyRows;  // rows from the top labelled sky
        float coverage;
        std::pair<int, int> rows;
    };
    // Dilation reaches two rows further, so sky down to row 9 ends at row 11, while the coverage
    // stays 10 / 30. With all rows sky there is nothing left to grow into and the last row is 29.
    const Case cases[] = {
        {"no sky label", 0, 0.0f, {0, 0}},
        {"all sky", h, 1.0f, {0, h - 1}},
        {"rows 0 to 9 sky", 10, 10.0f / h, {0, 11}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> labels(w * h, 1);
        std::fill(labels.begin(), labels.begin() + c.skyRows * w, 3);
        // The last pixel gets a label above 3, so a test for "3 or more" would raise the coverage.
        // In the all-sky case it stays 3, or the coverage would miss 1.
        labels[w * h - 1] = c.skyRows == h ? 3 : 4;  // other labels are not sky
        const auto map = skyMaskFromLabels(labels.data(), {w, h});
        ASSERT_TRUE(map);
        EXPECT_EQ(map->colorProfileType(), MASK_DATA);
        EXPECT_FLOAT_EQ(meanMaskValue(map), c.coverage) << c.what;
        const auto dilated = dilateMask(map);
        EXPECT_EQ(findMaskRowRange(dilated), c.rows) << c.what;
        const auto soft = blurSkyMask(dilated);
        if (c.skyRows == 0) {
            // Without sky the blur must return exact zeros, hence no tolerance.
            for (std::uint64_t i = 0; i < soft->area(); ++i) ASSERT_EQ(soft->data()[i], 0.0f) << c.what;
        }
    }
}

TEST(SkyDetectionTest, ARowNeedsMoreSkyThanATenthOfTheMaskWidth) {
    struct Case {
        int width, skyPixels;
        bool counted;
    };
    // A tenth of 513 is 51.3 and of 256 is 25.6, so the first counts above it are 52 and 26.
    const Case cases[] = {{513, 51, false}, {513, 52, true}, {256, 25, false}, {256, 26, true}};
    for (const Case& c : cases) {
        auto m = mask(c.width, 3);
        for (int x = 0; x < c.skyPixels; ++x) m->at(x, 1) = 1.0f;
        EXPECT_EQ(findMaskRowRange(m), c.counted ? std::make_pair(1, 1) : std::make_pair(0, 0))
            << c.width << " " << c.skyPixels;
    }
}

TEST(SkyDetectionTest, APhotoWithoutASegmentationNetworkHasNoSky) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    const auto photo = test::photoAt(path, 513, 384);
    const SkyDetectionResult sky = detectSky(photo, [](auto image) { return image; });
    // A null mask comes with zeros in the other fields, so the rows mean something only when the
    // mask is set.
    EXPECT_EQ(sky.mask, nullptr);
    EXPECT_EQ(sky.coverage, 0.0f);
    EXPECT_EQ(sky.firstRow, 0);
    EXPECT_EQ(sky.lastRow, 0);
}
