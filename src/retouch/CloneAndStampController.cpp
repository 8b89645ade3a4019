/*
 * Runs clone-and-stamp retouching on two contexts, a full-resolution one for the final image and a
 * scaled working one for display, each with its own queue. Strokes, shifts and cancels go to both,
 * while the hover preview goes to the working context alone. A view request sets the working scale
 * and rebuilds that context when the scale changes; reported changes are then translated into the
 * view's coordinates. The clone point should be set before the stamp point, since setting the
 * stamp point fixes the shift between them.
 */
#include "retouch/CloneAndStampController.h"

#include <algorithm>
#include <cmath>

#include "core/Guard.h"
#include "retouch/MaskOperations.h"

namespace vusk {

namespace {

// Sides of the first working context: at most 100 x 100 until the host asks for a view.
constexpr float kInitialWorkingSide = 100.0f;
// The limited full result fits into this square.
constexpr float kLimitedSide = 1700.0f;
// A view scale beyond this many pixels a side asks for a working image no
// machine holds; such a view is refused.
constexpr float kMaxWorkingSide = 1 << 20;

// Called in the initialiser list, before the constructor can test for a null source.
_Size<int> sizeOf(const std::shared_ptr<const ImageDataRGBf>& image) { return image ? image->size() : _Size<int>{}; }

}  // namespace

CloneAndStampController::CloneAndStampController(std::shared_ptr<const ImageDataRGBf> source)
    : BaseBrushController(sizeOf(source)) {
    if (isRefused()) return;
    const _Size<int> size = source->size();
    // Set before the context is copied below, so that the clone-and-stamp context takes over these
    // masks.
    brushContext->mask = std::make_shared<MaskImage>(size, 0.0f);
    brushContext->baseMask = std::make_shared<MaskImage>(*brushContext->mask);
    // Clone-and-stamp commands refuse a plain brush context, so both contexts are replaced by ones
    // of the right class, and each queue is made anew for its replacement.
    auto main = std::make_shared<CloneAndStampContext>(*brushContext);
    brushContext = main;
    queue = std::make_shared<BrushQueue>(brushContext, false);
    wmBrushContext = std::make_shared<CloneAndStampContext>(*wmBrushContext);
    wmQueue = std::make_shared<BrushQueue>(wmBrushContext, true);
    // Two separate copies, because strokes write to the result while they still read the untouched
    // source.
    main->sourceImage = source->copy(RectZero);
    main->resultImage = source->copy(RectZero);

    ImageTransformSettings s = wmBrushContext->transformSettings;
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const int n =
        static_cast<int>(std::floor(kInitialWorkingSide * std::min(kInitialWorkingSide / w, kInitialWorkingSide / h)));
    s.regionRect = {0.0f, 0.0f, w, h};
    s.outputSize = {n, n};
    // Comes last, when the main context has its images for the working one to be built from.
    adjustWorkingContext(s);
}

CloneAndStampController::~CloneAndStampController() {
    // Before the base destructor changes this object's class under a running callback.
    disconnect();
    previewComputeUnit.reset();
}

// Gives null on a refused controller, whose constructor returned before the contexts were
// replaced; callers check isRefused first or test the pointer.
CloneAndStampContext* CloneAndStampController::getCAContext() const {
    return dynamic_cast<CloneAndStampContext*>(brushContext.get());
}

CloneAndStampContext* CloneAndStampController::getWCAContext() const {
    return dynamic_cast<CloneAndStampContext*>(wmBrushContext.get());
}

void CloneAndStampController::adjustWorkingContext(const ImageTransformSettings& settings) {
    if (isRefused() || settings.outputSize.width == 0 || settings.outputSize.height == 0) return;
    rebuildWorkingContext(settings);
    // The unit was built on the old working image. Dropping it makes getPreviewComputeUnit create
    // one for the new image on the next request.
    previewComputeUnit.reset();
}

std::shared_ptr<ImageDataRGBf> CloneAndStampController::getLastResult(_Rect<float> view, _Size<int> size,
                                                                      _Rect<int> final) {
    if (isRefused() || size.width <= 0 || size.height <= 0) return nullptr;
    // A view without area would ask for an infinite working size.
    if (!(view.width > 0.0f) || !(view.height > 0.0f)) return nullptr;
    // The working image spans the whole canvas at the view's scale, so panning at one scale moves
    // only the origin and needs no rebuild. For a 4000 x 3000 canvas, view {1000, 500, 2000, 1500}
    // and size 1000 x 750, the working size is 2000 x 1500 and the origin {500, 250}.
    const _Size<int> canvas = getCanvasSize();
    const float w = static_cast<float>(canvas.width), h = static_cast<float>(canvas.height);
    const float newW = std::round(w * (static_cast<float>(size.width) / view.width));
    const float newH = std::round(h * (static_cast<float>(size.height) / view.height));
    // Written as a negated range so that NaN is refused too; the upper bound also keeps the
    // integer conversions below defined.
    if (!(newW >= 1.0f && newW <= kMaxWorkingSide && newH >= 1.0f && newH <= kMaxWorkingSide)) {
        VUSK_GUARD("The view asks for a working image of an unusable size");
        return nullptr;
    }
    ImageTransformSettings s;
    s.canvasSize = {0, 0};
    s.regionRect = {0.0f, 0.0f, w, h};
    s.outputSize = {static_cast<int>(newW), static_cast<int>(newH)};
    // Remembered beyond this call, since wmUpdatedInRect subtracts it from every non-empty change
    // it records.
    resultOrigin = {static_cast<int>(std::floor(newW / w * view.x)), static_cast<int>(std::floor(newH / h * view.y))};
    resultSize = size;
    if (!(s == wmBrushContext->transformSettings)) {
        // A partial rectangle together with a new scale gives only a message; the rectangle is
        // still used for the copy below.
        if (!(final == RectZero)) VUSK_GUARD("FinalRect should be RectZero");
        adjustWorkingContext(s);
    }
    const CloneAndStampContext* working = getWCAContext();
    if (!working || !working->resultImage) return nullptr;
    // The rectangle is relative to the view, so the origin is added to reach the working image:
    // with origin {500, 250}, a corner at {10, 20} is read from {510, 270}.
    _Rect<int> r = final == RectZero ? _Rect<int>{0, 0, size.width, size.height} : final;
    r.x += resultOrigin.x;
    r.y += resultOrigin.y;
    return working->resultImage->copy(r);
}

std::shared_ptr<ImageDataRGBf> CloneAndStampController::getFullResult(bool limited) {
    if (isRefused()) return nullptr;
    // Lets the queued strokes reach the main image before it is read. The hover preview cannot
    // appear in the result, as it is never queued for this context.
    queue->wait();
    const CloneAndStampContext* main = getCAContext();
    std::shared_ptr<ImageDataRGBf> result;
    if (!limited) {
        result = main->resultImage->copy(RectZero);
    } else {
        const _Size<int> size = main->resultImage->size();
        const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
        // The 1.0 keeps small images from being enlarged. For 3400 x 2000 the scale is min(0.5,
        // 0.85, 1) = 0.5, which gives 1700 x 1000.
        const float scale = std::min({kLimitedSide / w, kLimitedSide / h, 1.0f});
        RGBComputeUnit unit(main->resultImage);
        ImageTransformSettings s;
        s.canvasSize = size;
        s.regionRect = {0.0f, 0.0f, w, h};
        s.outputSize = {static_cast<int>(w * scale), static_cast<int>(h * scale)};
        unit.setTransformSettings(s);
        const auto full = unit.getFullResult();
        // The unit may return its input. Without the copy, the clamp below would change the main
        // context's own pixels.
        if (full) result = full == main->resultImage ? full->copy(RectZero) : full;
    }
    if (result) result->clamp();
    return result;
}

// Created on first use after each rebuild, with settings that map the working image onto itself at
// its own size. Null while there is no working image.
std::shared_ptr<RGBComputeUnit> CloneAndStampController::getPreviewComputeUnit() {
    const CloneAndStampContext* working = getWCAContext();
    if (!previewComputeUnit && working && working->resultImage) {
        const _Size<int> size = working->resultImage->size();
        previewComputeUnit = std::make_shared<RGBComputeUnit>(working->resultImage);
        ImageTransformSettings s;
        s.canvasSize = size;
        s.outputSize = size;
        s.regionRect = {0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
        previewComputeUnit->setTransformSettings(s);
    }
    return previewComputeUnit;
}

std::shared_ptr<const ImageDataRGBf> CloneAndStampController::getPreview() {
    const auto unit = getPreviewComputeUnit();
    return unit ? unit->getPreview() : nullptr;
}

_Rect<int> CloneAndStampController::getPreviewUpdateRect() {
    const auto unit = getPreviewComputeUnit();
    return unit ? unit->takePreviewUpdateRect() : RectZero;
}

// Reading empties the record: a second call without a change in between returns RectZero. The
// rectangle is in view coordinates and is not clipped to the view.
_Rect<int> CloneAndStampController::getWorkingImageUpdateRect() {
    const _Rect<int> r = workingImageUpdateRect;
    workingImageUpdateRect = RectZero;
    return r;
}

// The contexts keep their old shift until a stamp point follows; meanwhile the preview derives its
// own from the pointer.
void CloneAndStampController::setClonePoint(_Point<int> p) {
    clonePoint = p;
    stampPointSet = false;
}

void CloneAndStampController::setStampPoint(_Point<int> p) {
    stampPoint = p;
    stampPointSet = true;
    // Painted position minus sampled position: clone point {100, 50} and stamp point {130, 40}
    // give {30, -10}, so painting at the stamp point reads the clone point.
    const _Point<int> shift{stampPoint.x - clonePoint.x, stampPoint.y - clonePoint.y};
    pushToBoth(std::make_shared<CloneAndStampSetShiftOperation>(shift),
               std::make_shared<CloneAndStampSetShiftOperation>(shift));
}

bool CloneAndStampController::startStroke() {
    // Has to be queued ahead of the stroke. Preview pixels left in the working result could
    // otherwise be copied into its source when the stroke finishes.
    cancelPreview();
    return BaseBrushController::startStroke();
}

bool CloneAndStampController::cancelStroke() {
    pushToBoth(std::make_shared<CloneAndStampCancelStrokeOperation>(),
               std::make_shared<CloneAndStampCancelStrokeOperation>());
    return workingResult();
}

std::shared_ptr<BaseBrushOperation> CloneAndStampController::createStrokeOperation(_Point<float> point,
                                                                                   BrushSetting setting) {
    return std::make_shared<CloneAndStampStrokeOperation>(setting, point);
}

std::shared_ptr<BaseBrushOperation> CloneAndStampController::createFinishStrokeOperation() {
    return std::make_shared<CloneAndStampFinishStrokeOperation>();
}

void CloneAndStampController::preview(_Point<float> position, BrushSetting setting) {
    const CloneAndStampContext* working = getWCAContext();
    if (isRefused() || !working) return;
    _Point<int> shift = working->shift;
    if (!stampPointSet) {
        // The clone point's pixels appear under the pointer.
        const _Size<int> canvas = getCanvasSize();
        // On a canvas 4000 wide, a pointer at 0.5 is at pixel 2000; with the clone point at 1800
        // the shift is 200, and pixel 2000 shows pixel 1800. The shift stays in canvas pixels and
        // is scaled when the command runs.
        shift = {static_cast<int>(std::floor(static_cast<float>(canvas.width) * position.x)) - clonePoint.x,
                 static_cast<int>(std::floor(static_cast<float>(canvas.height) * position.y)) - clonePoint.y};
    }
    wmQueue->pushOperation(std::make_shared<CloneAndStampPreviewOperation>(shift, position, setting));
}

void CloneAndStampController::cancelPreview() {
    if (isRefused()) return;
    wmQueue->pushOperation(std::make_shared<CloneAndStampCancelPreviewOperation>());
}

void CloneAndStampController::setProcessMask(std::shared_ptr<const MaskImage> mask) {
    if (isRefused()) return;
    // The contexts index the mask with the canvas stride.
    if (mask && mask->size() != getCanvasSize()) {
        VUSK_GUARD("The process mask should have the size of the image");
        return;
    }
    // Queued strokes read the process mask while they clone, so they must be done before it is
    // exchanged.
    queue->wait();
    // A private copy, so later changes to the caller's mask have no effect here. Null removes the
    // weighting, and pixels already cloned stay as they are.
    getCAContext()->processMask = mask ? std::make_shared<MaskImage>(*mask) : nullptr;
    // Taken by value, because the rebuild may replace the context these settings are read from.
    // Rebuilding at the same scale brings the new mask to the working context.
    const ImageTransformSettings s = wmBrushContext->transformSettings;
    adjustWorkingContext(s);
}

void CloneAndStampController::updatedInRect(_Rect<int> rect) { BaseBrushController::updatedInRect(rect); }

void CloneAndStampController::wmUpdatedInRect(_Rect<int> rect) {
    BaseBrushController::wmUpdatedInRect(rect);
    // A preview that drew nothing reports RectZero, which must not be shifted and united as if it
    // were an area.
    if (rect == RectZero) return;
    // Changes add up until they are fetched. With origin {500, 250}, a change at {520, 260} is
    // recorded at {20, 10}.
    workingImageUpdateRect =
        uniteRects(workingImageUpdateRect, {rect.x - resultOrigin.x, rect.y - resultOrigin.y, rect.width, rect.height});
    const CloneAndStampContext* working = getWCAContext();
    // The unit works on the whole working image, so it gets the rectangle without the origin
    // subtracted.
    if (const auto unit = getPreviewComputeUnit(); unit && working)
        unit->updateSourceInRect(working->resultImage, rect);
}

}  // namespace vusk
