// The state brush operations work on. A full-resolution context holds masks
// of the canvas size; a working context holds them in the space of an
// ImageTransformSettings (the preview's size, region and crop) and is derived
// from a full-resolution one. Copies share their images until they are
// converted or deep-copied, so an operation never writes an image another
// context still reads, except the layer's own mask and the working mask a
// layer shows.
#pragma once

#include <functional>
#include <memory>

#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"
#include "retouch/BrushTypes.h"

namespace vusk {

class BaseLayer;

class BaseBrushContext {
public:
    BaseBrushContext() = default;
    // Shares the images; the transform settings are not copied.
    BaseBrushContext(const BaseBrushContext& other);
    BaseBrushContext& operator=(const BaseBrushContext&) = delete;
    virtual ~BaseBrushContext() = default;

    // A copy of this context's own class turned into a working context for settings.
    virtual std::shared_ptr<BaseBrushContext> createPreviewContext(const ImageTransformSettings& settings) const;
    // Makes this a working context: the masks become transformed copies and
    // the update rectangles are mapped into the new space.
    virtual void convertToPreviewContext(const ImageTransformSettings& settings);
    // A copy of this context's own class holding its own copies of every image.
    std::shared_ptr<BaseBrushContext> deepCopy() const;

    // Coverage of the current stroke.
    std::shared_ptr<MaskImage> strokeMask;
    // The tip for the current setting, and the tip resized for the working transform.
    std::shared_ptr<MaskImage> brushDab;
    std::shared_ptr<MaskImage> scaledBrushDab;
    _Point<float> scaledBrushDabScale{0.0f, 0.0f};
    // The mask before the pending change; strokes and gradients compose from it.
    std::shared_ptr<MaskImage> baseMask;
    // The edited mask, what the layer shows.
    std::shared_ptr<MaskImage> mask;
    _Point<float> brushDabRadii{-1.0f, -1.0f};
    float brushDabOpacity = -1.0f;
    // Where mask differs from baseMask, and what strokeMask covers.
    _Rect<int> maskUpdateRect = RectZero;
    _Rect<int> strokeUpdateRect = RectZero;
    bool strokeInProgress = false;
    bool lastOperationSucceeded = false;
    BrushMode brushMode = Paint;
    _Size<int> canvasSize{};
    // (-1e8, -1e8): no point of the current stroke yet.
    _Point<float> lastStrokePoint{-1e8f, -1e8f};
    std::function<void(_Rect<int>)> updatedInRectCallback;
    bool isWorkingContext = false;
    ImageTransformSettings transformSettings{};

    void tellUpdated(_Rect<int> r) const {
        if (updatedInRectCallback) updatedInRectCallback(r);
    }

protected:
    // The copy constructor of the most derived class.
    virtual std::shared_ptr<BaseBrushContext> copyOfOwnClass() const;
    // Replaces every image held by a new copy of it.
    virtual void duplicateImages();
};

class BrushContext : public BaseBrushContext {
public:
    BrushContext() = default;
    // The base part as the base copy; the mask settings and flags at their defaults.
    explicit BrushContext(const BaseBrushContext& base) : BaseBrushContext(base) {}
    BrushContext(const BrushContext& other) = default;

    // Mask density in percent and feather radius in full-resolution pixels.
    float density = 100.0f;
    float feather = 0.0f;
    // mask holds the feathered, density-lifted version of baseMask.
    bool featherAndDensityApplied = false;
    // The layer's mask was made by the controller and is untouched yet.
    bool maskWasClear = false;
    // The controller switched the layer's use-mask off; the first change switches it on.
    bool useMaskPending = false;
    // Set on the working context only.
    std::shared_ptr<BaseLayer> layer;

protected:
    std::shared_ptr<BaseBrushContext> copyOfOwnClass() const override;
};

// A copy of image transformed by settings, made through a temporary mask
// compute unit; empty when the settings allow no image.
std::shared_ptr<MaskImage> transformedMaskCopy(const std::shared_ptr<MaskImage>& image,
                                               const ImageTransformSettings& settings);

// to takes the samples of from: in place when the sizes agree, else a new copy.
void copyMaskSamples(const MaskImage& from, std::shared_ptr<MaskImage>& to);

// r in the space of settings: origin floored, size ceiled, clipped to bounds;
// RectZero when nothing is left.
_Rect<int> mapRectToPreview(_Rect<int> r, const ImageTransformSettings& settings, _Size<int> bounds);

// The settings carry a crop: a rotation other than 0 or a crop rectangle.
bool carriesCrop(const ImageTransformSettings& settings);

}  // namespace vusk
