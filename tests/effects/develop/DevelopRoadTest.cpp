// The develop effects on the processor's road: a real camera DNG developed
// with a custom camera profile and denoise, and a two-effect list as one
// effect.
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "reader/ImageReader.h"

using namespace vusk;

namespace {

// A coarse measure of brightness. The sum and the pixel count are doubles, so a large image
// neither loses small terms nor overflows the product. The image must not be empty.
double meanGreen(const ImageDataRGBf& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.at(x, y).g;
    return sum / (static_cast<double>(image.width()) * image.height());
}

// The effect is tied to its source image through the context, so it should be run on the same
// image it was made for.
std::shared_ptr<Effect> effectFor(const std::string& id, const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    return EffectFactory::instance().makeEffectWithID(id, context);
}

// Runs the image with one adjustment layer per effect, as an export.
std::shared_ptr<const ImageDataRGBf> process(const std::shared_ptr<Image>& image,
                                             const std::vector<std::shared_ptr<Effect>>& effects) {
    ImageProcessor processor;
    // The picture is layer 0 and the adjustments follow from 1 in the order given, which is the
    // order of the effects in the list.
    processor.addLayer(std::make_shared<ImageLayer>(image), 0);
    std::size_t index = 1;
    for (const auto& effect : effects) {
        auto layer = std::make_shared<AdjustmentLayer>();
        layer->pushBackEffect(effect);
        processor.addLayer(layer, index++);
    }
    ImageProcessorSettings settings;
    settings.exportMode = true;
    settings.stopProcessing = std::make_shared<bool>(false);
    processor.startProcessing(settings);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. Callers check the pointer themselves.
    EXPECT_TRUE(processor.lastRunStatus().succeeded()) << processor.lastRunStatus().failure;
    return processor.getLastResult();
}

}  // namespace

TEST(DevelopRoadTest, ACameraDngDevelopsWithACustomProfileAndDenoise) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    VUSK_REQUIRE_TESTDATA(dcp, "dcp/rt_Canon_EOS_5D_Mark_II.dcp");
    const ImageResult opened = ImageReader::instance().open(dng.string(), {600, 400}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    // The run with default settings comes first: the later one leaves its profile path in the
    // metadata of this same image.
    const auto own = process(opened.image, {effectFor(effect_id::VUSKRawDevelopEffect, opened.image)});
    ASSERT_TRUE(own);

    auto custom = effectFor(effect_id::VUSKRawDevelopEffect, opened.image);
    ASSERT_TRUE(custom);
    ASSERT_TRUE(findParameter(custom->parameters(), "Texture"));
    // The profile is passed as a path in the parameter's optional data, not as a slider value.
    findParameter(custom->parameters(), "Texture")->setOptionalData(dcp.string());
    findParameter(custom->parameters(), "Denoise_Luminosity")->setValue(50.0f);
    const auto developed = process(opened.image, {custom});
    ASSERT_TRUE(developed);
    EXPECT_EQ(developed->size(), own->size());
    // The path in the image's metadata shows that the custom profile reached the develop step.
    EXPECT_EQ(opened.image->metadata()->cameraRecord.cameraProfilePath(), dcp.string());
    const double mean = meanGreen(*developed);
    // Wide bounds that catch a nearly black or nearly white result without tying the test to exact
    // colours.
    EXPECT_GT(mean, 0.02);
    EXPECT_LT(mean, 0.98);
}

TEST(DevelopRoadTest, ATwoEffectListRunsAsOneEffect) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const ImageResult opened = ImageReader::instance().open(photo.string(), {320, 240}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    auto exposure = effectFor(effect_id::VUSKExposureEffect, opened.image);
    findParameter(exposure->parameters(), "Exposure")->setValue(60.0f);
    auto contrast = effectFor(effect_id::VUSKContrastEffect, opened.image);
    findParameter(contrast->parameters(), "Contrast")->setValue(40.0f);
    // The reference: two layers with one effect each, against one layer with both effects below.
    const auto separate = process(opened.image, {exposure, contrast});

    auto list = effectFor(effect_id::QZDrovaneCumulativeJPEGEffect, opened.image);
    // The whole list travels as optional data of this one parameter, with the same values as the
    // separate effects.
    findParameter(list->parameters(), "DullParameter")
        ->setOptionalData(
            std::vector<Parameter::EffectParameter>{{effect_id::VUSKExposureEffect, {{"Exposure", 60.0f}}},
                                                    {effect_id::VUSKContrastEffect, {{"Contrast", 40.0f}}}});
    const auto together = process(opened.image, {list});
    ASSERT_TRUE(separate && together);
    const double plain = meanGreen(*process(opened.image, {}));
    // Without this check, a list that did nothing could still pass the comparison below if the
    // separate run did nothing either.
    EXPECT_GT(meanGreen(*together), plain + 0.01);
    // Compares means with a tolerance and does not ask for equal pixels.
    EXPECT_NEAR(meanGreen(*together), meanGreen(*separate), 0.02);
}
