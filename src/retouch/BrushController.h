// The tool with which the host paints, erases, fills, inverts, clears and
// grades the mask of one layer and sets the mask's density and feather. The
// main context edits the layer's own mask at full resolution on the main
// queue; the working context edits the mask in the space of the layer's
// current transform settings within every call, and its mask is what the
// layer's mask unit shows as its full result.
//
// A layer without a mask gets an all-0 mask with use-mask off: the first
// change switches use-mask on, erasing a clear mask fills it first,
// cancelling the first stroke makes it clear again, and a controller
// destroyed while the mask is still untouched removes it again.
#pragma once

#include <memory>
#include <vector>

#include "processing/LayerMaskController.h"
#include "processing/MaskComputeUnit.h"
#include "retouch/BaseBrushController.h"
#include "retouch/MaskOperations.h"

namespace vusk {

class BaseLayer;

class BrushController : public BaseBrushController, public LayerMaskController {
public:
    // With cropAware, points, sizes and angles are taken in the cropped view
    // of the layer. A null layer or a zero size is refused with a message.
    BrushController(std::shared_ptr<BaseLayer> layer, _Size<int> canvasSize, bool cropAware);
    BrushController(const BrushController& other) = default;
    BrushController& operator=(const BrushController& other) = default;
    // Applies feather and density to the full-resolution mask for good and
    // gives the layer back as it was when the mask is still untouched.
    ~BrushController() override;

    bool startStroke() override;
    bool finishStroke() override;
    bool cancelStroke() override;
    bool stroke(_Point<float> point, BrushSetting setting) override;
    bool stroke(const std::vector<_Point<float>>& points, BrushSetting setting) override;
    void updatedInRect(_Rect<int> rect) override;
    void wmUpdatedInRect(_Rect<int> rect) override;

    std::shared_ptr<LayerMaskController> queuedPainting() override;
    void shouldCreateWorkingMask() override;
    void shouldCreateMaskThumbnail() override;
    std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) override;

    // Refused during a stroke.
    void setFill();
    void invert();
    void clear();
    // With previewOnly only the working mask changes. Neither call switches
    // use-mask on or builds the working context.
    void appendRadialGradient(_Point<float> centre, float angle, float innerRadius, float outerRadius, float aspect,
                              bool invert, bool previewOnly);
    void appendGradient(float halfWidth, _Point<float> point, float angle, bool previewOnly, bool invert);
    void setMaskSetting(MaskSetting setting);
    // Refreshes feather and density on the working mask.
    void forceDensityFeatherApplying();

private:
    // Rebuilds the working context when the unit's settings changed, replaying
    // the main queue's pending operations; true when rebuilt.
    bool createWorkingMask();
    BrushContext* getBrushContext() const;
    BrushContext* getWmBrushContext() const;
    void prepareStroke();
    void beginChangeMask();
    // The unit's settings carry a crop and the host speaks in cropped coordinates.
    bool convertsCrop() const;
    // A point normalised to the cropped view, in canvas pixels.
    _Point<float> cropViewToCanvas(_Point<float> p) const;

    std::shared_ptr<MaskComputeUnit> maskUnit;
    bool cropAware = false;
};

// The mask the queue's context gives for settings with the queue's pending
// operations replayed on it; the queue's own context is not changed. Null
// without a queue or a context.
std::shared_ptr<MaskImage> replayQueueForTransform(std::shared_ptr<BrushQueue> queue, ImageTransformSettings settings);

}  // namespace vusk
