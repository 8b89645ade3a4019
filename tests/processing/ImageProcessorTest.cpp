/*
 * Runs small synthetic layer stacks through an ImageProcessor and checks the pixels, sizes, status
 * and error text that come out. Most images are one flat grey and the test effect adds a fixed
 * amount, so expected values are plain sums such as 0.5 + 0.1 = 0.6. A typical test adds layers
 * bottom up, calls startProcessing with settings and then reads the last result, its thumbnail or
 * the run status. Refused calls are checked through captured stderr. The memory pool switch and
 * the debug settings live outside the processor, so tests that touch them check or restore their
 * state.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "LayerEffectsSupport.h"
#include "ProcessingTestSupport.h"
#include "common/TestUtil.h"
#include "core/ImageProcessingStatus.h"
#include "core/MemoryManager.h"
#include "effects/color/FillColorEffect.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "glrenderer/DebugTextRenderer.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// The value goes into every pixel, so a test may sample the result at whatever position and scale
// it likes and still expect the same number.
std::shared_ptr<ImageLayer> imageLayer(_Size<int> size, float value = 0.5f) {
    return std::make_shared<ImageLayer>(makeImage(size, PixelRGB<float>(value), false));
}

// exportMode, processingROI and finalRect keep their defaults here; a test that needs one of them
// sets it on the returned copy.
ImageProcessorSettings preview(_Size<int> size) {
    ImageProcessorSettings s;
    s.processingSize = size;
    s.useCache = true;
    s.previewQuality = true;
    return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ImageProcessorTest, RunsAStackAtPreviewAndExportSettings) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({40, 30}), 0);
    const auto effect = addEffect(0.1f);
    processor.addLayer(adjustmentWith(effect), 1);
    // The canvas takes its size from the image layer, and the adjustment layer on top does not
    // change it. The preview run below works at half that size.
    EXPECT_EQ(processor.canvasSize(), (_Size<int>{40, 30}));

    processor.startProcessing(preview({20, 15}));
    auto result = processor.getLastResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), (_Size<int>{20, 15}));
    // 0.5 from the image plus 0.1 from the effect. The tolerance allows for float rounding in the
    // sum.
    EXPECT_NEAR(result->at(10, 7).g, 0.6f, 1e-5f);
    const auto thumbnail = processor.getLastResultThumbnail();
    // Half of 20 x 15 would be 10 x 7.5, so the expected height is the rounded-up 8.
    EXPECT_EQ(thumbnail->size(), (_Size<int>{10, 8}));
    EXPECT_NEAR(thumbnail->at(5, 4).r, 0.6f, 1e-5f);

    ImageProcessorSettings exporting;
    exporting.exportMode = true;
    // The manager is one instance shared by the whole process. The check after the run means
    // something only if pooling was on before it.
    ASSERT_TRUE(MemoryManager::instance()->isPoolingEnabled());
    processor.startProcessing(exporting);
    EXPECT_TRUE(MemoryManager::instance()->isPoolingEnabled());
    result = processor.getLastResult();
    // No processingSize is set for the export, and the result is expected at the full canvas size.
    // The pixel read next, (39, 29), is the last one of that canvas.
    EXPECT_EQ(result->size(), (_Size<int>{40, 30}));
    EXPECT_NEAR(result->at(39, 29).b, 0.6f, 1e-5f);
}

// Each case builds a stack or a region that startProcessing must refuse, and names the specific
// message expected on stderr. The general start condition line has to appear beside it. A fresh
// processor per case keeps one refused stack from influencing the next.
TEST(ImageProcessorTest, StartConditionsAreReported) {
    struct Case {
        const char* name;
        std::function<void(ImageProcessor&)> build;
        _Rect<float> roi;
        const char* message;
    } cases[] = {
        {"empty", [](ImageProcessor&) {}, {}, "There aren't any layers!"},
        {"adjustment at the bottom",
         [](ImageProcessor& p) { p.addLayer(adjustmentWith(addEffect(0.1f)), 0); },
         {},
         "orig image is broken!"},
        {"region past the edge",
         [](ImageProcessor& p) {
             // The layer is 20 pixels wide and the region 21, so it reaches one pixel past the
             // right edge, the smallest overrun possible.
             p.addLayer(imageLayer({20, 10}), 0);
         },
         {0, 0, 21, 10},
         "Incorrect processingROI rect!"},
        {"all disabled",
         [](ImageProcessor& p) {
             auto l = imageLayer({20, 10});
             l->setEnabled(false);
             p.addLayer(l, 0);
         },
         {},
         "Can't produce any result! There are no enabled imageLayers!"},
        // The pool would start with an adjustment layer and process the fill colour.
        {"image layer disabled",
         [](ImageProcessor& p) {
             auto l = imageLayer({20, 10});
             l->setEnabled(false);
             p.addLayer(l, 0);
             p.addLayer(adjustmentWith(addEffect(0.1f)), 1);
         },
         {},
         "Can't produce any result! There are no enabled imageLayers!"},
    };
    for (const auto& c : cases) {
        ImageProcessor processor;
        c.build(processor);
        ImageProcessorSettings s;
        // Cases that are not about the region pass an empty rect, and the message expected from
        // them is about their layers.
        s.processingROI = c.roi;
        s.exportMode = true;
        const std::string err = captureStderr([&] { processor.startProcessing(s); });
        EXPECT_TRUE(contains(err, c.message)) << c.name << ": " << err;
        EXPECT_TRUE(contains(err, "Start condition aren't correct!")) << c.name;
        // A failed export start leaves pooling on for the runs after it.
        EXPECT_TRUE(MemoryManager::instance()->isPoolingEnabled()) << c.name;
    }
}

namespace {

// Notes whether the buffer pool pooled while it ran.
class PoolingProbe : public AddEffect {
public:
    // The switch is read before the base class does its work, and the base result is passed on, so
    // the probe acts on the image just like a plain AddEffect.
    bool processImage(EffectCallContext& ctx) override {
        pooled.push_back(MemoryManager::instance()->isPoolingEnabled());
        return AddEffect::processImage(ctx);
    }
    // One entry per processImage call. A run may call the effect more than once, which is why the
    // export test checks all entries.
    std::vector<bool> pooled;
};

}  // namespace

// An export switches pooling off for its run and switches it on again once
// the run ends, also when it was stopped before post-processing.
TEST(ImageProcessorTest, AnExportRunsWithoutPooling) {
    MemoryManager& pool = *MemoryManager::instance();
    ASSERT_TRUE(pool.isPoolingEnabled());
    // The first round lets the run finish, the second has the probe stop it. Both must leave
    // pooling switched on, otherwise the ASSERT at the head of this test and the one in the stack
    // test could fail because of an earlier run.
    for (bool stopped : {false, true}) {
        ImageProcessor processor;
        processor.addLayer(imageLayer({16, 12}), 0);
        const auto probe = std::make_shared<PoolingProbe>();
        probe->setAmount(0.1f);
        probe->stopAfterRun = stopped;
        processor.addLayer(adjustmentWith(probe), 1);
        ImageProcessorSettings exporting;
        exporting.exportMode = true;
        // The flag starts as false, so the run is not stopped from the outset, and the stopped
        // status is expected to follow the probe's stopAfterRun alone.
        exporting.stopProcessing = std::make_shared<bool>(false);
        processor.startProcessing(exporting);
        EXPECT_EQ(processor.lastRunStatus().stopped, stopped);
        // Without this check the loop below would pass on an empty list, that is, when the effect
        // never ran.
        ASSERT_FALSE(probe->pooled.empty()) << stopped;
        for (bool pooled : probe->pooled) EXPECT_FALSE(pooled) << stopped;
        EXPECT_TRUE(pool.isPoolingEnabled()) << stopped;
    }
    // Preview runs leave the switch alone.
    ImageProcessor processor;
    processor.addLayer(imageLayer({16, 12}), 0);
    const auto probe = std::make_shared<PoolingProbe>();
    probe->setAmount(0.1f);
    processor.addLayer(adjustmentWith(probe), 1);
    processor.startProcessing(preview({16, 12}));
    ASSERT_FALSE(probe->pooled.empty());
    EXPECT_TRUE(probe->pooled.front());
    EXPECT_TRUE(pool.isPoolingEnabled());
}

// A final rect is cut to the part that lies inside the result. {-10, -10, 50, 50} covers -10 to 40
// on both axes, which leaves 40 x 40, and {90, 95, 20, 20} leaves 10 x 5 in the far corner. A rect
// that is empty or misses the image altogether gives the whole 100 x 100 result instead of an
// empty one.
TEST(ImageProcessorTest, FinalRectIsClippedToTheResult) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({100, 100}), 0);
    struct Case {
        _Rect<int> finalRect;
        _Size<int> expected;
    } cases[] = {{{-10, -10, 50, 50}, {40, 40}},
                 {{200, 200, 10, 10}, {100, 100}},
                 {{0, 0, 0, 0}, {100, 100}},
                 {{90, 95, 20, 20}, {10, 5}}};
    // All cases share one processor, so a size left over from the run before would show up as a
    // mismatch.
    for (const auto& c : cases) {
        ImageProcessorSettings s = preview({100, 100});
        s.finalRect = c.finalRect;
        processor.startProcessing(s);
        EXPECT_EQ(processor.getLastResult()->size(), c.expected) << c.finalRect.x;
    }
}

// Gives each test five layers: an image at the bottom and four adjustment layers at level 0. The
// layers vector keeps the starting order and is never rearranged, so layers[3] names the same
// layer throughout a test, while the indexes passed to the processor are current positions.
class LayerStackTest : public testing::Test {
protected:
    void SetUp() override {
        processor.addLayer(imageLayer({8, 8}), 0);
        // Passing the current count as the index appends the layer on top.
        for (int i = 1; i < 5; ++i)
            processor.addLayer(std::make_shared<AdjustmentLayer>(0), processor.getLayersCount());
        // These shared pointers keep a layer alive after it is removed from the processor, so that
        // tests can still look at its flag or pass it in again.
        for (size_t i = 0; i < 5; ++i) layers.push_back(processor.layerAtIndex(i));
    }
    // Lists the current stack bottom up, naming each layer by its starting position. {0, 2, 3, 1,
    // 4} means that layer 1 now sits at position 3. A layer that was not there at the start would
    // show as 5, since the search then ends at the end of the vector.
    std::vector<int> order() const {
        std::vector<int> o;
        for (size_t i = 0; i < processor.getLayersCount(); ++i) {
            const auto l = processor.layerAtIndex(i);
            o.push_back(static_cast<int>(std::find(layers.begin(), layers.end(), l) - layers.begin()));
        }
        return o;
    }
    // Called right before the operation under test, so that a flag found set afterwards was set by
    // that operation and not by building the stack.
    void clearFlags() {
        for (const auto& l : layers) l->setNeedProcessing(false);
    }

    ImageProcessor processor;
    std::vector<std::shared_ptr<BaseLayer>> layers;
};

TEST_F(LayerStackTest, MovesUpAndDownWithTheBottomMarked) {
    clearFlags();
    // The index is the position the layer has after the move: layer 1 ends at position 3, and
    // layers 2 and 3 slide down by one.
    processor.moveLayer(layers[1], 3);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 1, 4}));
    // Positions 1 to 3 changed, so the layer directly below them is the one that has to be marked.
    EXPECT_TRUE(layers[0]->isNeedProcessing());
    // This move restores the starting order, so the next one shows a plain downward move of layer
    // 3 to position 1.
    processor.moveLayer(layers[1], 1);
    processor.moveLayer(layers[3], 1);
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2, 4}));
}

TEST_F(LayerStackTest, MovesWithTheSubtreeAndRefusesImpossibleTargets) {
    layers[2]->setLevel(1);  // a child of layer 1
    // Layer 2 travels with its parent. Taking out the pair leaves 0, 3, 4, and the pair goes in
    // above layer 4, so the child, not the parent, ends up at the target position 4.
    processor.moveLayer(layers[1], 4);
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 4, 1, 2}));
    // With five layers, 5 is the first index out of range and 99 is far beyond it. Position 4 is
    // valid in itself, but layer 2 now sits there, and a layer cannot move into its own child. The
    // order must stay the same after each refusal.
    struct Case {
        size_t index;
        const char* message;
    } refused[] = {{5, "Index is out of range"}, {99, "Index is out of range"}, {4, "own subtree"}};
    for (const auto& c : refused) {
        const std::string err = captureStderr([&] { processor.moveLayer(layers[1], c.index); });
        EXPECT_TRUE(contains(err, c.message)) << c.index << err;
        EXPECT_EQ(order(), (std::vector<int>{0, 3, 4, 1, 2}));
    }
    // The target index is valid here, so the refusal can only be due to the layer not being in the
    // stack.
    const std::string err = captureStderr([&] { processor.moveLayer(std::make_shared<AdjustmentLayer>(0), 1); });
    EXPECT_TRUE(contains(err, "Can't move layer! There is no such layer in ImageProcessor's layers pool"));
}

TEST_F(LayerStackTest, RemovingALayerDropsItsSubtreeAndMarksTheLayerBelow) {
    // Layer 3 becomes a child of layer 2, so removing layer 2 takes out both and leaves 0, 1, 4.
    layers[3]->setLevel(1);
    clearFlags();
    processor.removeLayer(layers[2]);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 4}));
    EXPECT_TRUE(layers[1]->isNeedProcessing());
    clearFlags();
    // Nothing lies below the bottom layer, so the mark goes to layer 1, which becomes the new
    // bottom.
    processor.removeLayer(layers[0]);
    EXPECT_EQ(order(), (std::vector<int>{1, 4}));
    EXPECT_TRUE(layers[1]->isNeedProcessing());
    // The fixture still holds layer 0, so the pointer is valid, but the processor no longer knows
    // the layer.
    const std::string err = captureStderr([&] { processor.removeLayer(layers[0]); });
    EXPECT_TRUE(contains(err, "Can't remove layer! There is no such layer in ImageProcessor's layers pool"));
}

// Each refused call reports on stderr, gives back an empty value where it returns something and
// leaves the stack at five layers. Index 5 is the first one past the end. The texts are matched as
// literal strings, so rewording a message in the library means changing it here too.
TEST_F(LayerStackTest, GuardMessages) {
    std::string err = captureStderr([&] { processor.addLayer(nullptr, 0); });
    EXPECT_TRUE(contains(err, "Layer is null!"));
    err = captureStderr([&] { EXPECT_FALSE(processor.layerAtIndex(5)); });
    EXPECT_TRUE(contains(err, "Index is out of bounds!"));
    err = captureStderr([&] { EXPECT_FALSE(processor.convertLayerAtIndexToAdjustmentLayer(7)); });
    EXPECT_TRUE(contains(err, "Index is out of bounds!"));
    err = captureStderr([&] { EXPECT_TRUE(processor.getLayerParameters(9).empty()); });
    EXPECT_TRUE(contains(err, "Incorrect idx"));
    // Index 0 is in range, but the image layer there has no effect parameters to offer, so a
    // different message is expected than for index 9.
    err = captureStderr([&] { EXPECT_TRUE(processor.getLayerParameters(0).empty()); });
    EXPECT_TRUE(contains(err, "Itsn't a Adjustment layer"));
    EXPECT_EQ(processor.getLayersCount(), 5u);
}

// Only the last adjustment may count: 0.5 + 0.3 = 0.8. If the child still ran under its disabled
// parent, its 0.2 would come on top.
TEST(ImageProcessorTest, DisabledLayerSkipsItsChildren) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({8, 8}), 0);
    const auto off = adjustmentWith(addEffect(0.1f), 0);
    const auto child = adjustmentWith(addEffect(0.2f), 1);
    const auto on = adjustmentWith(addEffect(0.3f), 0);
    // The order makes the tree: the child at level 1 follows its level 0 parent, and the next
    // level 0 layer ends that subtree.
    for (const auto& l : {off, child, on}) processor.addLayer(l, processor.getLayersCount());
    off->setEnabled(false);
    processor.startProcessing(preview({8, 8}));
    EXPECT_NEAR(processor.getLastResult()->at(4, 4).r, 0.8f, 1e-5f);
}

TEST(ImageProcessorTest, ClippingOverlaysFollowTheOverlayType) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({16, 12}), 0);
    // The clipping map of the 0.5 grey is plain white (shadows) or black
    // (highlights); the hot and cold marks leave a mid grey as it is (their
    // own test below paints real marks).
    struct Case {
        OverlayPixelsType type;
        // In the shadow clipping case both marks are on and the white map must still come out
        // white. The marks test below shows that a value of 1.0 with hot marks on is painted red,
        // so the marks must not be worked out from the map. An overlay type outside the named
        // ones, 7 here, is expected to give the same white as shadow clipping.
        bool hot, cold;
        float result;
    } cases[] = {
        {OverlayPixelsNone, false, false, 0.5f},
        {OverlayPixelsNone, true, false, 0.5f},
        {OverlayPixelsNone, true, true, 0.5f},
        {OverlayPixelsShadowClipping, true, true, 1.0f},
        {OverlayPixelsHighlightClipping, false, false, 0.0f},
        {static_cast<OverlayPixelsType>(7), false, false, 1.0f},
    };
    for (const auto& c : cases) {
        // The processor is shared by all cases and keeps these switches between runs, so every
        // round sets all three.
        processor.setOverlayPixelsType(c.type);
        processor.setShowHotPixels(c.hot);
        processor.setShowColdPixels(c.cold);
        processor.startProcessing(preview({16, 12}));
        EXPECT_EQ(processor.getLastResult()->at(0, 0), PixelRGB<float>(c.result)) << c.type;
        // Drawn into the result only, never into the thumbnail.
        EXPECT_NEAR(processor.getLastResultThumbnail()->at(0, 0).r, 0.5f, 1e-5f);
    }
}

// Hot marks turn full white red and cold marks turn black blue. Each switch must leave the other
// end alone: hot marks on black and cold marks on white change nothing. The grey belongs to the
// source image, so each case needs its own processor.
TEST(ImageProcessorTest, HotAndColdMarksArePaintedIntoTheResultOnly) {
    struct Case {
        bool hot, cold;
        float grey;
        PixelRGB<float> expected;
    } cases[] = {
        {true, false, 1.0f, {1, 0, 0}}, {false, true, 1.0f, PixelRGB<float>(1.0f)}, {false, true, 0.0f, {0, 0, 1}},
        {true, true, 0.0f, {0, 0, 1}},  {true, false, 0.0f, PixelRGB<float>(0.0f)},
    };
    for (const auto& c : cases) {
        ImageProcessor processor;
        processor.addLayer(imageLayer({16, 12}, c.grey), 0);
        processor.setShowHotPixels(c.hot);
        processor.setShowColdPixels(c.cold);
        processor.startProcessing(preview({16, 12}));
        EXPECT_EQ(processor.getLastResult()->at(5, 5), c.expected) << c.hot << c.cold << c.grey;
        // The thumbnail must still show the bare grey, compared exactly because no effect touches
        // it.
        EXPECT_EQ(processor.getLastResultThumbnail()->at(0, 0), PixelRGB<float>(c.grey));
    }
}

TEST(ImageProcessorTest, ShowMaskOverlayShowsTheCurrentRunInResultAndThumbnail) {
    // The library's own fill is sRGB red in the working space.
    const PixelRGB<float> maskColour(FillColorEffect(2).parameters()[0].value(),
                                     FillColorEffect(2).parameters()[1].value(),
                                     FillColorEffect(2).parameters()[2].value());
    ImageProcessor processor;
    processor.addLayer(imageLayer({16, 12}), 0);
    const auto effect = addEffect(0.1f);
    const auto layer = adjustmentWith(effect);
    processor.addLayer(layer, 1);
    auto mask = std::make_shared<MaskImage>(_Size<int>{16, 12}, 0.0f);
    // The left 8 of the 16 columns are masked in. The pixel checks below take column 2 from inside
    // and column 14 from outside.
    mask->fillRect(1.0f, {0, 0, 8, 12});
    layer->setMask(mask);
    processor.startProcessing(preview({16, 12}));
    processor.setShowMaskLayer(layer);
    // The amount changes after a first run without the overlay, so the second run has to produce
    // both result and thumbnail anew instead of handing out what the first one left.
    effect->setAmount(0.2f);
    processor.startProcessing(preview({16, 12}));
    const auto result = processor.getLastResult();
    const auto thumbnail = processor.getLastResultThumbnail();
    EXPECT_NEAR(result->at(2, 6).r, maskColour.r, 1e-5f);  // overlay colour where the mask is 1
    EXPECT_NEAR(result->at(2, 6).g, maskColour.g, 1e-5f);
    // Outside the mask neither the effect nor the overlay colour applies, so the source grey comes
    // through.
    EXPECT_NEAR(result->at(14, 6).g, 0.5f, 1e-5f);
    EXPECT_NEAR(thumbnail->at(0, 1).g, maskColour.g, 1e-5f);
    EXPECT_NEAR(thumbnail->at(thumbnail->width() - 1, 1).g, 0.5f, 1e-5f);
}

// Asking for a result too early is reported on stderr, yet still yields the unprocessed image at
// full size, and a thumbnail scaled by 0.12 from 1000 x 750 to 120 x 90. A processor without
// layers has nothing to fall back on and returns null.
TEST(ImageProcessorTest, LastResultBeforeAnyRunFallsBackToTheOriginal) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({1000, 750}, 0.25f), 0);
    std::shared_ptr<const ImageDataRGBf> result;
    const std::string err = captureStderr([&] { result = processor.getLastResult(); });
    EXPECT_EQ(err, "Very bad vusk using#3!\n");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), (_Size<int>{1000, 750}));
    captureStderr([&] { EXPECT_EQ(processor.getLastResultThumbnail()->size(), (_Size<int>{120, 90})); });
    ImageProcessor empty;
    captureStderr([&] { EXPECT_FALSE(empty.getLastResult()); });
}

TEST(ImageProcessorTest, SizesCropAndCopies) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({1000, 750}), 0);
    EXPECT_EQ(processor.thumbSize(false), (_Size<int>{120, 90}));
    // With the flag set, thumbSize works from the crop rect instead of the canvas: 400 x 100
    // becomes 100 x 25, which keeps the 4 to 1 shape.
    processor.setCropDescription(CropDescription(0.0f, {0, 0, 400, 100}));
    EXPECT_EQ(processor.thumbSize(true), (_Size<int>{100, 25}));
    // This call must not alter the crop description, which still returns the rect set two lines
    // earlier.
    processor.setCropRect({1, 2, 3, 4});
    EXPECT_EQ(processor.getCropDescription().getCropRect(), (_Rect<int>{0, 0, 400, 100}));
    // Both values are moved away from what the copy is expected to report, so the checks below
    // show that the copy does not take them over.
    processor.setImageOrientation(6);
    processor.setShowHotPixels(true);
    const ImageProcessor copy(processor);
    EXPECT_EQ(copy.getLayersCount(), 1u);
    // The copy has a layer object of its own, so the two processors do not share layer state.
    EXPECT_NE(copy.layerAtIndex(0), processor.layerAtIndex(0));
    EXPECT_EQ(copy.getImageOrientation(), 1);
    EXPECT_FALSE(copy.showHotPixels());
    EXPECT_EQ(copy.canvasSize(), processor.canvasSize());
    EXPECT_FALSE(processor.update());
}

TEST(ImageProcessorTest, DebugTextIsDrawnIntoTheResultOnlyWhenAsked) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({200, 60}, 0.5f), 0);
    // Runs the processor anew and counts the pixels whose green differs from 0.5. The exact
    // comparison works because 0.5 has an exact float form and no effect is in the stack.
    const auto changedPixels = [&] {
        processor.startProcessing(preview({200, 60}));
        const auto r = processor.getLastResult();
        int changed = 0;
        for (int y = 0; y < r->height(); ++y)
            for (int x = 0; x < r->width(); ++x) changed += r->at(x, y).g != 0.5f;
        return changed;
    };
    // These settings are not tied to a processor and outlive it, so the test switches them off
    // again at its end.
    setSetting("DebugDrawer.enable", true);
    EXPECT_EQ(changedPixels(), 0);  // every part switched off
    // The renderer draws into the image it is given, and a handed-out result must not be changed,
    // hence the copy.
    const auto plain = processor.getLastResult()->copy();
    setSetting("DebugDrawer.resolution", true);
    EXPECT_GT(changedPixels(), 20);
    EXPECT_NEAR(processor.getLastResultThumbnail()->at(0, 0).g, 0.5f, 1e-5f);
    // The text is the result's size, on the first line: all of it in the top 40 rows.
    const auto result = processor.getLastResult();
    EXPECT_EQ(result->size(), plain->size());
    // Draws the line the processor should have drawn, "res: 200x60", onto the clean copy. The two
    // images must then match in every pixel.
    DebugTextRenderer().drawText(
        plain, "res: " + std::to_string(result->width()) + "x" + std::to_string(result->height()) + "\n");
    int otherText = 0, belowRow40 = 0;
    // EXPECT_EQ does not end the test when the sizes differ, so the loop checks them itself.
    // Otherwise it could read past the edge of the smaller image.
    for (int y = 0; y < result->height() && result->size() == plain->size(); ++y)
        for (int x = 0; x < result->width(); ++x) {
            otherText += !(result->at(x, y) == plain->at(x, y));
            belowRow40 += y >= 40 && result->at(x, y).g != 0.5f;
        }
    EXPECT_EQ(otherText, 0);
    EXPECT_EQ(belowRow40, 0);
    setSetting("DebugDrawer.resolution", false);
    setSetting("DebugDrawer.enable", false);
}

namespace {

// The test brightening effect that fails on demand in its full or its
// thumbnail pass: by returning false or by throwing.
class FailingEffect : public AddEffect {
public:
    // The first two failures go through the return value, the second of them with a reason
    // attached. The other three leave processImage by an exception.
    enum Failure { None, ReturnFalse, FailWithReason, ThrowBadAlloc, ThrowCancel, ThrowRuntimeError };
    Failure failure = None;
    bool inThumbnailPass = false;

    bool processImage(EffectCallContext& ctx) override {
        const bool thumbnailPass = !ctx.inThumbnail;
        // The pass that was not picked adds the amount as usual, so the failure can strike when
        // the other pass is working normally.
        if (failure == None || thumbnailPass != inThumbnailPass) return AddEffect::processImage(ctx);
        switch (failure) {
            case ReturnFalse: return false;
            case FailWithReason: return fail("cannot read curve file \"c.acv\": no such file");
            case ThrowBadAlloc: throw std::bad_alloc();
            case ThrowCancel: throw ImageProcessingStatus::cancelException{};
            case ThrowRuntimeError: throw std::runtime_error("curve table missing");
            // None has already returned above and is listed only so that the switch names every
            // value.
            case None: break;
        }
        return true;
    }
};

// The amount of 0.1 matters whenever the effect does run: a pixel without it tells that the
// effect's output was not used.
std::shared_ptr<FailingEffect> failingEffect(FailingEffect::Failure failure, bool inThumbnailPass = false) {
    auto e = std::make_shared<FailingEffect>();
    e->setAmount(0.1f);
    e->failure = failure;
    e->inThumbnailPass = inThumbnailPass;
    return e;
}

}  // namespace

// The status keeps two questions apart: whether the run could start, and whether its effects
// worked. A refused start counts as neither, while a failing effect leaves prepared true.
// succeeded() needs both.
TEST(ImageProcessorTest, RunStatusTellsWhetherTheRunProducedItsResult) {
    struct Case {
        const char* name;
        bool imageLayerEnabled;
        FailingEffect::Failure failure;
        bool prepared, effectsSucceeded;
        const char* failure_text;
    } cases[] = {
        {"every effect ran", true, FailingEffect::None, true, true, ""},
        {"only image layer disabled", false, FailingEffect::None, false, false, "There are no enabled imageLayers"},
        {"effect returned false", true, FailingEffect::ReturnFalse, true, false, "effect VUSKTestAddEffect failed"},
        {"effect said why", true, FailingEffect::FailWithReason, true, false,
         "VUSKTestAddEffect: cannot read curve file \"c.acv\": no such file"},
    };
    for (const auto& c : cases) {
        ImageProcessor processor;
        const auto image = imageLayer({16, 12});
        processor.addLayer(image, 0);
        processor.addLayer(adjustmentWith(failingEffect(c.failure)), 1);
        image->setEnabled(c.imageLayerEnabled);
        ImageProcessorSettings s;
        s.exportMode = true;
        captureStderr([&] { processor.startProcessing(s); });
        const ProcessingRunStatus& status = processor.lastRunStatus();
        EXPECT_EQ(status.succeeded(), c.effectsSucceeded && c.prepared) << c.name;
        EXPECT_EQ(status.prepared, c.prepared) << c.name;
        EXPECT_EQ(status.effectsSucceeded, c.effectsSucceeded) << c.name;
        EXPECT_FALSE(status.stopped) << c.name;
        EXPECT_TRUE(contains(status.failure, c.failure_text)) << c.name << ": " << status.failure;
        // The condition before the question mark is the whole "or", so the effect's name is
        // expected only when the run started and an effect then failed.
        EXPECT_EQ(status.failedEffect, c.effectsSucceeded || !c.prepared ? "" : "VUSKTestAddEffect") << c.name;
        if (c.failure == FailingEffect::ReturnFalse || c.failure == FailingEffect::FailWithReason) {
            // The run carried on from the failed effect's input.
            EXPECT_NEAR(processor.getLastResult()->at(3, 3).r, 0.5f, 1e-5f) << c.name;
        }
    }
    // A status that no run has filled in must not read as success.
    ImageProcessor neverRun;
    EXPECT_FALSE(neverRun.lastRunStatus().succeeded());
}

// The effect does its work and then stops the run, and even so the run does not count as
// succeeded. Callers have to look at stopped to tell this from a failure.
TEST(ImageProcessorTest, AStopReachedByTheRunIsItsStatus) {
    ImageProcessor processor;
    processor.addLayer(imageLayer({16, 12}), 0);
    const auto effect = addEffect(0.1f);
    effect->stopAfterRun = true;
    processor.addLayer(adjustmentWith(effect), 1);
    ImageProcessorSettings s = preview({16, 12});
    s.stopProcessing = std::make_shared<bool>(false);
    processor.startProcessing(s);
    EXPECT_TRUE(processor.lastRunStatus().stopped);
    EXPECT_FALSE(processor.lastRunStatus().succeeded());
}

// Whatever an effect throws, in whichever pass, the run fails and the next
// run starts clean: the result is the whole stack once, not a half-swapped or
// cached state of the failed run.
TEST(ImageProcessorTest, AThrowingEffectFailsTheRunAndTheNextRunWorks) {
    struct Case {
        const char* name;
        FailingEffect::Failure failure;
        bool inThumbnailPass;
        const char* failure_text;
    } cases[] = {
        {"bad_alloc in the full pass", FailingEffect::ThrowBadAlloc, false, "bad_alloc"},
        {"bad_alloc in the thumbnail pass", FailingEffect::ThrowBadAlloc, true, "bad_alloc"},
        {"cancel", FailingEffect::ThrowCancel, true, "unknown exception"},
        {"runtime error", FailingEffect::ThrowRuntimeError, false, "curve table missing"},
    };
    for (const auto& c : cases) {
        ImageProcessor processor;
        processor.addLayer(imageLayer({16, 12}), 0);
        const auto first = addEffect(0.1f);
        const auto failing = failingEffect(c.failure, c.inThumbnailPass);
        // A working effect sits below the failing one, so part of the stack has already been
        // processed when the exception comes.
        processor.addLayer(adjustmentWith(first), 1);
        processor.addLayer(adjustmentWith(failing), 2);
        // The same processor goes through both settings, so the second round fails and recovers on
        // top of a run that succeeded.
        for (const bool useCache : {true, false}) {
            ImageProcessorSettings s = preview({16, 12});
            s.useCache = useCache;
            // The previous round left the effect working, so the failure has to be switched on
            // again.
            failing->failure = c.failure;
            // The exception has to be caught inside startProcessing. If it came out here, the test
            // would break off instead of reading the status.
            processor.startProcessing(s);
            EXPECT_FALSE(processor.lastRunStatus().succeeded()) << c.name;
            EXPECT_TRUE(contains(processor.lastRunStatus().failure, c.failure_text))
                << c.name << ": " << processor.lastRunStatus().failure;

            failing->failure = FailingEffect::None;
            processor.startProcessing(s);
            EXPECT_TRUE(processor.lastRunStatus().succeeded()) << c.name << ": " << processor.lastRunStatus().failure;
            // 0.5 + 0.1 + 0.1 = 0.7. Starting again from the 0.6 left by the first effect would
            // give 0.8, and losing one of the effects would give 0.6.
            EXPECT_NEAR(processor.getLastResult()->at(3, 3).r, 0.7f, 1e-5f) << c.name;
            EXPECT_NEAR(processor.getLastResultThumbnail()->at(1, 1).r, 0.7f, 1e-5f) << c.name;
        }
    }
}

// The road reads the source and hands out its result without copying them:
// neither may change under their holders.
TEST(ImageProcessorTest, SharedSourceAndHandedOutResultStayAsTheyWere) {
    ImageProcessor processor;
    const auto layer = imageLayer({16, 12});
    processor.addLayer(layer, 0);
    // Held across all the runs below and compared at the end, so a run that wrote into the source
    // would be noticed.
    const auto source = layer->getSourceImage()->imageData({}, {}, false);
    const auto effect = addEffect(0.1f);
    const auto adjustment = adjustmentWith(effect);
    processor.addLayer(adjustment, 1);

    processor.startProcessing(preview({16, 12}));
    // This pointer outlives the next run. That run must write its 0.7 elsewhere, as the holder
    // still expects 0.5 + 0.1 = 0.6.
    const auto held = processor.getLastResult();
    effect->setAmount(0.2f);
    processor.startProcessing(preview({16, 12}));
    EXPECT_NEAR(processor.getLastResult()->at(3, 3).r, 0.7f, 1e-5f);
    EXPECT_NEAR(held->at(3, 3).r, 0.6f, 1e-5f);

    // Image layer alone, with an overlay drawn into the result in place.
    adjustment->setEnabled(false);
    processor.setShowHotPixels(true);
    processor.startProcessing(preview({16, 12}));
    processor.setShowHotPixels(false);
    processor.startProcessing(preview({16, 12}));
    // Looks at every source pixel, since a stray write may touch only a few. ASSERT ends the test
    // at the first difference instead of reporting up to 192 of them.
    for (int y = 0; y < source->height(); ++y)
        for (int x = 0; x < source->width(); ++x) ASSERT_EQ(source->at(x, y), PixelRGB<float>(0.5f)) << x << "," << y;
}
