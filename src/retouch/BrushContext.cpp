/*
 * Copies brush contexts and converts them into the space of a preview. A copy first shares its
 * images with the source; deepCopy() then duplicates them all, while createPreviewContext()
 * replaces the masks with transformed versions and maps the update rectangles to match. Both start
 * from the virtual copyOfOwnClass(), so the result keeps the class of the source. Images are
 * replaced through the copy's own pointers, which leaves the source context untouched.
 */
#include "retouch/BrushContext.h"

#include <algorithm>
#include <cmath>

#include "core/Guard.h"
#include "processing/MaskComputeUnit.h"

namespace vusk {

// The members are listed by hand, so a new field keeps its default in copies until it is added
// here. transformSettings is left out; convertToPreviewContext() sets it.
BaseBrushContext::BaseBrushContext(const BaseBrushContext& other)
    : strokeMask(other.strokeMask),
      brushDab(other.brushDab),
      scaledBrushDab(other.scaledBrushDab),
      scaledBrushDabScale(other.scaledBrushDabScale),
      baseMask(other.baseMask),
      mask(other.mask),
      brushDabRadii(other.brushDabRadii),
      brushDabOpacity(other.brushDabOpacity),
      maskUpdateRect(other.maskUpdateRect),
      strokeUpdateRect(other.strokeUpdateRect),
      strokeInProgress(other.strokeInProgress),
      lastOperationSucceeded(other.lastOperationSucceeded),
      brushMode(other.brushMode),
      canvasSize(other.canvasSize),
      lastStrokePoint(other.lastStrokePoint),
      updatedInRectCallback(other.updatedInRectCallback),
      isWorkingContext(other.isWorkingContext) {}

// A subclass has to override this, or its copies would lose the derived part.
std::shared_ptr<BaseBrushContext> BaseBrushContext::copyOfOwnClass() const {
    return std::make_shared<BaseBrushContext>(*this);
}

namespace {

void duplicate(std::shared_ptr<MaskImage>& image) {
    // Only the pointer passed in changes, so other holders keep the old image; an empty pointer
    // stays empty.
    if (image) image = std::make_shared<MaskImage>(*image);
}

}  // namespace

void BaseBrushContext::duplicateImages() {
    duplicate(brushDab);
    duplicate(scaledBrushDab);
    duplicate(mask);
    duplicate(baseMask);
    duplicate(strokeMask);
}

std::shared_ptr<BaseBrushContext> BaseBrushContext::deepCopy() const {
    auto copy = copyOfOwnClass();
    copy->duplicateImages();
    return copy;
}

std::shared_ptr<BaseBrushContext> BaseBrushContext::createPreviewContext(const ImageTransformSettings& settings) const {
    auto copy = copyOfOwnClass();
    copy->convertToPreviewContext(settings);
    return copy;
}

void copyMaskSamples(const MaskImage& from, std::shared_ptr<MaskImage>& to) {
    // With equal sizes the buffer stays, so everyone sharing to sees the new samples. Otherwise to
    // gets a new image and other holders keep the old one.
    if (to && to->size() == from.size())
        std::copy_n(from.data(), from.area(), to->data());
    else
        to = std::make_shared<MaskImage>(from);
}

bool carriesCrop(const ImageTransformSettings& settings) {
    // The rotation is compared with a tolerance, the crop rectangle exactly.
    return !isFloatEqual(settings.crop.getRotation(), 0.0f) || !(settings.crop.getCropRect() == RectZero);
}

std::shared_ptr<MaskImage> transformedMaskCopy(const std::shared_ptr<MaskImage>& image,
                                               const ImageTransformSettings& settings) {
    if (!image) return nullptr;
    MaskComputeUnit unit(image);
    unit.setTransformSettings(settings);
    std::shared_ptr<MaskImage> result = unit.getFullResult();
    // The unit may hand out its source itself; the copy must own its samples.
    if (result == image) result = std::make_shared<MaskImage>(*image);
    return result;
}

_Rect<int> mapRectToPreview(_Rect<int> r, const ImageTransformSettings& settings, _Size<int> bounds) {
    const _Rect<float> region = settings.regionRect;
    // A region 400 wide shown at 200 gives sx = 0.5. With region.x = 100, a rectangle at x = 101
    // of width 21 maps to floor(0.5) = 0 and ceil(10.5) = 11. A zero region width gives no finite
    // scale, which must be caught before the casts to int.
    const float sx = static_cast<float>(settings.outputSize.width) / region.width;
    const float sy = static_cast<float>(settings.outputSize.height) / region.height;
    const float fx = std::floor((static_cast<float>(r.x) - region.x) * sx);
    const float fy = std::floor((static_cast<float>(r.y) - region.y) * sy);
    const float fw = std::ceil(static_cast<float>(r.width) * sx);
    const float fh = std::ceil(static_cast<float>(r.height) * sy);
    // A degenerate region gives no finite rectangle.
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fw) || !std::isfinite(fh)) return RectZero;
    // Clipping moves the edges, not the rectangle: an origin of -10 with width 30 becomes 0 with
    // width 20.
    const float left = std::max(fx, 0.0f), top = std::max(fy, 0.0f);
    const float right = std::min(fx + fw, static_cast<float>(bounds.width));
    const float bottom = std::min(fy + fh, static_cast<float>(bounds.height));
    // The edges are whole numbers by now, so less than 1 means empty or fully outside.
    if (right - left < 1.0f || bottom - top < 1.0f) return RectZero;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

void BaseBrushContext::convertToPreviewContext(const ImageTransformSettings& settings) {
    // Set before the mask check, so a context without a mask is still marked as working.
    isWorkingContext = true;
    transformSettings = settings;
    if (!mask) {
        VUSK_GUARD("Result buffer should be not nullptr");
        return;
    }
    mask = transformedMaskCopy(mask, settings);
    if (!mask) {
        // Without a mask the other masks and both rectangles are cleared too, so no rectangle
        // refers to a missing image.
        baseMask.reset();
        strokeMask.reset();
        maskUpdateRect = strokeUpdateRect = RectZero;
        return;
    }
    // A missing baseMask starts as a separate copy of the transformed mask, so later writes to
    // mask do not change the base. A missing strokeMask starts with zero coverage at the same
    // size.
    baseMask = baseMask ? transformedMaskCopy(baseMask, settings) : std::make_shared<MaskImage>(*mask);
    strokeMask =
        strokeMask ? transformedMaskCopy(strokeMask, settings) : std::make_shared<MaskImage>(mask->size(), 0.0f);
    // Mapped after the transforms, because the clip bounds are the sizes of the new images.
    maskUpdateRect = baseMask ? mapRectToPreview(maskUpdateRect, settings, baseMask->size()) : RectZero;
    strokeUpdateRect = strokeMask ? mapRectToPreview(strokeUpdateRect, settings, strokeMask->size()) : RectZero;
}

// Also carries density, feather, the flags and the layer pointer; the base part still goes through
// the hand-written copy constructor.
std::shared_ptr<BaseBrushContext> BrushContext::copyOfOwnClass() const { return std::make_shared<BrushContext>(*this); }

}  // namespace vusk
