/*
 * Checks the automatic temperature correction and the white balance picker on small synthetic
 * images. The estimator measures a reference image and, when it returns true, has corrected a
 * separate pixel buffer in place; on false that buffer must be untouched. The tests therefore
 * compare colour ratios after a correction and whole buffers after a refusal. The picker test goes
 * from the default values to recorded ones and then to picked points.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analysis/AutoColorTemperature.h"
#include "color/TemperatureTint.h"
#include "color/WhiteBalance.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace vusk {
namespace {

std::vector<PixelRGB<float>> uniform(PixelRGB<float> p, std::size_t n = 4096) { return std::vector(n, p); }

TEST(AutoColorTemperature, BluishImageIsWarmed) {
    auto reference = uniform({0.45f, 0.55f, 0.8f});
    auto pixels = reference;
    ASSERT_TRUE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
    const PixelRGB<float> before = reference[0], after = pixels[7];
    // Warming shows as a higher red to blue ratio, which does not depend on a change of
    // brightness.
    EXPECT_GT(after.r / after.b, before.r / before.b);
    // Equal input pixels must come out equal, from the first to the last of the buffer.
    EXPECT_EQ(pixels.front(), pixels.back());
}

TEST(AutoColorTemperature, ReddishImageIsCooled) {
    auto reference = uniform({0.8f, 0.5f, 0.3f});
    auto pixels = reference;
    ASSERT_TRUE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
    EXPECT_LT(pixels[0].r / pixels[0].b, reference[0].r / reference[0].b);
}

TEST(AutoColorTemperature, DaylightGreyIsLeftAlone) {
    // sRGB grey has the D65 white, about 6500 K.
    for (float v : {0.3f, 0.6f, 1.0f}) {
        auto reference = uniform(PixelRGB<float>(v));
        // The pixels are bluish on purpose: the decision has to come from the grey reference, not
        // from the buffer to be corrected.
        auto pixels = uniform({0.2f, 0.3f, 0.4f});
        const auto original = pixels;
        EXPECT_FALSE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
        EXPECT_EQ(pixels, original);
    }
}

TEST(AutoColorTemperature, GreenTintAloneNeverCorrects) {
    // Red and blue are equal, so the colour departs from grey only in green.
    auto reference = uniform({0.45f, 0.6f, 0.45f});
    auto pixels = reference;
    EXPECT_FALSE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
    EXPECT_EQ(pixels, reference);
}

TEST(AutoColorTemperature, DarkOrEmptyReferenceEndsAtOnceWithFalse) {
    // Nothing is bright enough to measure: no estimate, no correction.
    for (float v : {0.0f, 0.1f}) {
        auto reference = uniform(PixelRGB<float>(v), 100000);
        auto pixels = uniform({0.2f, 0.3f, 0.9f});
        const auto original = pixels;
        EXPECT_FALSE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
        EXPECT_EQ(pixels, original);
    }
    PixelRGB<float> p{0.1f, 0.2f, 0.9f};
    // A null reference with count 0 is valid input and gives false.
    EXPECT_FALSE(estimateAutoTemperatureTint(&p, 1, nullptr, 0));
}

TEST(AutoColorTemperature, BrightOutliersAreDropped) {
    // A few blown-out white pixels must not pull a blue image into daylight.
    auto reference = uniform({0.3f, 0.4f, 0.75f}, 10000);
    // The 40 outliers are 0.4 percent of the pixels, yet in a plain mean they would lift (0.3,
    // 0.4, 0.75) to about (0.46, 0.56, 0.91), clearly closer to grey.
    for (int i = 0; i < 40; ++i) reference[i * 250] = PixelRGB<float>(40.0f);
    auto pixels = reference;
    EXPECT_TRUE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
}

TEST(AutoColorTemperature, UndefinedReferencePixelsAreNotCounted) {
    auto reference = uniform({0.45f, 0.55f, 0.8f});
    // A single NaN or infinity would spoil any sum it enters, so these two pixels must be left out
    // for the other 4094 to give an estimate.
    reference[3] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f};
    reference[9] = {std::numeric_limits<float>::infinity(), 1.0f, 1.0f};
    auto pixels = uniform({0.45f, 0.55f, 0.8f});
    EXPECT_TRUE(estimateAutoTemperatureTint(pixels.data(), pixels.size(), reference.data(), reference.size()));
}

TEST(WhiteBalancePicker, AsShotDefaultsAndNeutralPoint) {
    float t = 0, tint = 0;
    // Without an image the defaults are written; the variables start at 0 so that the 6500 has to
    // come from the call.
    getDefaultTemperatureTint(nullptr, t, tint);
    EXPECT_EQ(t, 6500.0f);
    EXPECT_EQ(tint, 0.0f);

    SarvikExifData record;
    record.WBTemperature = 4300.0f;
    record.WBTint = 7.0f;
    auto metadata = std::make_shared<ImageMetadata>(record, nullptr);
    auto pixels = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(4, 3), PixelRGB<float>(0.4f), TOLVA_RGB);
    auto image = std::make_shared<Image>(std::make_shared<ImageSource>(pixels, metadata));
    getDefaultTemperatureTint(image, t, tint);
    EXPECT_EQ(t, 4300.0f);
    EXPECT_EQ(tint, 7.0f);

    // A grey point is grey at the as-shot white itself (tint searched after
    // the temperature, so only roughly for a tinted white).
    record.WBTint = 0.0f;
    // A second metadata object is built from the record after its tint was set to 0, so the picker
    // starts from 4300 and no tint.
    ImageMetadata plain(record, nullptr);
    getTemperatureTintForPickedPoint(pixels, plain, {2, 1}, &t, &tint);
    EXPECT_NEAR(t, 4300.0f, 2.0f);
    EXPECT_NEAR(tint, 0.0f, 0.5f);
    // A point rendered bluish at the as-shot setting needs a higher one.
    pixels->at(0, 0) = {0.3f, 0.4f, 0.6f};
    getTemperatureTintForPickedPoint(pixels, plain, {0, 0}, &t, &tint);
    EXPECT_GT(t, 4300.0f);
}

}  // namespace
}  // namespace vusk
