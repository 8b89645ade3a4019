// What a layer sees of the controller that paints its mask: the painting
// still queued, which copies of the layer keep, and the hooks that fill the
// mask unit's working-mask and thumbnail slots and render mask previews. The
// controller and its queue are the retouching tools' (retouch/); a layer only
// points to them and finds the pointer cleared once the controller is gone.
#pragma once

#include <memory>

#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class LayerMaskController {
public:
    // The painting queue as a copy of the layer keeps it: its
    // getMaskPreviewForTransformSettings is the mask the queue's context gives
    // for the settings with the operations still pending replayed on it (the
    // queue's own context is not changed), null without a context; its other
    // members do nothing. Null without a queue.
    virtual std::shared_ptr<LayerMaskController> queuedPainting() = 0;
    // Afterwards the unit's full-result slot holds the working mask.
    virtual void shouldCreateWorkingMask() = 0;
    // Afterwards the unit's thumbnail slot holds the thumbnail.
    virtual void shouldCreateMaskThumbnail() = 0;
    virtual std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) = 0;

protected:
    ~LayerMaskController() = default;
};

}  // namespace vusk
