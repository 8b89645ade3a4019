// The lens correction reaches the picture through its image layer; an export
// that gives up its working images blends that layer into the corrected
// picture itself. Whichever way a run goes, the pixels are the same.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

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

constexpr _Size<int> kSize{48, 32};

// Distinct values everywhere, so that a shifted or twice-blended pixel shows.
std::shared_ptr<Image> rampImage() {
    auto pixels = std::make_shared<ImageDataRGBf>(kSize, TOLVA_RGB);
    for (int y = 0; y < kSize.height; ++y)
        for (int x = 0; x < kSize.width; ++x)
            pixels->at(x, y) = {0.1f + 0.015f * x, 0.2f + 0.02f * y, 0.9f - 0.01f * (x + y)};
    pixels->setLoadState(FULL_LOADED);
    return std::make_shared<Image>(std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>()));
}

struct Case {
    const char* name;
    std::vector<std::pair<const char*, float>> lens;
    float opacity;
    BlendModeType mode;
    // An exposure layer above the correction: the blend is then not the last step.
    bool exposureAbove;
};

// The stack the command line builds: the image layer and one layer for the
// lens correction (and, in one case, one for an effect above it).
struct LensStack {
    ImageProcessor processor;
    std::shared_ptr<ImageLayer> image = std::make_shared<ImageLayer>(rampImage());

    explicit LensStack(const Case& c) {
        image->setOpacity(c.opacity);
        image->setBlendMode(c.mode);
        processor.addLayer(image, 0);
        auto lens = EffectFactory::instance().makeEffectWithID(effect_id::VUSKLensCorrectionEffect, nullptr);
        for (const auto& [name, value] : c.lens) findParameter(lens->parameters(), name)->setValue(value);
        auto lensLayer = std::make_shared<AdjustmentLayer>();
        lensLayer->setBaseImageLayer(image);
        lensLayer->pushBackEffect(lens);
        processor.addLayer(lensLayer, 1);
        if (c.exposureAbove) {
            auto exposure = EffectFactory::instance().makeEffectWithID(effect_id::VUSKExposureEffect, nullptr);
            findParameter(exposure->parameters(), "Exposure")->setValue(40.0f);
            processor.addLayer(adjustmentWith(exposure), 2);
        }
    }
    // A copy of the whole result: an export's result is the run's own buffer.
    std::shared_ptr<ImageDataRGBf> run(bool exportMode) {
        ImageProcessorSettings s;
        s.exportMode = exportMode;
        s.consumeSource = exportMode;
        processor.startProcessing(s);
        EXPECT_TRUE(processor.lastRunStatus().succeeded());
        const auto result = processor.getLastResult();
        return result ? result->copy({}) : nullptr;
    }
};

bool sameBits(const std::shared_ptr<ImageDataRGBf>& a, const std::shared_ptr<ImageDataRGBf>& b) {
    return a && b && a->isSameType(*b) && std::memcmp(a->data(), b->data(), a->area() * sizeof(PixelRGB<float>)) == 0;
}

TEST(LensExportTest, AnExportGivesTheInteractivePixelsAndLaterRunsToo) {
    const Case cases[] = {
        {"vignetting only: the picture covers the canvas", {{"Vignette", 100.0f}}, 1.0f, NORMAL, false},
        {"rotated and shrunk: uncovered corners", {{"Rotate", 60.0f}, {"Scale", -60.0f}}, 1.0f, NORMAL, false},
        {"distortion at half opacity", {{"Distortion", 100.0f}}, 0.5f, NORMAL, false},
        {"a mode blended apart", {{"Rotate", 60.0f}}, 1.0f, MULTIPLY, false},
        {"an effect above the correction", {{"Rotate", 60.0f}, {"Vignette", 150.0f}}, 1.0f, NORMAL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto interactive = LensStack(c).run(false);
        ASSERT_NE(interactive, nullptr);
        LensStack exported(c);
        EXPECT_TRUE(sameBits(exported.run(true), interactive)) << "the export";
        EXPECT_TRUE(sameBits(exported.run(true), interactive)) << "a second export of the same stack";
        EXPECT_TRUE(sameBits(exported.run(false), interactive)) << "an interactive run after the exports";
        EXPECT_TRUE(sameBits(exported.run(true), interactive)) << "an export after the interactive run";
    }
}

}  // namespace
