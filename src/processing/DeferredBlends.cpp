/*
 * Names operation types and moves postponed blends from the stack into the operation list being
 * built.
 */
#include "processing/DeferredBlends.h"

#include "processing/BaseLayer.h"

namespace vusk {

const char* operationTypeName(OperationType type) {
    static const char* const names[] = {"None",    "Base",    "Blend",     "BlendEffectAmount",
                                        "Compute", "Develop", "PushBlend", "PushBlendEffectAmount"};
    const auto i = static_cast<std::uint32_t>(type);
    // The unsigned cast makes a negative value large, so one comparison guards both ends.
    return i < 8 ? names[i] : "";
}

void DeferredBlendStack::flushDeferredBlends(const std::shared_ptr<BaseLayer>& layer) {
    const std::uint64_t level = layer ? layer->level() : 0;
    while (!stack_.empty()) {
        const DeferredBlend e = stack_.back();
        // With levels 1, 3, 2 pushed in that order and a layer of level 2, the blends of 2 and 3
        // are listed and 1 stays.
        if (level > e.layer->level()) break;
        operations_.push_back({e.type, e.layer});
        stack_.pop_back();
        ++operationCount_;
        // A layer blended twice keeps one entry.
        layerMap_.try_emplace(e.layer.get(), 0);
    }
}

}  // namespace vusk
