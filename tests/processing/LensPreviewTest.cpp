/*
 * Checks two sides of lens correction: the base image the processor renders for the lens effect
 * when previews are on, and what an image layer keeps when a lens run is cut short. The first test
 * drives a whole processor through LensStack; the second calls the image layer directly. The test
 * effect adds exactly 0.1, so a centre value shows which effects ran.
 */
#include <gtest/gtest.h>

#include "LayerEffectsSupport.h"
#include "ProcessingTestSupport.h"
#include "frame/EffectIds.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

using namespace vusk;
using namespace vusk::test;

namespace {

struct LensStack {
    ImageProcessor processor;
    std::shared_ptr<ImageLayer> image =
        std::make_shared<ImageLayer>(makeImage({1200, 600}, PixelRGB<float>(0.5f), false));
    // A registered effect: the preview renders copies of the layers.
    std::shared_ptr<Effect> child = EffectFactory::instance().makeEffectWithID(effect_id::VUSKExposureEffect, nullptr);
    // Held here as well as in its layer, so that a test can read its base image after a run.
    std::shared_ptr<TestLensCorrection> lens = std::make_shared<TestLensCorrection>();

    LensStack() {
        findParameter(child->parameters(), "Exposure")->setValue(60.0f);
        processor.addLayer(image, 0);
        processor.addLayer(adjustmentWith(child, 1), 1);
        auto lensLayer = std::make_shared<AdjustmentLayer>(1);
        lensLayer->setBaseImageLayer(image);
        lensLayer->pushBackEffect(lens);
        processor.addLayer(lensLayer, 2);
        lens->setWork(true);
    }
    float resultAtCentre(bool previews) {
        ImageProcessorSettings s;
        s.processingSize = {120, 60};
        s.lensCorrectionPreview = previews;
        processor.startProcessing(s);
        return processor.getLastResult()->at(60, 30).g;
    }
};

TEST(LensPreviewTest, BaseImageCarriesTheChildrenWhichLeaveTheMainRun) {
    LensStack st;
    const float withPreview = st.resultAtCentre(true);
    // Read this before the run without previews, which resets it to null.
    const auto base = st.lens->getBaseImage();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->size(), (_Size<int>{1000, 500})) << "at most 1000 pixels on the longer side";
    EXPECT_GT(base->at(500, 250).g, 0.55f) << "rendered with the brightening child layer";
    // The picture starts at 0.5, so more than 0.55 shows the exposure effect at work. The main run
    // then yields 0.5 + 0.1 = 0.6, from the lens alone.
    EXPECT_NEAR(withPreview, 0.6f, 1e-5f) << "the child is not applied again in the main run";

    const float without = st.resultAtCentre(false);
    EXPECT_EQ(st.lens->getBaseImage(), nullptr);
    EXPECT_GT(without, 0.65f) << "without previews the child runs in the main run";
}

TEST(LensPreviewTest, AStoppedLensRunKeepsNoImage) {
    auto layer = std::make_shared<ImageLayer>(makeImage({8, 4}, PixelRGB<float>(0.5f), false));
    layer->setTransform(canvasSettings({8, 4}));
    auto lensLayer = std::make_shared<AdjustmentLayer>(1);
    auto lens = std::make_shared<TestLensCorrection>();
    lensLayer->setBaseImageLayer(layer);
    lensLayer->pushBackEffect(lens);
    // No processor takes part, so the test links the two layers in both directions itself.
    layer->setLensCorrectionLayer(lensLayer);
    lens->setWork(true);
    lens->result = false;
    lens->maskToLeave = std::make_shared<MaskImage>(_Size<int>{8, 4}, 0.0f);
    // The stopped run falls back to the very same uncorrected image, and the mask it left behind
    // is not taken over.
    EXPECT_EQ(layer->getWorkingImageWithLensCorrection(), layer->getWorkingImage());
    EXPECT_EQ(layer->processWorkingMask(), nullptr);
    lens->result = true;
    EXPECT_NE(layer->getWorkingImageWithLensCorrection(), layer->getWorkingImage()) << "nothing was cached";
    // One stopped run and one finished run; asking for the mask in between started none.
    EXPECT_EQ(lens->runs, 2);
}

}  // namespace
