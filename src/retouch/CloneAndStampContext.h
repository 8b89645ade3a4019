// The state and the queued commands of clone-and-stamp retouching. Beside the
// masks of a brush context, the context holds the image before the current
// stroke (source), the image shown (result: source with the stroke's cloned
// pixels and the hover preview), an optional process mask weighting how much
// of each source pixel may be cloned, and the clone offset in canvas pixels.
// Cloning puts into every painted pixel d, through the stroke's soft mask, the
// pixel at d - shift:
//     result(d) = source(d) + (source(d - shift) - source(d)) * C(d) * P(d - shift).
// Within a context every image and mask has one size, indexed with its width
// as row stride.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "retouch/BrushContext.h"
#include "retouch/BrushQueue.h"

namespace vusk {

class CloneAndStampContext : public BaseBrushContext {
public:
    CloneAndStampContext() = default;
    // The base part as the base copy; no images, no shift.
    explicit CloneAndStampContext(const BaseBrushContext& base) : BaseBrushContext(base) {}
    // Shares the images, copies shift and preview rectangle.
    CloneAndStampContext(const CloneAndStampContext& other) = default;

    // The masks as the base converts them; the images and the process mask
    // transformed into the settings' space; the shift stays in canvas pixels.
    void convertToPreviewContext(const ImageTransformSettings& settings) override;

    // s at the scale of this context's images: floored, so -7 at half scale is -4.
    _Point<int> scaledShift(_Point<int> s) const;

    std::shared_ptr<ImageDataRGBf> sourceImage;
    std::shared_ptr<ImageDataRGBf> resultImage;
    // Empty: every source pixel may be cloned in full.
    std::shared_ptr<MaskImage> processMask;
    _Point<int> shift{0, 0};
    // The part of resultImage the hover preview changed.
    _Rect<int> previewRect = RectZero;

protected:
    std::shared_ptr<BaseBrushContext> copyOfOwnClass() const override;
    void duplicateImages() override;
};

// Clone-and-stamp commands; they run only on clone-and-stamp contexts with
// source and result images.
class CloneAndStampOperation : public BaseBrushOperation {
public:
    // The base execute, then apply; another context is refused with a message.
    void execute(std::shared_ptr<BaseBrushContext> context) override;
    virtual void apply(CloneAndStampContext* context);
};

class CloneAndStampSetShiftOperation : public CloneAndStampOperation {
public:
    explicit CloneAndStampSetShiftOperation(_Point<int> shift) : shift_(shift) {}
    void apply(CloneAndStampContext* context) override;

private:
    const _Point<int> shift_;
};

class CloneAndStampStrokeOperation : public CloneAndStampOperation {
public:
    CloneAndStampStrokeOperation(BrushSetting setting, _Point<float> position)
        : setting_(setting), position_(position) {}
    void apply(CloneAndStampContext* context) override;

private:
    const BrushSetting setting_;
    const _Point<float> position_;
};

// The stroke becomes part of the source and the masks are cleared for the next one.
class CloneAndStampFinishStrokeOperation : public CloneAndStampOperation {
public:
    void apply(CloneAndStampContext* context) override;
};

// Takes back the cloned pixels as well as the mask of the stroke.
class CloneAndStampCancelStrokeOperation : public CloneAndStampOperation {
public:
    void apply(CloneAndStampContext* context) override;
};

// One dab of cloned pixels under the pointer, replacing the previous preview.
class CloneAndStampPreviewOperation : public CloneAndStampOperation {
public:
    CloneAndStampPreviewOperation(_Point<int> shift, _Point<float> position, BrushSetting setting)
        : shift_(shift), position_(position), setting_(setting) {}
    void apply(CloneAndStampContext* context) override;

private:
    const _Point<int> shift_;
    const _Point<float> position_;
    const BrushSetting setting_;
};

class CloneAndStampCancelPreviewOperation : public CloneAndStampOperation {
public:
    void apply(CloneAndStampContext* context) override;
};

}  // namespace vusk
