#include <gtest/gtest.h>

#include "faces/FaceDetection.h"
#include "faces/SkyDetection.h"

using namespace vusk;

namespace {
std::shared_ptr<_ImageData<float>> mask(int w, int h, float fill = 0.0f) {
    return std::make_shared<_ImageData<float>>(_Size<int>(w, h), fill, MASK_DATA);
}
}  // namespace

TEST(SkyDetectionTest, RowRangeCountsRowsStrictlyAboveATenthOfTheWidth) {
    auto m = mask(20, 6);
    // Threshold 2 for a width of 20: two sky pixels are not enough, three are.
    for (int x = 0; x < 2; ++x) m->at(x, 1) = 1.0f;
    for (int x = 0; x < 3; ++x) m->at(x, 2) = 1.0f;
    for (int x = 5; x < 20; ++x) m->at(x, 4) = 1.0f;
    EXPECT_EQ(findMaskRowRange(m), std::make_pair(2, 4));
    EXPECT_EQ(findMaskRowRange(mask(20, 6)), std::make_pair(0, 0));
    EXPECT_EQ(findMaskRowRange(nullptr), std::make_pair(0, 0));
}

TEST(SkyDetectionTest, DilationGrowsAPixelIntoAFiveByFiveBlock) {
    auto m = mask(9, 9);
    m->at(4, 4) = 1.0f;
    m->at(0, 8) = 0.5f;
    const auto d = dilateMask(m);
    ASSERT_TRUE(d);
    EXPECT_NE(d, m);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            float expected = (std::abs(x - 4) <= 2 && std::abs(y - 4) <= 2) ? 1.0f : 0.0f;
            if (expected == 0.0f && x <= 2 && y >= 6) expected = 0.5f;  // the corner pixel, cut by the edge
            EXPECT_EQ(d->at(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(m->at(4, 3), 0.0f) << "the input is left as it was";
}

TEST(SkyDetectionTest, MeanAndBlurOfMasks) {
    auto m = mask(10, 10);
    for (int x = 0; x < 10; ++x) m->at(x, 0) = 1.0f;
    EXPECT_FLOAT_EQ(meanMaskValue(m), 0.1f);
    EXPECT_EQ(meanMaskValue(nullptr), 0.0f);

    // A constant mask stays constant, edges included (replicated border).
    const auto blurred = blurSkyMask(mask(30, 20, 0.75f));
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->colorProfileType(), MASK_DATA);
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
    for (const Case& c : {Case{1026, 300, 513, 150}, Case{200, 400, 256, 513}, Case{600, 600, 513, 513}}) {
        auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(c.w, c.h), PixelRGB<float>(0.5f),
                                                                    TOLVA_RGB);
        const auto r = resizeForSegmentation(image);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), _Size<int>(c.tw, c.th)) << c.w << "x" << c.h;
    }
    auto exact = std::make_shared<const _ImageData<PixelRGB<float>>>(_Size<int>(513, 200), PixelRGB<float>(0.5f),
                                                                      TOLVA_RGB);
    EXPECT_EQ(resizeForSegmentation(exact), exact);
    EXPECT_EQ(resizeForSegmentation(nullptr), nullptr);
}
