/*
 * Checks the estimates of tone and lens distortion that come from comparing a raw development with
 * a reference preview. The first tests call the grid, bias and bisection steps directly on small
 * synthetic pictures. The fixture then writes a photo as a DNG, opens it without automatic
 * analysis, and lets each test start the estimates itself; their results arrive as futures inside
 * the opened file's camera record. The last two tests compare opening with and without automatic
 * analysis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/RawAutoEstimates.h"
#include "raw/RawImageLibRaw.h"

namespace vusk::test {
namespace {

using Image = _ImageData<PixelRGB<float>>;

// A smooth gradient with some structure, values well inside (0, 1).
std::shared_ptr<Image> gradient(int w, int h) {
    auto image = std::make_shared<Image>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // v runs from 0.05 to just under 0.85. Red is the largest channel of each pixel, so
            // the maximum-channel grid follows v itself.
            const float v = 0.05f + 0.6f * static_cast<float>(x) / w + 0.2f * static_cast<float>(y) / h;
            image->at(x, y) = {v, v * 0.9f, v * 0.7f};
        }
    return image;
}

TEST(RawAutoEstimates, GridKeepsTheDevelopmentsAspectWithinBothImages) {
    struct Case {
        _Size<int> size, grid;
    };
    // The longer side is brought down to 256 and the other follows: 300 * 256 / 400 = 192, and 100
    // * 256 / 1000 = 25.6, cut to 25. The 50 x 40 image is already small enough and is not
    // enlarged.
    const Case cases[] = {{{400, 300}, {256, 192}}, {{100, 1000}, {25, 256}}, {{50, 40}, {50, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(exposureGridSize(c.size, c.size), c.grid);
    }
}

TEST(RawAutoEstimates, GridCountsOutOfRangeAndNanAsTheirClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One cell per pixel: the 21 x 21 smoothing of a 1 x 1 grid is the cell.
    struct Case {
        PixelRGB<float> pixel;
        float expected;
    };
    // The largest channel is what gets clamped: 2.0 becomes 1, and a pixel with two negative
    // channels still counts with its 0.25. NaN must become 0, or smoothing would spread it over
    // neighbouring cells of a larger grid.
    const Case cases[] = {{{2.0f, 0.1f, 0.1f}, 1.0f}, {{-1.0f, -2.0f, 0.25f}, 0.25f}, {{nan, nan, nan}, 0.0f}};
    for (const Case& c : cases) {
        float grid = 0.0f;
        buildMaxChannelGrid(&c.pixel, &grid, 1, 1, 1, 1);
        EXPECT_FLOAT_EQ(grid, c.expected);
    }
}

TEST(RawAutoEstimates, ExposureBiasOfTheSamePictureIsJustBelowZeroAndOfABrighterOneAboutOne) {
    const auto developed = gradient(64, 48);
    // Starting both at 5 proves that the call writes them, the zero contrast included.
    float bias = 5.0f, contrast = 5.0f;
    estimateExposureBias(developed, developed, bias, contrast);
    EXPECT_LE(bias, 0.0f);
    EXPECT_GT(bias, -0.001f);
    EXPECT_EQ(contrast, 0.0f);

    auto brighter = std::make_shared<Image>(*developed);
    for (int i = 0; i < brighter->width() * brighter->height(); ++i) {
        PixelRGB<float>& p = brighter->data()[i];
        // The picture is brightened by a factor of 2, so the expected bias is log2(2) = 1 stop.
        p = {exposeThroughToneCurve(p.r, 2.0f), exposeThroughToneCurve(p.g, 2.0f), exposeThroughToneCurve(p.b, 2.0f)};
    }
    // Not exactly 1: the grids are smoothed after the maximum, the model
    // works on the smoothed cells.
    estimateExposureBias(developed, brighter, bias, contrast);
    EXPECT_NEAR(bias, 1.0f, 0.03f);
}

TEST(RawAutoEstimates, BisectionLeavesANarrowIntervalAlone) {
    float exposure = 0.5f, grid = 0.5f;
    const ExposureFitContext context{&exposure, 1, 1, &grid, &grid};
    // The interval from 0 to 0.001 is already no wider than the tolerance, so no step is taken and
    // the caller's 0.5 must survive, although it lies outside the interval.
    bisectExposure(context, 0.0f, 0.001f, 0.001f, &exposure);
    EXPECT_EQ(exposure, 0.5f);
}

class RawAutoEstimatesOnDng : public testing::Test {
protected:
    void SetUp() override {
        VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
        const auto picture = linearPhoto(photo.string(), 160);
        ASSERT_TRUE(picture);
        path = (dir / "p.dng").string();
        ASSERT_TRUE(writeDng(path, *picture, DngOptions{}));
        raw = std::make_unique<RawImageLibRaw>(nullptr);
        // The second argument switches automatic analysis off. The tests depend on that: they need
        // a record in which no estimate has been started yet.
        raw->open(path, false, true);
    }
    // Members are destroyed in reverse order, so raw is gone before the directory that holds its
    // file.
    TempDir dir;
    std::string path;
    std::unique_ptr<RawImageLibRaw> raw;
};

TEST_F(RawAutoEstimatesOnDng, AnEmptyReferenceLeavesNoToneAndNoDistortion) {
    const SarvikExifData& record = raw->metadata.cameraRecord;
    // The record is const here, yet the call stores its future in it. Without a reference the
    // future object exists but has no shared state: callers must ask valid() before get().
    detectRawAutoToneInfo(record, raw->rawData, nullptr);
    ASSERT_TRUE(record.autoTone);
    EXPECT_FALSE(record.autoTone->valid());
    EXPECT_THROW(record.autoTone->get(), std::future_error);
    detectRawAutoLensDistortion(record, raw->rawData, nullptr, nullptr);
    // Distortion behaves differently from tone: its future is valid even without a reference and
    // yields amount 0 with scale 1, which stands for no correction.
    const auto distortion = record.lensCorrection.autoDetected.distortion->get();
    EXPECT_EQ(distortion.amount, 0.0f);
    EXPECT_EQ(distortion.scale, 1.0f);
}

// A preview that cannot be resampled to the development's size gives no
// correction instead of failing the estimates.
TEST_F(RawAutoEstimatesOnDng, APreviewThatCannotBeResampledGivesNoCorrection) {
    const SarvikExifData& record = raw->metadata.cameraRecord;
    // Unlike the null pointer above, this is a preview that exists but has no pixels. The tone
    // future is therefore valid and answers with a bias of 0.
    const auto empty = std::make_shared<const _ImageData<PixelRGB<float>>>(_Size<int>{0, 0}, SRGB);
    detectRawAutoToneInfo(record, raw->rawData, empty);
    ASSERT_TRUE(record.autoTone && record.autoTone->valid());
    EXPECT_EQ(record.autoTone->get().exposureBias, 0.0f);
    detectRawAutoLensDistortion(record, raw->rawData, empty, nullptr);
    const auto distortion = record.lensCorrection.autoDetected.distortion->get();
    EXPECT_EQ(distortion.amount, 0.0f);
    EXPECT_EQ(distortion.scale, 1.0f);
}

// Whatever the preview, the estimate stays within two stops and has no contrast.
TEST_F(RawAutoEstimatesOnDng, TheToneEstimateOfAnyPreviewStaysWithinTwoStops) {
    const SarvikExifData& record = raw->metadata.cameraRecord;
    // The preview gets the size of the binned development, the frame divided by previewScale(),
    // and the height follows from the width in integer arithmetic to keep the aspect.
    const int w = raw->rawData->width / raw->rawData->previewScale();
    const int h = raw->rawData->height * w / raw->rawData->width;
    detectRawAutoToneInfo(record, raw->rawData, gradient(w, h));
    ASSERT_TRUE(record.autoTone->valid());
    const float bias = record.autoTone->get().exposureBias;
    EXPECT_GE(bias, -2.0f);
    EXPECT_LE(bias, 2.0f);
    EXPECT_EQ(record.autoTone->get().contrast, 0.0f);
}

TEST_F(RawAutoEstimatesOnDng, WithoutAutomaticAnalysisNothingStarts) {
    EXPECT_FALSE(raw->imageFuture);
    EXPECT_FALSE(raw->metadata.cameraRecord.autoTone);
    EXPECT_FALSE(raw->metadata.cameraRecord.lensCorrection.autoDetected.distortion);
}

TEST_F(RawAutoEstimatesOnDng, AutomaticAnalysisStartsBothEstimates) {
    RawImageLibRaw analysed(nullptr);
    analysed.open(path, true, true);
    const SarvikExifData& record = analysed.metadata.cameraRecord;
    ASSERT_TRUE(analysed.imageFuture);
    ASSERT_TRUE(record.autoTone);
    ASSERT_TRUE(record.lensCorrection.autoDetected.distortion);
    // The written DNG has no preview: no reference, so no tone and {0, 1}.
    EXPECT_FALSE(record.autoTone->valid());
    // get() waits for the background work, so the distortion estimate has finished before analysed
    // is destroyed.
    EXPECT_EQ(record.lensCorrection.autoDetected.distortion->get().scale, 1.0f);
}

}  // namespace
}  // namespace vusk::test
