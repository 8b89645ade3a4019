// The exposure estimators: the superpixel grid, the angle fit and weights,
// the searches' edge cases, the 0-pixel calls and real photos.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ExposureEstimation.h"
#include "analysis/GuidedBaseTone.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

using Image = std::vector<PixelRGB<float>>;

// Runs fn with stdout redirected and returns what it printed. gtest allows one stdout capture at a
// time, so fn must not start another.
std::string captureStdout(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Loads a photo as packed float RGB in 0 to 1. The geometry is a box of width x width and the
// resize keeps the aspect ratio, so only the longer side reaches width; w and h return the real
// size and must be used for all later indexing.
Image readPhoto(const std::filesystem::path& path, int width, int& w, int& h) {
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(width, width));
    w = int(photo.columns());
    h = int(photo.rows());
    Image img(std::size_t(w) * h);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, img.data());
    return img;
}

}  // namespace

TEST(ExposureEstimationTest, GridStepIsAtLeastTen) {
    struct Case {
        int width;
        float factor;
        int step;
    };
    // 800 * 0.01 = 8 and 500 * 0.01 = 5 fall below the floor and give 10, while 2000 and 3000 give
    // 20 and 30. A NaN factor must end at the floor too, not in an undefined conversion to int.
    for (const Case& c : {Case{800, 0.01f, 10}, Case{2000, 0.01f, 20}, Case{500, 0.01f, 10}, Case{3000, 0.01f, 30},
                          Case{100, std::nanf(""), 10}})
        EXPECT_EQ(superpixelGridStep(c.width, c.factor), c.step) << c.width;
}

TEST(ExposureEstimationTest, AngleWeights) {
    struct Case {
        double angle;
        float weight;
    };
    // The expected values lie on a smoothstep falling from 1 at 74 degrees to 0 at 90. For 78, t =
    // (90 - 78) / 16 = 0.75 and 3t² - 2t³ = 0.84375; for 80, t = 0.625 gives 0.68359375.
    for (const Case& c : {Case{1, 1.0f}, Case{74, 1.0f}, Case{78, 0.84375f}, Case{80, 0.68359375f}, Case{90, 0.0f}})
        EXPECT_FLOAT_EQ(superpixelAngleWeight(c.angle), c.weight) << c.angle;
}

TEST(ExposureEstimationTest, AngleFitOnCraftedHistograms) {
    // Label 0 black, label 1 white, label 2 one pixel in every bin, label 3 none.
    constexpr int w = 256, h = 3;
    Image img(w * h);
    std::vector<int> labels(w * h);
    for (int x = 0; x < w; ++x) {
        img[x] = {0.0f, 0.0f, 0.0f};
        img[w + x] = {1.0f, 1.0f, 1.0f};
        // The half step puts each grey in the middle of its bin, so float rounding cannot move it
        // to a neighbour: x = 99 is 99.5 on the 255 scale. The last grey lies just above 1 and
        // must still count in bin 255.
        const float v = (float(x) + 0.5f) / 255.0f;
        img[2 * w + x] = {v, v, v};
        labels[x] = 0;
        labels[w + x] = 1;
        labels[2 * w + x] = 2;
    }
    std::vector<SuperpixelHistogram> histograms;
    // Four labels are announced but only 0 to 2 occur, which leaves histogram 3 without pixels.
    buildSuperpixelHistograms(histograms, 4, w, h, img.data(), labels.data());
    ASSERT_EQ(histograms.size(), 4u);
    // The bins are cumulative shares, not counts per bin: black is complete at bin 0, white stays
    // at 0 until bin 255, and the uniform row has 100 of its 256 pixels in bins 0 to 99.
    EXPECT_EQ(histograms[0].bins[0], 1.0);
    EXPECT_EQ(histograms[1].bins[254], 0.0);
    EXPECT_EQ(histograms[1].bins[255], 1.0);
    EXPECT_NEAR(histograms[2].bins[99], 100.0 / 256, 1e-12);
    for (double b : histograms[3].bins) ASSERT_EQ(b, 0.0) << "a label without pixels is no 0 / 0";

    struct Case {
        const char* name;
        int label;
        double angle;
    };
    // The uniform row's cumulative curve is a diagonal, hence 45. Black's 78 is past the 74 where
    // the weight starts to fall, so it weighs 0.84375, whereas white's 1 keeps the full weight.
    for (const Case& c : {Case{"black", 0, 78}, Case{"white", 1, 1}, Case{"uniform", 2, 45}})
        EXPECT_EQ(fitSuperpixelAngle(histograms[c.label]), c.angle) << c.name;
}

TEST(ExposureEstimationTest, SearchEdgeCases) {
    constexpr int w = 40, h = 30;
    Image img(w * h);
    // i % w is the column and i / w the row. The gradients give the search real variation, so a
    // result of 0 below comes from the limit and not from a flat picture.
    for (int i = 0; i < w * h; ++i) img[i] = {0.2f + 0.5f * float(i % w) / w, 0.4f, 0.3f + 0.3f * float(i / w) / h};
    float result = -1.0f;
    // A zero or negative limit leaves nothing to search, yet the result line is still printed.
    for (float maxAmount : {0.0f, -1.0f}) {
        const std::string out =
            captureStdout([&] { result = estimateExposureBySuperpixels(img.data(), w, h, 1.0f, maxAmount); });
        EXPECT_EQ(result, 0.0f) << maxAmount;
        EXPECT_EQ(out, "best exp: 0.000000\n") << maxAmount;
    }

    // A uniform image has no segments: every step moves the upper bound.
    const Image flat(64 * 48, PixelRGB<float>{0.4f, 0.4f, 0.4f});
    const std::string out = captureStdout([&] { result = estimateLineSegmentGain(flat.data(), 64, 48, 1.0f); });
    EXPECT_EQ(result, 0.0f);
    // rfind with position 0 is a prefix test, so the later digits stay open. The printed gain is
    // below 1 although the call returns 0, in line with the strength of 0 for a gain of 0.9 below.
    ASSERT_EQ(out.rfind("best exp: 0.8", 0), 0u) << out;

    struct Case {
        float gain, scale, strength;
    };
    // Gains of 1 and less give no strength. At gain 1.2 a scale of 3 would turn 0.5 into 1.5, so
    // the expected 1.0 pins the upper cap.
    for (const Case& c :
         {Case{1.2f, 1.0f, 0.5f}, Case{1.2f, 3.0f, 1.0f}, Case{0.9f, 1.0f, 0.0f}, Case{1.0f, 1.0f, 0.0f}})
        EXPECT_NEAR(lineSegmentGainStrength(c.gain, c.scale), c.strength, 1e-6f) << c.gain << " x" << c.scale;
}

TEST(ExposureEstimationTest, MinimumExposureAndHardLightLimits) {
    constexpr int w = 40, h = 30;
    Image img(w * h);
    float smallest = 1.0f;
    for (int i = 0; i < w * h; ++i) {
        img[i] = {0.15f + 0.6f * float(i % w) / w, 0.3f + 0.2f * float(i / w) / h, 0.5f};
        // The same image is passed twice below, so the expected value is the smallest squared
        // luma. It sits at pixel 0, where red and green are lowest: luma 0.278, squared about
        // 0.077.
        const float a = clampUnit(0.299f * img[i].r + 0.587f * img[i].g + 0.114f * img[i].b);
        smallest = std::min(smallest, a * a);
    }
    EXPECT_FLOAT_EQ(estimateMinimumExposureAmount(img.data(), img.data(), w, h, 1.0f, 1.0f), smallest);
    const Image black(w * h);
    // A black first image must yield 1, not a minimum of 0.
    EXPECT_EQ(estimateMinimumExposureAmount(black.data(), img.data(), w, h, 1.0f, 1.0f), 1.0f);

    const Image grey(w * h, PixelRGB<float>{0.5f, 0.5f, 0.5f});
    // Flat mid-grey puts no bound of its own on the amount, so the limit comes back exactly, even
    // 2.0, which shows that results are not clamped to 1.
    for (float limit : {0.0f, 0.7f, 2.0f}) {
        EXPECT_EQ(estimateHardLightAmount(grey.data(), limit, 1.0f, w, h), limit);
    }
    EXPECT_LT(estimateHardLightAmount(img.data(), 1.0f, 1.0f, w, h), 1.0f);
}

TEST(ExposureEstimationTest, NoPixelsGiveZeroWithoutASearch) {
    const Image img(4, PixelRGB<float>{0.5f, 0.5f, 0.5f});
    // Each dimension is 0 once while the other is 2, so an early return that tests only one of
    // them fails here.
    for (auto [w, h] : {std::pair{0, 2}, std::pair{2, 0}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(estimateExposureBySuperpixels(img.data(), w, h, 1.0f, 1.0f), 0.0f);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(estimateLineSegmentGain(img.data(), w, h, 1.0f), 0.0f);
        EXPECT_EQ(estimateMinimumExposureAmount(img.data(), img.data(), w, h, 1.0f, 1.0f), 0.0f);
        EXPECT_EQ(estimateHardLightAmount(img.data(), 1.0f, 1.0f, w, h), 0.0f);
        // No segmentation is allocated for an empty image, so there is nothing to release.
        EXPECT_EQ(segmentSuperpixels(img.data(), w, h, 0.01f), nullptr);
    }
}

TEST(ExposureEstimationTest, RealPhotosGiveValuesInRangeTwiceAlike) {
    for (const char* name : {"photos/oiio_tahoe-gps.jpg", "photos/skimage_astronaut.png"}) {
        VUSK_REQUIRE_TESTDATA(path, name);
        int w = 0, h = 0;
        const Image img = readPhoto(path, 256, w, h);
        Image adjusted(img.size());
        // The third estimator compares two images; this brightened copy serves as its second one.
        applyLocalExposure(img.data(), adjusted.data(), w, h, 0.5f, 1.0f);
        float first[4], second[4];
        // Both rounds get identical input and are compared with exact equality below, so state
        // left over from the first round or an order-dependent sum would show up.
        for (float* r : {first, second}) {
            testing::internal::CaptureStdout();
            r[0] = estimateExposureBySuperpixels(img.data(), w, h, 1.0f, 1.0f);
            r[1] = estimateLineSegmentGain(img.data(), w, h, 1.0f);
            testing::internal::GetCapturedStdout();
            r[2] = estimateMinimumExposureAmount(img.data(), adjusted.data(), w, h, 1.0f, 1.0f);
            r[3] = estimateHardLightAmount(img.data(), 1.0f, 1.0f, w, h);
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(first[k], second[k]) << name << " estimator " << k;
            EXPECT_LE(first[k], 1.0f) << name << " estimator " << k;
            // The hard-light amount only has the limit above it: a negative
            // step met last is returned as it is.
            if (k < 3) {
                EXPECT_GE(first[k], 0.0f) << name << " estimator " << k;
            }
        }
        // The limit passed was 1, so this shows that the search settled on a value of its own
        // instead of returning the limit.
        EXPECT_LT(first[0], 0.95f) << name;
    }
}
