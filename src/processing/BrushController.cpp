/*
 * Ties a brush controller to its layer for as long as the controller lives, lending a mask to a
 * layer that has none and removing it again at the end.
 */
#include "processing/BrushController.h"

#include "processing/BaseLayer.h"

namespace vusk {

std::shared_ptr<MaskImage> runBrushQueueCopyForTransform(const std::shared_ptr<BrushQueue>& queue,
                                                         const ImageTransformSettings& settings) {
    return queue ? queue->runCopyForTransform(settings) : nullptr;
}

BrushController::BrushController(std::shared_ptr<BaseLayer> layer, _Size<int> canvasSize) : layer_(std::move(layer)) {
    if (!layer_) return;
    if (!layer_->hasMask()) {
        layer_->createMaskWithSize(canvasSize, 0.0f);
        // The new mask is filled with 0, which would blend the layer away entirely if it were in
        // use.
        layer_->setUseMask(false);
        ownsMask_ = true;
    }
    layer_->setBrushController(this);
}

BrushController::~BrushController() {
    if (!layer_) return;
    layer_->setBrushController(nullptr);
    if (ownsMask_) {
        layer_->removeMask();
        layer_->setUseMask(true);
    }
}

}  // namespace vusk
