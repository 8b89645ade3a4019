// Retouching by cloning: the user picks a clone point, then paints strokes
// from a stamp point; every painted pixel takes, through the soft brush mask,
// the pixel at the same offset from the clone point as it lies from the stamp
// point. The main context holds the full-resolution result, edited on the
// main queue's worker; the working context holds the whole canvas at the
// scale of the host's current view, edited within each call, and answers the
// view requests. While the pointer hovers, a preview shows one dab of cloned
// pixels under it.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "processing/ImageDataComputeUnit.h"
#include "retouch/BaseBrushController.h"
#include "retouch/CloneAndStampContext.h"

namespace vusk {

class CloneAndStampController : public BaseBrushController {
public:
    // An empty or 0 x 0 source is refused with a message; such a controller
    // may only be destroyed.
    explicit CloneAndStampController(std::shared_ptr<const ImageDataRGBf> source);
    // Another handle on the same retouching state.
    CloneAndStampController(const CloneAndStampController& other) = default;
    CloneAndStampController& operator=(const CloneAndStampController& other) = default;
    ~CloneAndStampController() override;

    // Removes the hover preview, then starts the stroke on both contexts.
    bool startStroke() override;
    // The cloned pixels of the stroke are taken back with its mask.
    bool cancelStroke() override;
    std::shared_ptr<BaseBrushOperation> createStrokeOperation(_Point<float> point, BrushSetting setting) override;
    std::shared_ptr<BaseBrushOperation> createFinishStrokeOperation() override;
    // Called on the main queue's worker; does nothing here.
    void updatedInRect(_Rect<int> rect) override;
    // Collects the working result's changes and refreshes the preview there.
    void wmUpdatedInRect(_Rect<int> rect) override;

    // The part final (the whole size when RectZero) of the canvas shown so
    // that view (canvas pixels) has size; rebuilds the working context when
    // the scale changes. Empty for a view or size without area.
    std::shared_ptr<ImageDataRGBf> getLastResult(_Rect<float> view, _Size<int> size, _Rect<int> final);
    // Waits for the main queue; limited fits the result into 1700 x 1700.
    // Clamped to [0, 1].
    std::shared_ptr<ImageDataRGBf> getFullResult(bool limited);
    // The working result fitted into 500 x 500; empty without one.
    std::shared_ptr<const ImageDataRGBf> getPreview();

    _Point<int> getClonePoint() const { return clonePoint; }
    _Point<int> getStampPoint() const { return stampPoint; }
    // The hover preview follows the pointer again until the next stamp point.
    void setClonePoint(_Point<int> p);
    // Fixes the clone offset stampPoint - clonePoint for the strokes.
    void setStampPoint(_Point<int> p);
    void preview(_Point<float> position, BrushSetting setting);
    void cancelPreview();
    // A mask of the canvas size, or empty for none; another size is refused.
    void setProcessMask(std::shared_ptr<const MaskImage> mask);
    // In the coordinates of the last view; RectZero after each read.
    _Rect<int> getWorkingImageUpdateRect();
    _Rect<int> getPreviewUpdateRect();

private:
    CloneAndStampContext* getCAContext() const;
    CloneAndStampContext* getWCAContext() const;
    void adjustWorkingContext(const ImageTransformSettings& settings);
    std::shared_ptr<RGBComputeUnit> getPreviewComputeUnit();

    _Point<int> clonePoint{0, 0};
    _Point<int> stampPoint{0, 0};
    bool stampPointSet = false;
    _Rect<int> workingImageUpdateRect = RectZero;
    std::shared_ptr<RGBComputeUnit> previewComputeUnit;
    _Point<int> resultOrigin{0, 0};
    _Size<int> resultSize{0, 0};
};

}  // namespace vusk
