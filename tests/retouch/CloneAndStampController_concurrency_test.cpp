/*
 * Drives CloneAndStampController through its public calls and checks the pixels, sizes, return
 * values and error output that come back. The tests work with two sizes of result: a view from
 * getLastResult, backed by a working context at the scale of the request, and the full picture
 * from getFullResult. An edit runs in a fixed order: clone point, stamp point, startStroke,
 * stroke, then finishStroke or cancelStroke. Most sources are gradients whose colours encode
 * position, so a copied pixel tells where it came from. The last test watches which thread runs
 * the updates and whether any arrive after destruction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ObservingController.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "retouch/CloneAndStampController.h"

using namespace vusk;

namespace {

// Red is x / width and green is y / height, so a colour names its pixel. In a 200 x 100 image the
// pixel (20, 50) is {0.1, 0.5, 0.5}, and a test that finds red 0.1 at column 100 knows it was
// copied from column 20.
std::shared_ptr<ImageDataRGBf> gradient(_Size<int> size) {
    auto image = std::make_shared<ImageDataRGBf>(size, TOLVA_RGB);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image->at(x, y) = {static_cast<float>(x) / size.width, static_cast<float>(y) / size.height, 0.5f};
    return image;
}

// Opens the controller's working pair to the tests.
class InspectableController : public CloneAndStampController {
public:
    using CloneAndStampController::CloneAndStampController;
    // The body of a derived destructor runs before the base destructor, so disconnect() is called
    // while the object is still an InspectableController.
    ~InspectableController() override { disconnect(); }
    // Gives an empty size when the working context is missing, is of another type or has no result
    // image yet, so a failed lookup shows up as a size mismatch and not as a crash.
    _Size<int> workingSize() const {
        auto* c = dynamic_cast<CloneAndStampContext*>(wmBrushContext.get());
        return c && c->resultImage ? c->resultImage->size() : _Size<int>{};
    }
    // Meant for comparing identity: the pointer stays equal as long as the context is kept and
    // differs once a new one takes its place. The controller keeps ownership.
    const BaseBrushContext* workingContext() const { return wmBrushContext.get(); }
};

// Compares floats exactly, without a tolerance, so it suits checks that pixels were left alone or
// restored. Blended results need EXPECT_NEAR. Images of different sizes count as different, and so
// does a NaN in either one.
bool samePixels(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto& p = a.at(x, y);
            const auto& q = b.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

// Differs from kHard in the third value alone. The tests that use it ask whether pixels changed,
// not which exact value they took.
const BrushSetting kBrush{0.1f, 1.0f, 0.3f};
// A hard tip of full opacity copies its centre outright.
const BrushSetting kHard{0.1f, 1.0f, 0.0f};

}  // namespace

// The initial context is square whatever the shape of the source: 100 x 80 gives 100 * 100 / 100 =
// 100 on both sides, and 50 x 200 gives 100 * 100 / 200 = 50. The canvas size stays that of the
// source.
TEST(CloneAndStampControllerTest, InitialWorkingContextIsAtMost100Square) {
    struct Case {
        _Size<int> source, working;
    };
    // The longer side decides: 4000 wide gives floor(100 * 100 / 4000) = 2.
    const Case cases[] = {{{4000, 30}, {2, 2}}, {{100, 80}, {100, 100}}, {{50, 200}, {50, 50}}};
    for (const auto& c : cases) {
        InspectableController controller(gradient(c.source));
        EXPECT_EQ(controller.workingSize(), c.working) << c.source.width << "x" << c.source.height;
        EXPECT_EQ(controller.getCanvasSize(), c.source);
    }
}

// The scale is the output size over the view rectangle. The working context covers the whole image
// at that scale, so its size depends on the scale and not on which part of the image is shown.
TEST(CloneAndStampControllerTest, ViewRequestsRebuildOnlyForANewScale) {
    const auto image = gradient({200, 100});
    InspectableController controller(image);
    // 200 x 100 shown in 100 x 50 is a scale of 0.5, which makes a working image of 100 x 50.
    const auto half = controller.getLastResult({0, 0, 200, 100}, {100, 50}, RectZero);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), (_Size<int>{100, 50}));
    EXPECT_EQ(controller.workingSize(), (_Size<int>{100, 50}));
    const BaseBrushContext* first = controller.workingContext();
    controller.getLastResult({0, 0, 200, 100}, {100, 50}, RectZero);
    EXPECT_EQ(controller.workingContext(), first) << "the same view keeps the working context";
    EXPECT_EQ(controller.getWorkingImageUpdateRect(), RectZero);

    // An edit still queued on the main context shows in the rebuilt view.
    controller.setMaskProcessingSuspended(true);
    // Clone point minus stamp point is the copy offset, here (-80, 0). The stroke at (0.5, 0.5) is
    // pixel (100, 50) of the 200 x 100 image and so takes its colour from (20, 50).
    controller.setClonePoint({20, 50});
    controller.setStampPoint({100, 50});
    ASSERT_TRUE(controller.startStroke());
    ASSERT_TRUE(controller.stroke({0.5f, 0.5f}, kHard));
    ASSERT_TRUE(controller.finishStroke());
    EXPECT_NE(controller.getWorkingImageUpdateRect(), RectZero);
    // 100 x 100 shown in 100 x 100 is a scale of 1, so the context is rebuilt at the full 200 x
    // 100 although half the width is in view.
    const auto full = controller.getLastResult({50, 0, 100, 100}, {100, 100}, RectZero);
    EXPECT_NE(controller.workingContext(), first);
    EXPECT_EQ(controller.workingSize(), (_Size<int>{200, 100}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), (_Size<int>{100, 100}));
    // Without the queued stroke this pixel would hold the red of column 100, which is 0.5, instead
    // of the 0.1 of column 20.
    EXPECT_NEAR(full->at(50, 50).r, image->at(20, 50).r, 1e-5f) << "origin 50: the stroke's centre at 100";
    // Lifted after the checks, so the view above was rebuilt and read while mask processing was
    // still suspended.
    controller.setMaskProcessingSuspended(false);

    // The last argument has to be RectZero; any other rectangle is reported on stderr.
    std::string err = test::captureStderr([&] {
        controller.getLastResult({0, 0, 200, 100}, {40, 20}, {0, 0, 10, 10});
    });
    EXPECT_NE(err.find("FinalRect should be RectZero"), std::string::npos);
    // An empty or negative view rectangle and an empty output size give no usable scale; the
    // answer is a null image.
    EXPECT_EQ(controller.getLastResult({0, 0, 0, 100}, {100, 50}, RectZero), nullptr);
    EXPECT_EQ(controller.getLastResult({0, 0, 200, -5}, {100, 50}, RectZero), nullptr);
    EXPECT_EQ(controller.getLastResult({0, 0, 200, 100}, {0, 50}, RectZero), nullptr);
}

// 2000 x 1500 is scaled by 0.85 on both sides, which keeps the 4:3 shape. 1000 x 800 lies under
// the limit and is not enlarged. With false the result has the size of the source.
TEST(CloneAndStampControllerTest, FullResultIsLimitedAndClamped) {
    struct Case {
        _Size<int> source, limited;
    };
    // 2000 x 1500 has the shape of 4000 x 3000 and the same limited size.
    const Case cases[] = {{{2000, 1500}, {1700, 1275}}, {{1000, 800}, {1000, 800}}};
    for (const auto& c : cases) {
        auto image = gradient(c.source);
        // One value above 1 and one below 0 show that the full result is clamped at both ends.
        image->at(0, 0) = {1.5f, -0.2f, 0.5f};
        CloneAndStampController controller(image);
        const auto limited = controller.getFullResult(true);
        ASSERT_TRUE(limited);
        EXPECT_EQ(limited->size(), c.limited);
        const auto whole = controller.getFullResult(false);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->size(), c.source);
        EXPECT_FLOAT_EQ(whole->at(0, 0).r, 1.0f);
        EXPECT_FLOAT_EQ(whole->at(0, 0).g, 0.0f);
    }
}

// The cancel has to undo the stroke twice: in the reduced 60 x 40 view and in the 120 x 80 full
// result. Both comparisons are exact, so the old pixels must come back unchanged and not merely
// close.
TEST(CloneAndStampControllerTest, CancelledStrokeRestoresBothContexts) {
    const auto image = gradient({120, 80});
    CloneAndStampController controller(image);
    const auto before = controller.getLastResult({0, 0, 120, 80}, {60, 40}, RectZero);
    controller.setClonePoint({10, 10});
    controller.setStampPoint({60, 40});
    ASSERT_TRUE(controller.startStroke());
    ASSERT_TRUE(controller.stroke({0.5f, 0.5f}, kBrush));
    const auto during = controller.getLastResult({0, 0, 120, 80}, {60, 40}, RectZero);
    EXPECT_FALSE(samePixels(*during, *before));
    ASSERT_TRUE(controller.cancelStroke());
    EXPECT_TRUE(samePixels(*controller.getLastResult({0, 0, 120, 80}, {60, 40}, RectZero), *before));
    EXPECT_TRUE(samePixels(*controller.getFullResult(false), *image));
    // The stroke is already cancelled, so a second cancel returns false and reports it on stderr.
    const std::string err = test::captureStderr([&] {
        EXPECT_FALSE(controller.cancelStroke());
        controller.waitMask();
    });
    EXPECT_NE(err.find("Can't cancel stroke! Itsn't already beeing in progress!"), std::string::npos);
}

// The view has scale 1, so view pixels and image pixels coincide and (0.5, 0.5) is the pixel (50,
// 50).
TEST(CloneAndStampControllerTest, HoverFollowsThePointerUntilTheStampPoint) {
    const auto image = gradient({100, 100});
    CloneAndStampController controller(image);
    controller.getLastResult({0, 0, 100, 100}, {100, 100}, RectZero);
    controller.setClonePoint({10, 20});
    controller.preview({0.5f, 0.5f}, kHard);
    auto shown = controller.getLastResult({0, 0, 100, 100}, {100, 100}, RectZero);
    EXPECT_NEAR(shown->at(50, 50).r, image->at(10, 20).r, 1e-6f) << "the clone point appears under the pointer";
    // From here the offset is (10, 20) - (30, 20) = (-20, 0). The pointer at (50, 50) then shows
    // (30, 50), with red 0.3 where the earlier preview gave 0.1.
    controller.setStampPoint({30, 20});
    controller.preview({0.5f, 0.5f}, kHard);
    shown = controller.getLastResult({0, 0, 100, 100}, {100, 100}, RectZero);
    EXPECT_NEAR(shown->at(50, 50).r, image->at(30, 50).r, 1e-6f) << "the stamp point fixes the offset";
    EXPECT_TRUE(controller.startStroke()) << "the stroke first removes the preview";
    EXPECT_TRUE(samePixels(*controller.getLastResult({0, 0, 100, 100}, {100, 100}, RectZero), *image));
    controller.cancelStroke();
    EXPECT_NE(controller.getPreview(), nullptr);
}

// Both masks are all zero, and a zero mask blocks every change. A stroke that still shows
// therefore proves that the 40 x 60 mask was dropped, although it has as many pixels as the 60 x
// 40 image.
TEST(CloneAndStampControllerTest, ProcessMaskOfAnotherSizeIsRefused) {
    const auto image = gradient({60, 40});
    CloneAndStampController controller(image);
    const std::string err = test::captureStderr([&] {
        controller.setProcessMask(std::make_shared<MaskImage>(_Size<int>{40, 60}, 0.0f));
    });
    EXPECT_FALSE(err.empty());
    controller.setClonePoint({10, 20});
    controller.setStampPoint({30, 20});
    ASSERT_TRUE(controller.startStroke());
    controller.stroke({0.5f, 0.5f}, kBrush);
    controller.finishStroke();
    EXPECT_FALSE(samePixels(*controller.getFullResult(false), *image)) << "the refused mask was not taken";

    // The counterpart with a mask of the right size: the same stroke now leaves the picture
    // exactly as it was.
    CloneAndStampController masked(image);
    masked.setProcessMask(std::make_shared<MaskImage>(_Size<int>{60, 40}, 0.0f));
    masked.setClonePoint({10, 20});
    masked.setStampPoint({30, 20});
    ASSERT_TRUE(masked.startStroke());
    masked.stroke({0.5f, 0.5f}, kBrush);
    masked.finishStroke();
    EXPECT_TRUE(samePixels(*masked.getFullResult(false), *image));
}

// With a null source the calls return null or false and do nothing else. The controller lives
// inside the lambda, so its destruction is captured too.
TEST(CloneAndStampControllerTest, RefusedSourceOnlyDestroys) {
    std::string err = test::captureStderr([] {
        CloneAndStampController empty(nullptr);
        EXPECT_EQ(empty.getLastResult({0, 0, 10, 10}, {5, 5}, RectZero), nullptr);
        EXPECT_EQ(empty.getFullResult(true), nullptr);
        EXPECT_FALSE(empty.startStroke());
        empty.preview({0.5f, 0.5f}, kBrush);
        empty.setProcessMask(nullptr);
    });
    EXPECT_NE(err.find("Can't create BaseBrushController with zero size!"), std::string::npos);
}

TEST(CloneAndStampControllerTest, StrokesOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto photo = test::loadPhoto(path.string(), 256);
    CloneAndStampController controller(photo);
    const _Size<int> size = photo->size();
    controller.getLastResult({0, 0, float(size.width), float(size.height)}, {size.width / 2, size.height / 2},
                             RectZero);
    // The offset is (-100, 0) and comes from the stamp point, not from where the stroke begins:
    // the first dab at column 128 reads column 28.
    controller.setClonePoint({40, 200});
    controller.setStampPoint({140, 200});
    ASSERT_TRUE(controller.startStroke());
    // With a 256 x 256 photo the dabs sit at columns 128, 135, 143 and 151 of row 199, since 0.78
    // * 256 = 199.68.
    std::vector<_Point<float>> points;
    for (int i = 0; i < 4; ++i) points.push_back({0.5f + 0.03f * i, 0.78f});
    ASSERT_TRUE(controller.stroke(points, {0.04f, 1.0f, 0.0f}));
    ASSERT_TRUE(controller.finishStroke());
    const auto result = controller.getFullResult(false);
    ASSERT_TRUE(result);
    // The dab centre took the clone point's pixel; far away nothing moved.
    const auto& got = result->at(128, 199);
    const auto& want = photo->at(28, 199);
    EXPECT_NEAR(got.r, want.r, 1e-5f);
    EXPECT_NEAR(got.g, want.g, 1e-5f);
    const auto& far = result->at(10, 10);
    EXPECT_EQ(far.r, photo->at(10, 10).r);
}

TEST(CloneAndStampControllerTest, DerivedUpdatesRunOnTheWorkerAndNeverAfterDestruction) {
    // Declared outside the block so that it outlives the controller and can still count a call
    // that comes too late.
    test::ObservedUpdates observed;
    {
        test::ObservingController<CloneAndStampController> controller(observed, gradient({200, 150}));
        controller.setClonePoint({20, 20});
        controller.setStampPoint({60, 40});
        ASSERT_TRUE(controller.startStroke());
        std::vector<_Point<float>> points;
        // A hundred points, from 0.2 to 0.794 across the width, give the worker enough to do that
        // the destructor is likely to meet unfinished work.
        for (int i = 0; i < 100; ++i) points.push_back({0.2f + 0.006f * i, 0.5f});
        controller.stroke(points, kBrush);
        controller.finishStroke();
        // Destroyed while the worker still has strokes to run.
    }
    EXPECT_GT(observed.calls.load(), 0);
    EXPECT_EQ(observed.onHost.load(), 0);
    EXPECT_EQ(observed.afterDestruction.load(), 0);
}
