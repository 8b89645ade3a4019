// Blends postponed while the operation list of a pass is built: a push
// operation is listed in their place and the blend waits on a stack until a
// layer at or below its level comes.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>

#include "processing/Operation.h"

namespace vusk {

struct DeferredBlend {
    std::shared_ptr<BaseLayer> layer;
    OperationType type = OPERATION_BLEND;
};

// The builder's state the flush works on; the flusher keeps references, the
// builder owns the containers.
class DeferredBlendStack {
public:
    using LayerMap = std::unordered_map<const BaseLayer*, std::uint64_t>;

    DeferredBlendStack(std::list<Operation>& operations, std::size_t& operationCount, LayerMap& layerMap)
        : operations_(operations), operationCount_(operationCount), layerMap_(layerMap) {}

    void push(std::shared_ptr<BaseLayer> layer, OperationType type) { stack_.push_back({std::move(layer), type}); }
    bool empty() const { return stack_.empty(); }
    std::size_t size() const { return stack_.size(); }

    // Appends, newest first, every deferred blend whose layer level is at
    // least layer's (0 for no layer, which empties the stack). Stops at the
    // first entry of a lower level, even when older entries are higher.
    void flushDeferredBlends(const std::shared_ptr<BaseLayer>& layer);

private:
    std::deque<DeferredBlend> stack_;
    std::list<Operation>& operations_;
    std::size_t& operationCount_;
    LayerMap& layerMap_;
};

}  // namespace vusk
