/*
 * Carries out the clone-and-stamp commands on a context and converts that context's images to a
 * working scale. Each command enters through execute, which checks the context's class and hands
 * it to apply. A stroke first grows the mask, then recomputes the touched pixels of the result
 * from the unchanged source. Finishing copies the result into the source and clears the masks;
 * cancelling copies the other way. The hover preview changes only the result, so the source can
 * undo it between strokes.
 */
#include "retouch/CloneAndStampContext.h"

#include <algorithm>
#include <cmath>

#include "core/Guard.h"
#include "processing/ImageDataComputeUnit.h"
#include "retouch/BrushUtils.h"

namespace vusk {

namespace {

// The unit may hand back its own input. The extra copy then keeps the converted context from
// painting into the image it was converted from.
std::shared_ptr<ImageDataRGBf> transformedImageCopy(const std::shared_ptr<ImageDataRGBf>& image,
                                                    const ImageTransformSettings& settings) {
    if (!image) return nullptr;
    RGBComputeUnit unit(image);
    unit.setTransformSettings(settings);
    std::shared_ptr<ImageDataRGBf> result = unit.getFullResult();
    if (result == image) result = std::make_shared<ImageDataRGBf>(*image);
    return result;
}

// An empty intersection comes back as exactly RectZero, so callers can test for it by comparison.
// In a 100 x 100 image {-3, 2, 10, 4} becomes {0, 2, 7, 4}.
_Rect<int> clipTo(_Rect<int> r, _Size<int> size) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, size.width), y1 = std::min(r.y + r.height, size.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return RectZero;
    return {x0, y0, x1 - x0, y1 - y0};
}

_Rect<int> moved(_Rect<int> r, _Point<int> by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

// Source, result and mask of one size, and a process mask (if any) of it too.
bool imagesUsable(const CloneAndStampContext& c) {
    if (!c.sourceImage || !c.resultImage || !c.mask) return false;
    // clonePixels uses the same coordinates for all of these without a range check, so differing
    // sizes have to stop the operation here.
    const _Size<int> size = c.sourceImage->size();
    return c.resultImage->size() == size && c.mask->size() == size && (!c.processMask || c.processMask->size() == size);
}

// Clips to the target alone, so both images must have the same size.
void copyPixels(const ImageDataRGBf& from, ImageDataRGBf& to, _Rect<int> r) {
    r = clipTo(r, to.size());
    for (int y = r.y; y < r.y + r.height; ++y) std::copy_n(&from.at(r.x, y), r.width, &to.at(r.x, y));
}

void zeroInside(MaskImage* m, _Rect<int> r) {
    if (!m) return;
    r = clipTo(r, m->size());
    for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(&m->at(r.x, y), r.width, 0.0f);
}

// result(d) = source(d) + (source(s) - source(d)) * weight(d) * P(s) for the
// source pixels s of the clipped rectangle and d = s + shift.
template <typename Weight>
void clonePixels(CloneAndStampContext& c, _Rect<int> sourceRect, _Point<int> shift, Weight weight) {
    const ImageDataRGBf& source = *c.sourceImage;
    ImageDataRGBf& result = *c.resultImage;
    for (int sy = sourceRect.y; sy < sourceRect.y + sourceRect.height; ++sy) {
        const int dy = sy + shift.y;
        for (int sx = sourceRect.x; sx < sourceRect.x + sourceRect.width; ++sx) {
            const int dx = sx + shift.x;
            const float a = weight(dx, dy) * (c.processMask ? c.processMask->at(sx, sy) : 1.0f);
            const PixelRGB<float>& from = source.at(sx, sy);
            const PixelRGB<float>& under = source.at(dx, dy);
            result.at(dx, dy) = {under.r + (from.r - under.r) * a, under.g + (from.g - under.g) * a,
                                 under.b + (from.b - under.b) * a};
        }
    }
}

// The source lacks the pixels of an unfinished stroke, so restoring from it is meant for the time
// between strokes. The rectangle is reported before it is reset.
void removePreview(CloneAndStampContext& c) {
    if (c.previewRect == RectZero) return;
    copyPixels(*c.sourceImage, *c.resultImage, c.previewRect);
    c.tellUpdated(c.previewRect);
    c.previewRect = RectZero;
}

}  // namespace

// The copy still points to the same images; duplicateImages is what gives a context pixels of its
// own.
std::shared_ptr<BaseBrushContext> CloneAndStampContext::copyOfOwnClass() const {
    return std::make_shared<CloneAndStampContext>(*this);
}

void CloneAndStampContext::duplicateImages() {
    BaseBrushContext::duplicateImages();
    if (sourceImage) sourceImage = std::make_shared<ImageDataRGBf>(*sourceImage);
    if (resultImage) resultImage = std::make_shared<ImageDataRGBf>(*resultImage);
    if (processMask) processMask = std::make_shared<MaskImage>(*processMask);
}

// Flooring rounds both signs in the same direction: at a quarter scale 10 becomes 2 and -10
// becomes -3. The region must have a non-zero width and height.
_Point<int> CloneAndStampContext::scaledShift(_Point<int> s) const {
    if (!isWorkingContext) return s;
    const float sx = static_cast<float>(transformSettings.outputSize.width) / transformSettings.regionRect.width;
    const float sy = static_cast<float>(transformSettings.outputSize.height) / transformSettings.regionRect.height;
    return {static_cast<int>(std::floor(static_cast<float>(s.x) * sx)),
            static_cast<int>(std::floor(static_cast<float>(s.y) * sy))};
}

void CloneAndStampContext::convertToPreviewContext(const ImageTransformSettings& settings) {
    BaseBrushContext::convertToPreviewContext(settings);
    sourceImage = transformedImageCopy(sourceImage, settings);
    resultImage = transformedImageCopy(resultImage, settings);
    processMask = transformedMaskCopy(processMask, settings);

    // The preview rectangle has to follow the images into the new grid, or the next removal would
    // restore the wrong pixels. It is cut to the region, made relative to its corner and scaled:
    // with region {0, 0, 1000, 800} and output 500 x 400, {100, 40, 60, 20} becomes {50, 20, 30,
    // 10}.
    const _Rect<float> region = settings.regionRect;
    const float sx = static_cast<float>(settings.outputSize.width) / region.width;
    const float sy = static_cast<float>(settings.outputSize.height) / region.height;
    const float left = std::max(static_cast<float>(previewRect.x), region.x);
    const float top = std::max(static_cast<float>(previewRect.y), region.y);
    const float right = std::min(static_cast<float>(previewRect.x + previewRect.width), region.x + region.width);
    const float bottom = std::min(static_cast<float>(previewRect.y + previewRect.height), region.y + region.height);
    // Edges that merely touch count as no overlap, which leaves this context no preview to remove.
    if (!(right > left) || !(bottom > top)) {
        previewRect = RectZero;
        return;
    }
    previewRect = {static_cast<int>((left - region.x) * sx), static_cast<int>((top - region.y) * sy),
                   static_cast<int>((right - left) * sx), static_cast<int>((bottom - top) * sy)};
}

void CloneAndStampOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    // A null context also gives a null cast, hence the separate test before its flag is written.
    auto* cloneContext = dynamic_cast<CloneAndStampContext*>(context.get());
    if (!cloneContext) {
        VUSK_GUARD("The operation needs a clone-and-stamp context");
        if (context) context->lastOperationSucceeded = false;
        return;
    }
    apply(cloneContext);
}

void CloneAndStampOperation::apply(CloneAndStampContext*) {}

// Stored unscaled, so the same value suits the main and the working context; scaledShift adapts it
// at each use.
void CloneAndStampSetShiftOperation::apply(CloneAndStampContext* context) { context->shift = shift_; }

void CloneAndStampStrokeOperation::apply(CloneAndStampContext* context) {
    _Rect<int> r = RectZero;
    if (!BrushUtils::processStroke(position_, setting_, context, r)) return;
    if (!imagesUsable(*context)) return;
    const _Point<int> shift = context->scaledShift(context->shift);
    // Painted pixels whose source would fall outside the image are left out. With r {10, 10, 20,
    // 20} and shift {15, 0}, the moved {-5, 10, 20, 20} is clipped to {0, 10, 15, 20}, so only
    // {15, 10, 15, 20} is written.
    const _Rect<int> sourceRect = clipTo(moved(r, {-shift.x, -shift.y}), context->sourceImage->size());
    const MaskImage& c = *context->mask;
    // The weight is the whole stroke's mask rather than the latest dab, so each pixel is computed
    // afresh and overlapping dabs do not blend twice.
    clonePixels(*context, sourceRect, shift, [&](int x, int y) { return c.at(x, y); });
}

void CloneAndStampFinishStrokeOperation::apply(CloneAndStampContext* context) {
    if (!context->strokeInProgress) {
        VUSK_GUARD("Can't finish stroke. It is not started yet.");
        context->lastOperationSucceeded = false;
        return;
    }
    context->strokeInProgress = false;
    context->lastStrokePoint = {-1e8f, -1e8f};
    // Must run before maskUpdateRect is reset below. From here on, later strokes can clone what
    // this one painted.
    if (context->sourceImage && context->resultImage && context->sourceImage->size() == context->resultImage->size())
        copyPixels(*context->resultImage, *context->sourceImage, context->maskUpdateRect);
    // The painted pixels are now in the source, so coverage left in a mask would clone over them
    // again in the next stroke, perhaps with another shift.
    zeroInside(context->mask.get(), context->maskUpdateRect);
    zeroInside(context->baseMask.get(), context->maskUpdateRect);
    zeroInside(context->strokeMask.get(), context->strokeUpdateRect);
    context->maskUpdateRect = context->strokeUpdateRect = RectZero;
}

void CloneAndStampCancelStrokeOperation::apply(CloneAndStampContext* context) {
    // The image is restored first, while maskUpdateRect still describes the stroke; the mask
    // follows.
    if (context->sourceImage && context->resultImage && context->sourceImage->size() == context->resultImage->size())
        copyPixels(*context->sourceImage, *context->resultImage, context->maskUpdateRect);
    _Rect<int> r = RectZero;
    BrushUtils::processCancelStroke(context, r);
}

void CloneAndStampPreviewOperation::apply(CloneAndStampContext* context) {
    if (!imagesUsable(*context)) return;
    // Comes before the dab is fetched, so the old preview disappears even when no new one can be
    // drawn.
    removePreview(*context);
    const std::shared_ptr<MaskImage> dab = BrushUtils::getStrokeBrushDab(setting_, context);
    if (!dab) return;
    // The command brings its own shift, because before a stamp point is set the offset follows the
    // pointer and differs from the context's.
    const _Point<int> shift = context->scaledShift(shift_);
    const _Point<float> q = BrushUtils::canvasToGrid(*context).transformPoint(
        {static_cast<float>(context->canvasSize.width) * position_.x,
         static_cast<float>(context->canvasSize.height) * position_.y});
    _Rect<int> destination = RectZero;
    // Beyond this no pixel can be addressed, and the integer conversion would not be defined.
    if (std::fabs(q.x) < 1e9f && std::fabs(q.y) < 1e9f) {
        // The unclipped corner is kept to index the dab, so a dab cut by the image edge stays
        // centred. For q.x 50.7 and a width of 21, x0 is 50 - 10 = 40.
        const int x0 = static_cast<int>(q.x) - dab->width() / 2, y0 = static_cast<int>(q.y) - dab->height() / 2;
        const _Size<int> size = context->resultImage->size();
        const _Rect<int> dabRect = clipTo({x0, y0, dab->width(), dab->height()}, size);
        const _Rect<int> sourceRect =
            dabRect == RectZero ? RectZero : clipTo(moved(dabRect, {-shift.x, -shift.y}), size);
        if (sourceRect != RectZero) {
            destination = moved(sourceRect, shift);
            // Softer brushes preview fainter: softness 0 gives 1, 0.5 gives 0.66 and 1 gives 0.32.
            const float f = 1.0f - 0.68f * setting_.softness;
            clonePixels(*context, sourceRect, shift, [&](int x, int y) { return f * dab->at(x - x0, y - y0); });
        }
    }
    // Stored even when nothing was drawn; RectZero makes the next removal do nothing.
    context->previewRect = destination;
    context->tellUpdated(destination);
}

void CloneAndStampCancelPreviewOperation::apply(CloneAndStampContext* context) {
    if (context->sourceImage && context->resultImage) removePreview(*context);
}

}  // namespace vusk
