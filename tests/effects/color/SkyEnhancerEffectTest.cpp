// The sky enhancer: its sliders, its fade, its copies when there is no sky,
// and a run through the image processor on a real photo with a known sky.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "../EffectRun.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "effects/color/SkyEnhancerEffect.h"
#include "frame/EffectIds.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "effects/ProcessorExport.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// A source whose sky detection answers the given result at once.
class InjectedSkySource : public ImageSource {
public:
    // The detection is started in this constructor's body, when sky_ is already set and virtual
    // calls reach this class's override. From the base constructor they would not.
    InjectedSkySource(ImageDataPtr pixels, SkyDetectionResult sky)
        : ImageSource(std::move(pixels), std::make_shared<ImageMetadata>()), sky_(std::move(sky)) {
        initDetection();
    }

protected:
    // The value is set before the future is handed out, so waiting on it returns at once. The
    // result lives in the state shared with the future and survives the local promise.
    void initSkyFuture() override {
        std::promise<SkyDetectionResult> ready;
        ready.set_value(sky_);
        detection->sky = ready.get_future().share();
    }

private:
    SkyDetectionResult sky_;
};

// Coverage and last row are taken as given and not checked against the mask, which lets tests
// combine a full mask with a coverage that is too low.
SkyDetectionResult skyResult(std::shared_ptr<ImageDataFloat> mask, float coverage, int lastRow) {
    SkyDetectionResult r;
    r.mask = std::move(mask);
    r.coverage = coverage;
    r.lastRow = lastRow;
    return r;
}

std::shared_ptr<Image> imageWithSky(std::shared_ptr<const RgbImage> pixels, SkyDetectionResult sky) {
    return std::make_shared<Image>(std::make_shared<InjectedSkySource>(std::move(pixels), std::move(sky)));
}

// The blue, bright upper part of a photo: 1 there, 0 elsewhere.
std::shared_ptr<ImageDataFloat> blueSkyMask(const RgbImage& photo, int& lastRow, float& coverage) {
    // A pixel counts as sky when it is in the upper half, its blue is above 0.45 and its blue
    // exceeds red by more than 15 percent. For (0.4, 0.5, 0.6) the limit is 0.46, so it counts.
    // The mask holds only 0 and 1, which lets a later test pick out the untouched pixels by
    // comparing with 0.
    auto mask = std::make_shared<ImageDataFloat>(photo.size(), 0.0f, MASK_DATA);
    double sum = 0;
    lastRow = 0;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const PixelRGB<float> p = photo.at(x, y);
            const bool sky = y < photo.height() / 2 && p.b > 0.45f && p.b > p.r * 1.15f;
            mask->at(x, y) = sky ? 1.0f : 0.0f;
            // Rows are visited from top to bottom, so the last assignment is the lowest row with
            // sky; it stays 0 when there is none.
            if (sky) lastRow = y;
            sum += sky;
        }
    coverage = static_cast<float>(sum / static_cast<double>(photo.area()));
    return mask;
}

}  // namespace

TEST(SkyEnhancerEffectTest, UpdateSubEffectsSetsTheMembersAtTheirShares) {
    struct Case {
        float amount;
        float highlights, polarize, contrast, yellow;
    };
    const Case cases[] = {
        {100.0f, -80.0f, 60.0f, 40.0f, 40.0f}, {50.0f, -40.0f, 30.0f, 20.0f, 20.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SkyEnhancerEffect sky;
        ASSERT_EQ(sky.parameters().list.size(), 1u);
        setSlider(sky, "Amount", c.amount);
        EXPECT_EQ(sky.updateSubEffects(), 0);
        EXPECT_FLOAT_EQ(getParameterValue(sky.member(0).parameters(), "Highlights"), c.highlights);
        EXPECT_FLOAT_EQ(getParameterValue(sky.member(1).parameters(), "Amount"), c.polarize);
        EXPECT_FLOAT_EQ(getParameterValue(sky.member(2).parameters(), "Contrast"), c.contrast);
        EXPECT_FLOAT_EQ(getParameterValue(sky.member(3).parameters(), "sYellow"), c.yellow);
        EXPECT_EQ(sky.isNeedProcessing(), c.amount != 0.0f);
    }
}

// The weight falls in a straight line around the centre c: 0.5 - (v - c) / width, clamped to 0..1.
// With c = 0.2 and a width of one third, v = 0.3 gives 0.5 - 0.3 = 0.2, and v = 0.4 gives -0.1,
// clamped to 0.
TEST(SkyEnhancerEffectTest, HorizonWeight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v, c, width, want;
    };
    // A width close to 0 turns the fade into a hard step with the centre itself on the 0 side,
    // where the wide fade gives 0.5 there. A NaN position counts as full weight, even with a width
    // of 0.
    const Case cases[] = {
        {-0.5f, 0.2f, 0.33333334f, 1.0f}, {0.0f, 0.2f, 0.33333334f, 1.0f}, {0.2f, 0.2f, 0.33333334f, 0.5f},
        {0.3f, 0.2f, 0.33333334f, 0.2f},  {0.4f, 0.2f, 0.33333334f, 0.0f}, {0.1f, 0.2f, 0.000001f, 1.0f},
        {0.2f, 0.2f, 0.000001f, 0.0f},    {nan, 0.2f, 0.33333334f, 1.0f},  {nan, 0.2f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(horizonWeight(c.v, c.c, c.width), c.want, 1e-5f) << c.v << " " << c.width;
}

TEST(SkyEnhancerEffectTest, TooLittleOrNoSkyCopiesTheInput) {
    const auto input = makeRandomImage(24, 16, 5);
    auto fullMask = std::make_shared<ImageDataFloat>(_Size<int>(24, 16), 1.0f, MASK_DATA);
    auto zeroMask = std::make_shared<ImageDataFloat>(_Size<int>(24, 16), 0.0f, MASK_DATA);
    struct Case {
        const char* what;
        std::shared_ptr<Image> image;
    };
    // Each row breaks one condition and keeps the others good, so every reason for copying is
    // tested on its own. Coverage has to reach 0.05 and be a number; a mask of zeros leaves
    // nothing to change however high the stated coverage is.
    const Case cases[] = {
        {"coverage below 0.05", imageWithSky(input, skyResult(fullMask, 0.049f, 15))},
        {"coverage not a number", imageWithSky(input, skyResult(fullMask, std::nanf(""), 15))},
        {"no mask", imageWithSky(input, skyResult(nullptr, 0.9f, 15))},
        {"mask of 0", imageWithSky(input, skyResult(zeroMask, 0.9f, 15))},
        // A source without a detection fails its sky future.
        {"no detection", fakeSourceImage(24, 16)},
        {"no source", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkyEnhancerEffect sky;
        setSlider(sky, "Amount", 100.0f);
        EffectCallContext ctx = callOn(input, input->rect(), c.image);
        // Finding no sky is not an error: the call succeeds and the output equals the input
        // exactly, even at full amount.
        ASSERT_TRUE(sky.processImage(ctx));
        for (unsigned long long i = 0; i < input->area(); ++i)
            ASSERT_EQ(ctx.outImage->data()[i], input->data()[i]) << i;
    }
    // With a full mask and no placement the change is laid over everything.
    SkyEnhancerEffect sky;
    setSlider(sky, "Amount", 100.0f);
    EffectCallContext ctx = callOn(input, input->rect(), imageWithSky(input, skyResult(fullMask, 0.9f, 15)));
    ASSERT_TRUE(sky.processImage(ctx));
    // The counterpart to the copies above: the same input with a usable sky must change by more
    // than 0.001 in blue on average. Without this check an effect that always copies would pass.
    double change = 0;
    for (unsigned long long i = 0; i < input->area(); ++i)
        change += std::fabs(ctx.outImage->data()[i].b - input->data()[i].b);
    EXPECT_GT(change / static_cast<double>(input->area()), 1e-3);
}

TEST(SkyEnhancerEffectTest, ThroughTheProcessorOnlyTheSkyChanges) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const std::shared_ptr<const RgbImage> pixels = loadPhoto(photo.string(), 320);
    int lastRow = 0;
    float coverage = 0;
    const auto mask = blueSkyMask(*pixels, lastRow, coverage);
    // Below this coverage the effect copies its input, as the test above shows, and the later
    // check for a change in the sky could not hold.
    ASSERT_GT(coverage, 0.05f) << "the photo's sky was not found";

    // Made through the factory, so the registration under this id is covered together with the
    // export.
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSkyEnhancerEffect, nullptr);
    ASSERT_TRUE(effect);
    setSlider(*effect, "Amount", 100.0f);
    const auto result = test::exportWithEffect(imageWithSky(pixels, skyResult(mask, coverage, lastRow)), effect);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), pixels->size());
    double skyChange = 0;
    int skyPixels = 0;
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 0; x < pixels->width(); ++x) {
            const PixelRGB<float> p = pixels->at(x, y), q = result->at(x, y);
            // Outside the mask the pixels have to come through the whole export unchanged but for
            // rounding, which also shows that the member effects do not leak past the mask.
            if (mask->at(x, y) == 0.0f) {
                ASSERT_NEAR(q.r, p.r, 1e-6f) << x << "," << y;
                ASSERT_NEAR(q.g, p.g, 1e-6f) << x << "," << y;
                ASSERT_NEAR(q.b, p.b, 1e-6f) << x << "," << y;
            } else {
                skyChange += std::fabs(q.r - p.r) + std::fabs(q.g - p.g) + std::fabs(q.b - p.b);
                ++skyPixels;
            }
        }
    // The sum of the three channel differences, averaged over the sky pixels. The divisor is not
    // 0, because the coverage check above requires some sky.
    EXPECT_GT(skyChange / skyPixels, 0.01);
}
