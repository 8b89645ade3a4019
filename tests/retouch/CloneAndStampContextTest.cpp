/*
 * Runs clone strokes and previews through a synchronous queue and compares the resulting image
 * pixel by pixel with the picture it started from. A shift names the distance between a target
 * pixel and the one it copies, so (x, y) takes its colour from (x - shift.x, y - shift.y) of the
 * source image. The mask acts as the blending weight between the two. Strokes write to the result
 * image only; a finish carries the pixels over to the source image, while a cancel puts the old
 * ones back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/TestUtil.h"
#include "retouch/BrushQueue.h"
#include "retouch/CloneAndStampContext.h"
#include "retouch/MaskOperations.h"

using namespace vusk;

namespace {

// A picture whose every pixel differs from its neighbours in each channel.
std::shared_ptr<ImageDataRGBf> pattern(_Size<int> size) {
    auto image = std::make_shared<ImageDataRGBf>(size, TOLVA_RGB);
    // Red grows only with x and green only with y, so a shift that is wrong on either axis shows
    // up. Pixel (20, 10), for instance, has red 0.4 and green 0.3.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image->at(x, y) = {0.02f * x, 0.03f * y, 0.5f + 0.25f * std::sin(0.7f * x + 1.3f * y)};
    return image;
}

// A full-resolution context over its own copies of image, with the queue that runs on it.
struct Rig {
    // Declared before the queue, because members are initialised in this order and the queue is
    // built from the context.
    std::shared_ptr<CloneAndStampContext> context = std::make_shared<CloneAndStampContext>();
    // Synchronous, so each push has run its operation by the time it returns and tests can look at
    // the context at once.
    BrushQueue queue{context, true};

    explicit Rig(const std::shared_ptr<ImageDataRGBf>& image) {
        const _Size<int> size = image->size();
        context->canvasSize = size;
        context->mask = std::make_shared<MaskImage>(size, 0.0f);
        context->baseMask = std::make_shared<MaskImage>(size, 0.0f);
        context->strokeMask = std::make_shared<MaskImage>(size, 0.0f);
        // Source and result are separate copies, so a stroke can read unchanged pixels while it
        // writes others.
        context->sourceImage = std::make_shared<ImageDataRGBf>(*image);
        context->resultImage = std::make_shared<ImageDataRGBf>(*image);
    }
    void push(std::shared_ptr<BaseBrushOperation> op) { queue.pushOperation(std::move(op)); }
    // Starts a stroke and stamps one dab but does not end it, leaving each test to finish or
    // cancel.
    void stroke(_Point<float> at, BrushSetting s) {
        push(std::make_shared<StartStrokeOperation>());
        push(std::make_shared<CloneAndStampStrokeOperation>(s, at));
    }
    const ImageDataRGBf& result() const { return *context->resultImage; }
};

// Exact on purpose: pixels that were left alone or restored must be identical, not merely close.
bool samePixel(const PixelRGB<float>& a, const PixelRGB<float>& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A blend with weight 1 lands on the source up to the rounding of d + (s - d).
bool nearPixel(const PixelRGB<float>& a, const PixelRGB<float>& b) {
    return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f;
}

int changedPixels(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += !samePixel(a.at(x, y), b.at(x, y));
    return n;
}

// On a 40 x 40 picture 0.15 is 6 pixels, the radius of the hard brush; softness makes the dab
// reach further.
const BrushSetting kSoft{0.15f, 1.0f, 0.5f};
const BrushSetting kHard{0.15f, 1.0f, 0.0f};

}  // namespace

TEST(CloneAndStampContextTest, ShiftIsFlooredAtTheViewScale) {
    CloneAndStampContext c;
    c.isWorkingContext = true;
    c.transformSettings.regionRect = {0, 0, 100, 100};
    c.transformSettings.outputSize = {50, 50};
    struct Case {
        _Point<int> shift, scaled;
    };
    // The scale is 0.5. Half of 7 is 3.5 and becomes 3, while half of -7 is -3.5 and becomes -4;
    // cutting off the fraction would give -3.
    const Case cases[] = {{{10, 7}, {5, 3}}, {{-7, 7}, {-4, 3}}, {{0, 0}, {0, 0}}, {{-1, -2}, {-1, -1}}};
    for (const auto& k : cases) EXPECT_EQ(c.scaledShift(k.shift), k.scaled) << k.shift.x << "," << k.shift.y;
    // At full resolution the shift is already in the right pixels and is returned as it is.
    c.isWorkingContext = false;
    EXPECT_EQ(c.scaledShift({-7, 7}), (_Point<int>{-7, 7}));
}

TEST(CloneAndStampContextTest, StrokeClonesThroughTheDabMask) {
    const auto image = pattern({40, 40});
    {
        Rig rig(image);
        rig.stroke({0.5f, 0.5f}, kSoft);
        // Source and target are the same pixel here, so s - d is 0 and the blend returns d for any
        // weight.
        EXPECT_EQ(changedPixels(rig.result(), *image), 0) << "a shift of (0, 0) changes nothing";
    }
    Rig rig(image);
    rig.push(std::make_shared<CloneAndStampSetShiftOperation>(_Point<int>{5, 3}));
    rig.stroke({0.5f, 0.5f}, kSoft);
    ASSERT_TRUE(rig.context->lastOperationSucceeded);
    const MaskImage& c = *rig.context->mask;
    int partial = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const float a = c.at(x, y);
            const PixelRGB<float> d = image->at(x, y);
            PixelRGB<float> expected = d;
            // Pixels outside the dab are expected to be untouched. The test also keeps the read
            // below inside the picture, as the dab around (20, 20) stays well away from the edges.
            if (a > 0.0f) {
                // With the shift (5, 3) the pixel (20, 20) is cloned from (15, 17).
                const PixelRGB<float> s = image->at(x - 5, y - 3);
                expected = {d.r + (s.r - d.r) * a, d.g + (s.g - d.g) * a, d.b + (s.b - d.b) * a};
                // Counts the weights strictly between 0 and 1, so that the test cannot pass on a
                // hard-edged mask alone.
                partial += a < 1.0f;
            }
            const PixelRGB<float> got = rig.result().at(x, y);
            ASSERT_NEAR(got.r, expected.r, 1e-6f) << x << "," << y;
            ASSERT_NEAR(got.g, expected.g, 1e-6f) << x << "," << y;
            ASSERT_NEAR(got.b, expected.b, 1e-6f) << x << "," << y;
        }
    EXPECT_GT(partial, 0) << "the soft edge blends";
}

TEST(CloneAndStampContextTest, ShiftPointingOutsideChangesOnlyPixelsWithASourceInside) {
    const auto image = pattern({40, 20});
    Rig rig(image);
    // The dab sits at (20, 10) with a radius of 3, while a shift of 22 puts the source of every
    // column left of 22 outside the picture. Within the dab only column 22 has one, column 0.
    rig.push(std::make_shared<CloneAndStampSetShiftOperation>(_Point<int>{22, 0}));
    rig.stroke({0.5f, 0.5f}, kHard);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 22; ++x) ASSERT_TRUE(samePixel(rig.result().at(x, y), image->at(x, y))) << x << "," << y;
    EXPECT_TRUE(nearPixel(rig.result().at(22, 10), image->at(0, 10)));
}

TEST(CloneAndStampContextTest, PreviewsReplaceEachOtherAndCancelExactly) {
    const auto image = pattern({40, 40});
    Rig rig(image);
    _Rect<int> told = RectZero;
    // Captures the local by reference, which works because the synchronous queue makes the call
    // before push returns.
    rig.context->updatedInRectCallback = [&](_Rect<int> r) { told = r; };
    rig.push(std::make_shared<CloneAndStampPreviewOperation>(_Point<int>{6, 0}, _Point<float>{0.3f, 0.3f}, kHard));
    const _Rect<int> first = rig.context->previewRect;
    EXPECT_EQ(told, first);
    EXPECT_NE(first, RectZero);
    // The centres are at 12 and 28 with a radius of 6, so the two previews do not overlap and the
    // whole first area has to show the original again.
    rig.push(std::make_shared<CloneAndStampPreviewOperation>(_Point<int>{6, 0}, _Point<float>{0.7f, 0.7f}, kHard));
    for (int y = first.y; y < first.y + first.height; ++y)
        for (int x = first.x; x < first.x + first.width; ++x)
            ASSERT_TRUE(samePixel(rig.result().at(x, y), image->at(x, y))) << "the first preview is gone";
    // The preview brings its own shift of (6, 0), so column 28 shows column 22.
    EXPECT_TRUE(nearPixel(rig.result().at(28, 28), image->at(22, 28)));
    EXPECT_FLOAT_EQ(rig.context->mask->at(28, 28), 0.0f) << "previews leave the masks alone";
    rig.push(std::make_shared<CloneAndStampCancelPreviewOperation>());
    EXPECT_EQ(changedPixels(rig.result(), *image), 0);
    EXPECT_EQ(rig.context->previewRect, RectZero);
}

TEST(CloneAndStampContextTest, CancelledStrokeRestoresAndFinishedStrokeJoinsTheSource) {
    const auto image = pattern({40, 40});
    Rig rig(image);
    rig.push(std::make_shared<CloneAndStampSetShiftOperation>(_Point<int>{8, 0}));
    rig.stroke({0.5f, 0.5f}, kHard);
    // Read before the cancel, to prove that the stroke did draw; otherwise zero changed pixels
    // would say nothing about restoring.
    const _Rect<int> touched = rig.context->maskUpdateRect;
    rig.push(std::make_shared<CloneAndStampCancelStrokeOperation>());
    EXPECT_EQ(changedPixels(rig.result(), *image), 0);
    EXPECT_FLOAT_EQ(rig.context->mask->at(20, 20), 0.0f);
    EXPECT_NE(touched, RectZero);

    rig.stroke({0.5f, 0.5f}, kHard);
    rig.push(std::make_shared<CloneAndStampFinishStrokeOperation>());
    const PixelRGB<float> retouched = rig.result().at(20, 20);
    // The shift of 8 takes column 20 from column 12.
    EXPECT_TRUE(nearPixel(retouched, image->at(12, 20)));
    // Finishing has to copy the result into the source image, or the next stroke would clone the
    // old pixels.
    EXPECT_TRUE(samePixel(rig.context->sourceImage->at(20, 20), retouched));
    EXPECT_FLOAT_EQ(rig.context->mask->at(20, 20), 0.0f) << "the masks are cleared for the next stroke";
    // The second stroke, 8 pixels to the right, clones the retouched pixels.
    rig.stroke({0.7f, 0.5f}, kHard);
    // Column 28 reads column 20, which by now holds what came from column 12, so retouches build
    // on each other.
    EXPECT_TRUE(nearPixel(rig.result().at(28, 20), retouched));

    const std::string err = test::captureStderr([&] {
        // The first finish ends the stroke that is still open; the second one then has none to end
        // and reports it.
        rig.push(std::make_shared<CloneAndStampFinishStrokeOperation>());
        rig.push(std::make_shared<CloneAndStampFinishStrokeOperation>());
    });
    EXPECT_NE(err.find("Can't finish stroke. It is not started yet."), std::string::npos);
    EXPECT_FALSE(rig.context->lastOperationSucceeded);
}

TEST(CloneAndStampContextTest, ProcessMaskZeroBlocksCloningFromThere) {
    const auto image = pattern({40, 40});
    Rig rig(image);
    // Zero everywhere forbids every source pixel. The shift below is not zero, so any cloning that
    // did happen would be seen.
    rig.context->processMask = std::make_shared<MaskImage>(_Size<int>{40, 40}, 0.0f);
    rig.push(std::make_shared<CloneAndStampSetShiftOperation>(_Point<int>{6, 2}));
    rig.stroke({0.5f, 0.5f}, kSoft);
    rig.push(std::make_shared<CloneAndStampPreviewOperation>(_Point<int>{6, 2}, _Point<float>{0.2f, 0.2f}, kSoft));
    EXPECT_EQ(changedPixels(rig.result(), *image), 0);
}

TEST(CloneAndStampContextTest, ConversionScalesImagesAndKeepsTheShift) {
    const auto image = pattern({40, 20});
    Rig rig(image);
    // Set directly on the context, since only the conversion is tested and no stroke is needed.
    rig.context->shift = {10, 7};
    rig.context->previewRect = {10, 4, 8, 6};
    ImageTransformSettings s;
    s.regionRect = {0, 0, 40, 20};
    // Half of 40 x 20, so the preview area (10, 4, 8, 6) has to become (5, 2, 4, 3).
    s.outputSize = {20, 10};
    const auto preview = rig.context->createPreviewContext(s);
    // The cast succeeds only if the conversion creates a context of the same class, not a plain
    // brush context.
    auto* converted = dynamic_cast<CloneAndStampContext*>(preview.get());
    ASSERT_NE(converted, nullptr);
    ASSERT_TRUE(converted->sourceImage && converted->resultImage && converted->mask);
    EXPECT_EQ(converted->sourceImage->size(), (_Size<int>{20, 10}));
    EXPECT_EQ(converted->resultImage->size(), (_Size<int>{20, 10}));
    EXPECT_NE(converted->resultImage, rig.context->resultImage);
    // The shift stays in full-resolution pixels and is scaled only when it is used, as the
    // expectation on scaledShift shows; scaling it here as well would halve it twice.
    EXPECT_EQ(converted->shift, (_Point<int>{10, 7}));
    EXPECT_EQ(converted->previewRect, (_Rect<int>{5, 2, 4, 3}));
    EXPECT_EQ(converted->scaledShift(converted->shift), (_Point<int>{5, 3}));
    EXPECT_EQ(rig.context->sourceImage->size(), (_Size<int>{40, 20})) << "the source context is unchanged";
}
