/*
 * Keeps one process-wide callback that replays queued brush painting, set by
 * registerBrushQueueReplay and called by runBrushQueueCopyForTransform.
 */
#include "processing/LayerMaskController.h"

#include <utility>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

RegisteredValue<BrushQueueReplay>& registered() {
    static RegisteredValue<BrushQueueReplay> replay;
    return replay;
}

}  // namespace

bool registerBrushQueueReplay(BrushQueueReplay replay) {
    registered().set(std::move(replay));
    return true;
}

std::shared_ptr<MaskImage> runBrushQueueCopyForTransform(std::shared_ptr<BrushQueue> queue,
                                                         ImageTransformSettings settings) {
    // Copied out first, so a later registration does not change this call; until one is registered
    // the result is null.
    const BrushQueueReplay replay = registered().get();
    return replay ? replay(std::move(queue), settings) : nullptr;
}

}  // namespace vusk
