// The layer of a stack as its own class, by its type; null for another type.
#pragma once

#include <memory>

#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"

namespace vusk {

inline std::shared_ptr<ImageLayer> asImageLayer(const std::shared_ptr<BaseLayer>& layer) {
    return layer && layer->type() == IMAGE_LAYER ? std::static_pointer_cast<ImageLayer>(layer) : nullptr;
}

inline std::shared_ptr<AdjustmentLayer> asAdjustmentLayer(const std::shared_ptr<BaseLayer>& layer) {
    return layer && layer->type() == ADJUSTMENT_LAYER ? std::static_pointer_cast<AdjustmentLayer>(layer) : nullptr;
}

// A region in canvas coordinates as the integer rectangle effects are called with.
inline _Rect<int> truncatedRect(const _Rect<float>& r) {
    return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
}

// An integer rectangle as a region in canvas coordinates.
inline _Rect<float> asFloat(const _Rect<int>& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

}  // namespace vusk
