/*
 * Drives a brush controller on a layer and checks the two masks it keeps in step: a working mask
 * at the size of the view, and the full mask at canvas size, which a worker thread fills from
 * queued operations. A stroke goes through startStroke, stroke, and finishStroke or cancelStroke.
 * Because the worker runs behind the host thread, waitMask or the end of the controller comes
 * before reading what it wrote. Suspending the mask processing holds the queue back, so that the
 * state in between can be checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ObservingController.h"
#include "common/TestUtil.h"
#include "processing/LayerTestSupport.h"
#include "processing/MaskComputeUnit.h"
#include "retouch/BrushController.h"

using namespace vusk;
using test::PlainLayer;

namespace {

// For a controller that is not crop-aware, stroke points are fractions of the canvas: {0.5, 0.5}
// is pixel (200, 150) of the full mask and (100, 75) of the half-size working mask.
constexpr _Size<int> kCanvas{400, 300};
const BrushSetting kBrush{0.05f, 1.0f, 0.0f};

// The view at half size, as a layer shows its working mask.
ImageTransformSettings halfView() {
    ImageTransformSettings s = test::canvasSettings(kCanvas);
    s.outputSize = {200, 150};
    return s;
}

std::shared_ptr<PlainLayer> viewedLayer() {
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(halfView());
    return layer;
}

// The ASSERTs return from this helper only, so the calling test goes on after a failure here.
void paintDab(BrushController& c, _Point<float> at) {
    ASSERT_TRUE(c.startStroke());
    ASSERT_TRUE(c.stroke(at, kBrush));
    ASSERT_TRUE(c.finishStroke());
}

}  // namespace

TEST(BrushControllerTest, ClearMaskProtocol) {
    enum class End { None, Finish, Cancel };
    struct Case {
        const char* name;
        BrushMode mode;
        End end;
        bool useMask;
        float far, atStroke;
        bool keepsMask;
    };
    // The first stroke decides what an untouched mask starts from: painting adds to 0, erasing
    // takes away from a mask filled with 1. Cancelling a first paint therefore leaves nothing to
    // keep, while cancelling a first erase leaves the filled mask in use.
    const Case cases[] = {
        {"no edit", Paint, End::None, false, 0.0f, 0.0f, false},
        {"first paint", Paint, End::Finish, true, 0.0f, 1.0f, true},
        {"cancelled first paint", Paint, End::Cancel, false, 0.0f, 0.0f, false},
        {"first erase", Erase, End::Finish, true, 1.0f, 0.0f, true},
        {"cancelled first erase", Erase, End::Cancel, true, 1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        auto layer = viewedLayer();
        auto controller = std::make_unique<BrushController>(layer, kCanvas, false);
        ASSERT_TRUE(layer->hasMask()) << c.name;
        // The controller gives the layer a mask at once, but the layer does not use it until an
        // edit is made.
        EXPECT_FALSE(layer->isUseMask()) << c.name;
        EXPECT_EQ(layer->brushController(), controller.get());
        ASSERT_TRUE(layer->workingMask());
        if (c.end != End::None) {
            controller->setBrushMode(c.mode);
            ASSERT_TRUE(controller->startStroke());
            ASSERT_TRUE(controller->stroke({0.5f, 0.5f}, kBrush));
            ASSERT_TRUE(c.end == End::Finish ? controller->finishStroke() : controller->cancelStroke());
        }
        controller->waitMask();
        EXPECT_EQ(layer->isUseMask(), c.useMask) << c.name;
        EXPECT_FLOAT_EQ(layer->mask()->at(10, 10), c.far) << c.name;
        EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), c.atStroke) << c.name;
        EXPECT_FLOAT_EQ(layer->workingMask()->at(5, 5), c.far) << c.name;
        // Ending the controller takes a mask that is still unused away again. The use flag is true
        // afterwards in every case, also when no mask is left.
        controller.reset();
        EXPECT_EQ(layer->brushController(), nullptr) << c.name;
        EXPECT_EQ(layer->hasMask(), c.keepsMask) << c.name;
        EXPECT_TRUE(layer->isUseMask()) << c.name;
    }
}

TEST(BrushControllerTest, FullMaskMatchesTheWorkingMaskResampled) {
    auto layer = viewedLayer();
    BrushController controller(layer, kCanvas, false);
    ASSERT_TRUE(controller.startStroke());
    ASSERT_TRUE(controller.stroke(std::vector<_Point<float>>{{0.3f, 0.4f}, {0.4f, 0.45f}, {0.5f, 0.5f}}, kBrush));
    ASSERT_TRUE(controller.finishStroke());
    controller.waitMask();
    EXPECT_FALSE(controller.isProcessingMask());

    const auto working = layer->workingMask();
    ASSERT_TRUE(working);
    ASSERT_EQ(working->size(), (_Size<int>{200, 150}));
    MaskComputeUnit unit(layer->mask());
    unit.setTransformSettings(halfView());
    const auto resampled = unit.getFullResult();
    ASSERT_TRUE(resampled);
    EXPECT_FLOAT_EQ(working->at(100, 75), 1.0f);
    EXPECT_FLOAT_EQ(resampled->at(100, 75), 1.0f);
    double sumWorking = 0, sumResampled = 0, sumDifference = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            sumWorking += working->at(x, y);
            sumResampled += resampled->at(x, y);
            sumDifference += std::fabs(working->at(x, y) - resampled->at(x, y));
        }
    // Two empty masks would also agree, so the sum must first show that something was painted.
    EXPECT_GT(sumWorking, 100.0);
    // The same strokes; only the dab edges land on other pixels at half size.
    EXPECT_NEAR(sumWorking / sumResampled, 1.0, 0.1);
    EXPECT_LT(sumDifference / (200 * 150), 0.01);
}

TEST(BrushControllerTest, CropChangeRebuildsTheWorkingMaskWithPendingOperations) {
    auto layer = viewedLayer();
    BrushController controller(layer, kCanvas, false);
    ASSERT_TRUE(layer->workingMask());
    paintDab(controller, {0.3f, 0.5f});
    controller.waitMask();

    // While suspended, a finished stroke stays queued and the full mask lacks it, so the working
    // mask rebuilt for the new crop has to draw on both the full mask and the queue.
    controller.setMaskProcessingSuspended(true);
    paintDab(controller, {0.5f, 0.5f});
    EXPECT_TRUE(controller.isMaskProcessingSuspended());
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 0.0f) << "still queued";

    ImageTransformSettings cropped = test::canvasSettings(kCanvas);
    cropped.crop = CropDescription(0.0f, {100, 50, 200, 150});
    cropped.regionRect = {0.0f, 0.0f, 200.0f, 150.0f};
    cropped.outputSize = {200, 150};
    layer->setTransform(cropped);
    ASSERT_TRUE(controller.startStroke());

    const auto working = layer->workingMask();
    ASSERT_TRUE(working);
    EXPECT_EQ(working->size(), (_Size<int>{200, 150}));
    // The crop starts at (100, 50), so the dab at canvas (200, 150) is working pixel (100, 100),
    // and the first one at (120, 150) is (20, 100).
    EXPECT_FLOAT_EQ(working->at(100, 100), 1.0f) << "the queued stroke, replayed";
    EXPECT_FLOAT_EQ(working->at(20, 100), 1.0f) << "the stroke the full mask already had";
    EXPECT_FLOAT_EQ(working->at(150, 20), 0.0f);

    // Cancelling drops just the stroke started under the new crop; the one queued earlier still
    // reaches the full mask once processing goes on.
    ASSERT_TRUE(controller.cancelStroke());
    controller.setMaskProcessingSuspended(false);
    controller.waitMask();
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 1.0f);
}

TEST(BrushControllerTest, CropAwareControllerTakesPointsInTheCroppedView) {
    ImageTransformSettings cropped = test::canvasSettings(kCanvas);
    cropped.crop = CropDescription(0.0f, {100, 50, 200, 150});
    cropped.regionRect = {0.0f, 0.0f, 200.0f, 150.0f};
    cropped.outputSize = {200, 150};
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(cropped);
    // With the last argument true, points are fractions of the crop, not of the canvas: 100 + 0.5
    // * 200 = 200 and 50 + 0.5 * 150 = 125.
    BrushController controller(layer, kCanvas, true);
    ASSERT_TRUE(layer->workingMask());
    // The centre of the crop is canvas pixel (200, 125); the size halves with the shorter side.
    paintDab(controller, {0.5f, 0.5f});
    controller.appendGradient(0.0f, {0.5f, 0.5f}, 0.0f, false, false);
    controller.waitMask();
    const MaskImage& full = *layer->mask();
    EXPECT_FLOAT_EQ(full.at(200, 125), 1.0f);
    // Column 300 lies just right of the crop, which ends at 299, so the gradient must reach canvas
    // pixels outside the part shown.
    EXPECT_FLOAT_EQ(full.at(300, 125 + 6), 0.0f) << "the line through the crop's centre";
    EXPECT_FLOAT_EQ(full.at(300, 124), 1.0f);
    const auto working = layer->workingMask();
    EXPECT_FLOAT_EQ(working->at(150, 74), 1.0f);
    EXPECT_FLOAT_EQ(working->at(150, 80), 0.0f);
}

TEST(BrushControllerTest, ThumbnailOfALargeMaskIs120Wide) {
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(test::canvasSettings({4000, 3000}));
    BrushController controller(layer, {4000, 3000}, false);
    const auto thumbnail = layer->maskThumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (_Size<int>{120, 90}));
}

TEST(BrushControllerTest, EditsDuringAStrokeAreRefused) {
    struct Case {
        const char* name;
        std::function<void(BrushController&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"fill", [](BrushController& c) { c.setFill(); }, "Can't fill while stoke is beeing processed!"},
        {"invert", [](BrushController& c) { c.invert(); }, "Can't invert while stoke is beeing processed!"},
        {"clear", [](BrushController& c) { c.clear(); }, "Can't clear while stoke is beeing processed!"},
    };
    for (const auto& k : cases) {
        auto layer = viewedLayer();
        BrushController controller(layer, kCanvas, false);
        ASSERT_TRUE(controller.startStroke());
        const std::string err = test::captureStderr([&] { k.edit(controller); });
        EXPECT_NE(err.find(k.message), std::string::npos) << k.name;
        controller.waitMask();
        // A fill or an invert that got through would leave 1 here, in a pixel no stroke has
        // touched.
        EXPECT_FLOAT_EQ(layer->mask()->at(3, 3), 0.0f) << k.name;
        EXPECT_FLOAT_EQ(layer->workingMask()->at(3, 3), 0.0f) << k.name;
        EXPECT_TRUE(controller.cancelStroke());
    }
}

TEST(BrushControllerTest, PreviewGradientsChangeOnlyTheWorkingMask) {
    auto layer = viewedLayer();
    BrushController controller(layer, kCanvas, false);
    ASSERT_TRUE(layer->workingMask());
    // The fourth argument marks a preview. The first line lies at working row 0.8 * 150 = 120, the
    // second at 0.2 * 150 = 30. Row 75 is above the first but below the second, so a 0 there shows
    // that the first is gone.
    controller.appendGradient(0.0f, {0.5f, 0.8f}, 0.0f, true, false);
    controller.appendGradient(0.0f, {0.5f, 0.2f}, 0.0f, true, false);
    controller.waitMask();
    const auto working = layer->workingMask();
    EXPECT_FLOAT_EQ(working->at(10, 20), 1.0f);
    EXPECT_FLOAT_EQ(working->at(10, 75), 0.0f) << "the second gradient replaced the first";
    EXPECT_FLOAT_EQ(layer->mask()->at(10, 20), 0.0f) << "preview only";

    // Without the preview mark the operation goes to the full mask too: 1 in the far corner, 0 at
    // the centre.
    controller.appendRadialGradient({0.5f, 0.5f}, 0.0f, 0.1f, 0.3f, 1.0f, false, false);
    controller.waitMask();
    EXPECT_FLOAT_EQ(layer->mask()->at(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 0.0f);
}

TEST(BrushControllerTest, MaskSettingFeathersThePreviewsAndTheFinalMask) {
    auto layer = viewedLayer();
    auto controller = std::make_unique<BrushController>(layer, kCanvas, false);
    ASSERT_TRUE(layer->workingMask());
    // The previews get the setting at once, which turns a clear 0 into 0.5. The full mask keeps
    // its raw values while the controller lives, so the controller has to be reset before the last
    // check.
    controller->setMaskSetting({50.0f, 0.0f});
    EXPECT_TRUE(layer->isUseMask()) << "a mask setting is a change of the mask";
    EXPECT_FLOAT_EQ(layer->workingMask()->at(5, 5), 0.5f);
    const auto thumbnail = layer->maskThumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_FLOAT_EQ(thumbnail->at(0, 0), 0.5f);
    controller->waitMask();
    EXPECT_FLOAT_EQ(layer->mask()->at(5, 5), 0.0f) << "the full mask gets them only at the end";
    controller.reset();
    EXPECT_FLOAT_EQ(layer->mask()->at(5, 5), 0.5f);
}

TEST(BrushControllerTest, RefusedControllersAreDestroyedWithoutBlocking) {
    auto layer = viewedLayer();
    std::string err = test::captureStderr([&] {
        // A refused controller must still take calls: strokes answer false, and its end inside
        // this block must not wait for a worker.
        BrushController refused(nullptr, kCanvas, false);
        EXPECT_FALSE(refused.startStroke());
        EXPECT_FALSE(refused.stroke({0.5f, 0.5f}, kBrush));
        refused.setFill();
        refused.setMaskSetting({50.0f, 2.0f});
    });
    EXPECT_NE(err.find("Can't create BrushController with layer equals null!"), std::string::npos);
    err = test::captureStderr([&] { BrushController refused(layer, {0, 0}, false); });
    // Base and derived constructor each report the zero size, so one bad size gives two messages.
    EXPECT_NE(err.find("Can't create BaseBrushController with zero size!"), std::string::npos);
    EXPECT_NE(err.find("Can't create BrushController with zero size!"), std::string::npos);
    EXPECT_FALSE(layer->hasMask());
    EXPECT_EQ(layer->brushController(), nullptr);
}

TEST(BrushControllerTest, LayerCopyDuringAStrokeShowsThePendingStrokes) {
    auto layer = viewedLayer();
    BrushController controller(layer, kCanvas, false);
    // Held back, the stroke cannot reach the full mask, so what the copied layer shows must come
    // from the pending operations.
    controller.setMaskProcessingSuspended(true);
    ASSERT_TRUE(controller.startStroke());
    ASSERT_TRUE(controller.stroke({0.5f, 0.5f}, kBrush));
    PlainLayer copy(*layer);
    const auto shown = copy.workingMask();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), (_Size<int>{200, 150}));
    EXPECT_FLOAT_EQ(shown->at(100, 75), 1.0f);
    EXPECT_FLOAT_EQ(shown->at(5, 5), 0.0f);
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 0.0f);
    controller.setMaskProcessingSuspended(false);
    ASSERT_TRUE(controller.finishStroke());
    controller.waitMask();
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 1.0f);
}

TEST(BrushControllerTest, CopyGoesOnEditingAfterTheOriginalIsGone) {
    auto layer = viewedLayer();
    auto original = std::make_unique<BrushController>(layer, kCanvas, false);
    auto copy = std::make_unique<BrushController>(*original);
    ASSERT_TRUE(original->startStroke());
    EXPECT_TRUE(copy->isStrokeInProgress()) << "copies share the stroke state";
    ASSERT_TRUE(copy->stroke({0.5f, 0.5f}, kBrush));
    // The original ends in mid-stroke. The stroke state is shared, so the copy can finish the
    // stroke, and the layer now points to the copy.
    original.reset();
    EXPECT_EQ(layer->brushController(), copy.get());
    EXPECT_FALSE(layer->isUseMask() && !layer->hasMask());
    ASSERT_TRUE(copy->finishStroke());
    copy->waitMask();
    EXPECT_FLOAT_EQ(layer->mask()->at(200, 150), 1.0f);
    EXPECT_TRUE(layer->getWorkingMaskUpdateRect() != RectZero) << "working changes still reach a controller";
    copy.reset();
    EXPECT_EQ(layer->brushController(), nullptr);
    EXPECT_TRUE(layer->hasMask());
}

TEST(BrushControllerTest, DerivedUpdatesRunOnTheWorkerAndNeverAfterDestruction) {
    // Declared before the controller so that the counters outlive it; an update arriving late
    // would still have a place to be counted.
    test::ObservedUpdates observed;
    auto layer = viewedLayer();
    {
        test::ObservingController<BrushController> controller(observed, layer, kCanvas, false);
        ASSERT_TRUE(controller.startStroke());
        std::vector<_Point<float>> points;
        // The stroke runs from 0.1 to about 0.9 of the width, or columns 40 to 358, so it passes
        // pixel 300 checked at the end.
        for (int i = 0; i < 200; ++i) points.push_back({0.1f + 0.004f * i, 0.5f});
        controller.stroke(points, kBrush);
        controller.finishStroke();
        // Destroyed while the worker still has strokes to run.
    }
    EXPECT_GT(observed.calls.load(), 0);
    EXPECT_EQ(observed.onHost.load(), 0);
    EXPECT_EQ(observed.afterDestruction.load(), 0);
    // No waitMask comes before this: the controller's end has to run the strokes still queued, or
    // this pixel could still be 0.
    EXPECT_FLOAT_EQ(layer->mask()->at(300, 150), 1.0f);
}
