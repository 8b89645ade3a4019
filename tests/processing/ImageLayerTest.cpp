/*
 * Exercises the images an image layer hands out at its successive stages (source, working,
 * lens-corrected, raw-developed, compare) and the moments at which it reuses, masks or recomputes
 * them. Sources are flat colours and the raw develop effect is swapped for one that paints a
 * constant, so a pixel's value tells which stage produced it. Comparing two returned pointers, on
 * the other hand, tells whether a cached image was reused or a new one made. The develop switches
 * are globals shared by the tests, so a test that sets the failure flag has to put it back.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "LayerEffectsSupport.h"
#include "frame/EffectIds.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCompositing.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// Develops every pixel to 0.9 grey, or fails when told to.
std::atomic<bool> developFails{false};
// Counts over the whole program and is not reset between tests, so a test compares it with a value
// read at its own start.
std::atomic<int> developRuns{0};

class TestRawDevelop : public Effect {
public:
    TestRawDevelop() : Effect(effect_id::VUSKRawDevelopEffect) {}
    std::vector<Parameter> defaultParameters() const override { return {}; }
    bool processImage(EffectCallContext& ctx) override {
        ++developRuns;
        if (developFails) {
            // The output is spoiled before the failure is reported: a layer that kept it anyway
            // would show -5 instead of its input's 0.5.
            ctx.outImage->fillRect(PixelRGB<float>(-5.0f), {});
            return false;
        }
        ctx.outImage->fillRect(PixelRGB<float>(0.9f), {});
        return true;
    }
};

// The library's own raw develop effect is replaced by the stand-in.
[[maybe_unused]] const bool kTestRawDevelopReplaces = [] {
    // Runs while the constant of this namespace is initialised, so the replacement is in place
    // before the first test body asks for the effect.
    EffectFactory::replaceEffect(effect_id::VUSKRawDevelopEffect, [] { return std::make_shared<TestRawDevelop>(); });
    return true;
}();

// An image layer and its lens correction layer, linked in both directions. The image layer does
// not own the lens layer, so lensLayer here is what keeps it alive for the length of a test.
struct LensFixture {
    std::shared_ptr<ImageLayer> image;
    std::shared_ptr<AdjustmentLayer> lensLayer = std::make_shared<AdjustmentLayer>(1);
    std::shared_ptr<TestLensCorrection> lens = std::make_shared<TestLensCorrection>();

    LensFixture(bool raw, _Size<int> size = {8, 4})
        : image(std::make_shared<ImageLayer>(makeImage(size, PixelRGB<float>(0.5f), raw))) {
        image->setTransform(canvasSettings(size));
        lensLayer->setBaseImageLayer(image);
        lensLayer->pushBackEffect(lens);
        image->setLensCorrectionLayer(lensLayer);
    }
};

}  // namespace

// With no lens layer and nothing to develop, the later stages must return the working image
// itself. The comparisons are between pointers, so an equal copy would fail them.
TEST(ImageLayerTest, NonRawSourceWithoutLensLayerGivesOneImage) {
    ImageLayer layer(makeImage({16, 8}, {0.2f, 0.4f, 0.6f}, false));
    layer.setTransform(canvasSettings({16, 8}));
    const auto working = layer.getWorkingImage();
    ASSERT_TRUE(working);
    EXPECT_EQ(working->size(), (_Size<int>{16, 8}));
    EXPECT_NEAR(working->at(3, 3).g, 0.4f, 1e-5f);
    EXPECT_EQ(layer.getWorkingImageWithLensCorrection(), working);
    EXPECT_EQ(layer.getWorkingImageWithRawDevelop(), working);
    EXPECT_EQ(layer.getWorkingImageForCompare(), working);
    EXPECT_EQ(layer.getWorkingThumbnailWithRawDevelop(), layer.getSourceThumbnail());
    // A quarter of each side: 16 by 8 becomes 4 by 2.
    EXPECT_EQ(layer.getSourceThumbnail()->size(), (_Size<int>{4, 2}));
    EXPECT_EQ(layer.processWorkingMask(), nullptr);
    EXPECT_FALSE(layer.isNeedBlend());
    EXPECT_EQ(layer.type(), IMAGE_LAYER);
}

// The lens effect is linked but setWork was not called, so the layer has to skip it: same pointer,
// no mask, no run counted.
TEST(ImageLayerTest, LensEffectWithoutWorkLeavesTheWorkingImage) {
    LensFixture f(false);
    EXPECT_EQ(f.image->getWorkingImageWithLensCorrection(), f.image->getWorkingImage());
    EXPECT_EQ(f.image->processWorkingMask(), nullptr);
    EXPECT_EQ(f.lens->runs, 0);
}

TEST(ImageLayerTest, LensCorrectionMaskSelectsTheDevelopedPixels) {
    LensFixture f(true);
    f.lens->setWork(true);
    // The mask is 1 in columns 0 to 3 and 0 in columns 4 to 7; the checks below sample x = 1 and x
    // = 6, one on each side.
    auto mask = std::make_shared<MaskImage>(_Size<int>{8, 4}, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) mask->at(x, y) = 1.0f;
    f.lens->maskToLeave = mask;
    // Must be asked before the lens-corrected image is requested. The mask comes out of the lens
    // effect's run, and only then does the layer need a blend.
    EXPECT_FALSE(f.image->isNeedBlend());
    const auto corrected = f.image->getWorkingImageWithLensCorrection();
    EXPECT_NE(corrected, f.image->getWorkingImage());
    EXPECT_NEAR(corrected->at(6, 2).r, 0.6f, 1e-5f);
    EXPECT_EQ(f.lens->lastRegion, (_Rect<int>{0, 0, 8, 4}));
    EXPECT_EQ(f.image->processWorkingMask(), mask);
    EXPECT_TRUE(f.image->isNeedBlend());

    const auto developed = f.image->getWorkingImageWithRawDevelop();
    EXPECT_NEAR(developed->at(1, 1).r, 0.9f, 1e-5f) << "developed where the mask is 1";
    EXPECT_NEAR(developed->at(6, 1).r, 0.6f, 1e-5f) << "lens-corrected where it is 0";
    EXPECT_EQ(f.image->getWorkingImageWithRawDevelop(), developed) << "cached";

    // The compare image is developed without lens correction.
    EXPECT_NEAR(f.image->getWorkingImageForCompare()->at(6, 1).r, 0.9f, 1e-5f);

    // The image layer blends through its process mask alone.
    std::shared_ptr<ImageDataRGBf> result;
    // Where the mask is 1 the working image's 0.5 stays, and where it is 0 the black second image
    // shows through.
    blendLayer(f.image->getWorkingImage(),
               std::make_shared<ImageDataRGBf>(_Size<int>{8, 4}, PixelRGB<float>(0.0f), TOLVA_RGB), result, f.image, {},
               false);
    EXPECT_NEAR(result->at(1, 1).r, 0.5f, 1e-5f);
    EXPECT_NEAR(result->at(6, 1).r, 0.0f, 1e-5f);
}

TEST(ImageLayerTest, RawAtThumbnailStateIsNotDeveloped) {
    const int before = developRuns;
    ImageLayer layer(makeImage({8, 4}, PixelRGB<float>(0.5f), true, THUMBNAIL));
    layer.setTransform(canvasSettings({8, 4}));
    EXPECT_EQ(layer.getWorkingImageWithRawDevelop(), layer.getWorkingImage());
    EXPECT_EQ(developRuns, before);
    // The same picture without the THUMBNAIL state is the counter-check: both its full image and
    // its thumbnail are developed to 0.9.
    ImageLayer full(makeImage({8, 4}, PixelRGB<float>(0.5f), true));
    full.setTransform(canvasSettings({8, 4}));
    EXPECT_NEAR(full.getWorkingImageWithRawDevelop()->at(0, 0).g, 0.9f, 1e-5f);
    EXPECT_NEAR(full.getWorkingThumbnailWithRawDevelop()->at(0, 0).g, 0.9f, 1e-5f);
}

TEST(ImageLayerTest, FailedDevelopCachesTheUndevelopedInput) {
    ImageLayer layer(makeImage({8, 4}, PixelRGB<float>(0.5f), true));
    layer.setTransform(canvasSettings({8, 4}));
    developFails = true;
    const auto thumb = layer.getWorkingThumbnailWithRawDevelop();
    const auto full = layer.getWorkingImageWithRawDevelop();
    // Switched back before the first assertion, because a failing ASSERT_TRUE leaves the test at
    // once and would let the flag spoil later tests.
    developFails = false;
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), layer.getSourceThumbnail()->size());
    EXPECT_NEAR(thumb->at(0, 0).r, 0.5f, 1e-5f);
    EXPECT_NEAR(full->at(0, 0).r, 0.5f, 1e-5f);
}

TEST(ImageLayerTest, SetTransformKeepsOrDropsTheCaches) {
    LensFixture f(false);
    const auto settings = canvasSettings({8, 4});
    // Holding this pointer keeps the old image alive, so a recomputed one cannot land at the same
    // address and the EXPECT_NE at the end is meaningful.
    const auto lensImage = f.image->getWorkingImageWithLensCorrection();
    // Lowered by hand, so that the check below shows whether setTransform raised it.
    f.image->setNeedProcessing(false);
    f.image->setTransform(settings);
    EXPECT_EQ(f.image->getWorkingImageWithLensCorrection(), lensImage) << "equal settings keep the caches";
    EXPECT_FALSE(f.image->isNeedProcessing());

    f.lens->setWork(true);
    // With the caches gone, the very same settings no longer count as unchanged: processing and
    // reblending are both requested again.
    f.image->clearCache();
    f.image->setTransform(settings);
    EXPECT_TRUE(f.image->isNeedProcessing()) << "the unit had no full result; the lens correction has work";
    EXPECT_TRUE(f.image->isNeedReblend());
    EXPECT_NE(f.image->getWorkingImageWithLensCorrection(), lensImage);
}

// The two ways of copying differ: the copy constructor shares the source image but takes neither
// the lens link nor the mask, while assignment takes the link, the mask and the already corrected
// image.
TEST(ImageLayerTest, CopyAndAssignment) {
    LensFixture f(false);
    f.lens->setWork(true);
    f.lens->maskToLeave = std::make_shared<MaskImage>(_Size<int>{8, 4}, 1.0f);
    const auto corrected = f.image->getWorkingImageWithLensCorrection();

    ImageLayer copy(*f.image);
    EXPECT_EQ(copy.getLensCorrectionLayer(), nullptr);
    EXPECT_EQ(copy.processWorkingMask(), nullptr);
    EXPECT_EQ(copy.getSourceImage(), f.image->getSourceImage());
    EXPECT_EQ(copy.getWorkingImageWithLensCorrection(), copy.getWorkingImage()) << "no link: recomputed uncorrected";

    // Starts from another size and colour, so whatever matches afterwards came through the
    // assignment.
    ImageLayer assigned(makeImage({2, 2}, PixelRGB<float>(0.0f), false));
    assigned = *f.image;
    EXPECT_EQ(assigned.getWorkingImageWithLensCorrection(), corrected);
    EXPECT_EQ(assigned.getLensCorrectionLayer(), f.lensLayer);
    EXPECT_EQ(assigned.processWorkingMask(), f.image->processWorkingMask());

    // The link is weak.
    f.lensLayer.reset();
    // The assigned layer is still alive here, so this also shows that its copy of the link does
    // not own the lens layer.
    EXPECT_EQ(f.image->getLensCorrectionLayer(), nullptr);
}

TEST(ImageLayerTest, AssignedLayersRenderTheirOwnSizes) {
    ImageLayer source(makeImage({16, 8}, PixelRGB<float>(0.3f), false));
    source.setTransform(canvasSettings({16, 8}));
    // Rendered before the assignment, so that there is a full-size result the two layers could
    // wrongly share.
    ASSERT_TRUE(source.getWorkingImage());
    ImageLayer assigned(makeImage({2, 2}, PixelRGB<float>(0.0f), false));
    assigned = source;
    EXPECT_EQ(assigned.getSourceImage(), source.getSourceImage());

    // A preview of the same canvas at half size on the assigned layer must
    // neither resize nor drop the source layer's full-size result.
    ImageTransformSettings half = canvasSettings({16, 8});
    half.outputSize = {8, 4};
    assigned.setTransform(half);
    const auto small = assigned.getWorkingImage();
    const auto full = source.getWorkingImage();
    ASSERT_TRUE(small);
    ASSERT_TRUE(full);
    EXPECT_EQ(small->size(), (_Size<int>{8, 4}));
    EXPECT_EQ(full->size(), (_Size<int>{16, 8}));
    EXPECT_NEAR(small->at(2, 2).g, 0.3f, 1e-5f);
}

// The second argument decides the mask's fate: false keeps it, true drops it even though the image
// passed is the one already set. A new image asks for processing in either case where it is
// checked.
TEST(ImageLayerTest, SetImage) {
    ImageLayer layer(makeImage({4, 4}, PixelRGB<float>(0.5f), false));
    layer.createMaskWithSize({4, 4}, 1.0f);
    layer.setNeedProcessing(false);
    const auto other = makeImage({4, 4}, PixelRGB<float>(0.1f), false);
    layer.setImage(other, false);
    EXPECT_TRUE(layer.hasMask());
    EXPECT_TRUE(layer.isNeedProcessing());
    EXPECT_EQ(layer.getSourceImage(), other);
    layer.setImage(other, true);
    EXPECT_FALSE(layer.hasMask());
}

TEST(ImageLayerTest, UncoveredCanvasGivesACoverageMask) {
    ImageLayer layer(makeImage({8, 8}, PixelRGB<float>(0.5f), false));
    ImageTransformSettings s = canvasSettings({8, 8});
    s.transformKind = 1;
    s.setAffineTransform({1, 0, 0, 1, 4, 0});  // the source moves 4 pixels right
    layer.setTransform(s);
    const auto coverage = layer.processWorkingMask();
    ASSERT_TRUE(coverage);
    // Columns 0 to 3 have no source pixels after the shift by 4, so x = 1 is uncovered and x = 6
    // is covered.
    EXPECT_FLOAT_EQ(coverage->at(1, 4), 0.0f);
    EXPECT_FLOAT_EQ(coverage->at(6, 4), 1.0f);
    EXPECT_TRUE(layer.isNeedBlend());
    // Going back to a transform that fills the canvas must drop the mask too, or the layer would
    // go on blending.
    layer.setTransform(canvasSettings({8, 8}));
    EXPECT_EQ(layer.processWorkingMask(), nullptr);
}
