// What layers see of the controllers that paint their masks: the painting
// queue, the hooks that make the working mask and thumbnail, and the masked
// preview with the brush feather and density applied. The painting itself is
// done by the concrete controllers and queues.
#pragma once

#include <memory>

#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class BaseLayer;

class BrushQueue {
public:
    virtual ~BrushQueue() = default;
    // Suspends the queue, runs its pending operations on a temporary queue
    // with its context converted for settings, and returns the mask made.
    virtual std::shared_ptr<MaskImage> runCopyForTransform(const ImageTransformSettings& settings) = 0;
};

std::shared_ptr<MaskImage> runBrushQueueCopyForTransform(const std::shared_ptr<BrushQueue>& queue,
                                                         const ImageTransformSettings& settings);

class BaseBrushController {
public:
    virtual ~BaseBrushController() = default;
    virtual std::shared_ptr<BrushQueue> getQueue() const = 0;
};

class BrushController : public BaseBrushController {
public:
    // Gives a layer without a mask an empty one (use-mask off while painting)
    // and registers itself as the layer's controller.
    BrushController(std::shared_ptr<BaseLayer> layer, _Size<int> canvasSize);
    // Unregisters; removes the mask it made (use-mask on again) while that is
    // still its own. Subclasses finish their queue before this runs.
    ~BrushController() override;
    BrushController(const BrushController&) = delete;
    BrushController& operator=(const BrushController&) = delete;

    virtual void shouldCreateWorkingMask() = 0;
    virtual void shouldCreateMaskThumbnail() = 0;
    virtual std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) = 0;

    std::shared_ptr<BaseLayer> layer() const { return layer_; }
    bool ownsMask() const { return ownsMask_; }
    // The mask is the user's once it is kept (for example after a stroke is committed).
    void releaseMaskOwnership() { ownsMask_ = false; }

private:
    std::shared_ptr<BaseLayer> layer_;
    bool ownsMask_ = false;
};

}  // namespace vusk
