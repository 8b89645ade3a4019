// What a layer sees of the controller that paints its mask: the painting
// queue, which copies of the layer keep, and the hooks that fill the mask
// unit's working-mask and thumbnail slots and render mask previews. The
// controller and its queue are the retouching tools' (retouch/); a layer only
// points to them and finds the pointer cleared once the controller is gone.
#pragma once

#include <functional>
#include <memory>

#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class BrushQueue;

class LayerMaskController {
public:
    virtual std::shared_ptr<BrushQueue> getQueue() = 0;
    // Afterwards the unit's full-result slot holds the working mask.
    virtual void shouldCreateWorkingMask() = 0;
    // Afterwards the unit's thumbnail slot holds the thumbnail.
    virtual void shouldCreateMaskThumbnail() = 0;
    virtual std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) = 0;

protected:
    ~LayerMaskController() = default;
};

// Replays a painting queue for other transform settings. The queue and its
// operations are the retouching tools', so they register the replay when the
// library loads.
using BrushQueueReplay =
    std::function<std::shared_ptr<MaskImage>(std::shared_ptr<BrushQueue> queue, ImageTransformSettings settings)>;

// Replaces the registered replay; returns true so it can initialise a
// namespace-scope constant.
bool registerBrushQueueReplay(BrushQueueReplay replay);

// The mask the queue's context gives for settings with the queue's pending
// operations replayed on it; the queue's own context is not changed. Null
// without a queue, a context or a registered replay.
std::shared_ptr<MaskImage> runBrushQueueCopyForTransform(std::shared_ptr<BrushQueue> queue,
                                                         ImageTransformSettings settings);

}  // namespace vusk
