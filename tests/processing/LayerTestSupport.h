// A minimal concrete layer for the tests of the common layer behaviour.
#pragma once

#include <memory>

#include "processing/BaseLayer.h"
#include "processing/ImageTransformSettings.h"

namespace vusk::test {

class PlainLayer : public BaseLayer {
public:
    explicit PlainLayer(std::size_t level = 0) { level_ = level; }
    PlainLayer(const PlainLayer& other) : BaseLayer(other) {}
    PlainLayer& operator=(const PlainLayer& other) {
        BaseLayer::operator=(other);
        return *this;
    }
    LayerType type() const override { return ADJUSTMENT_LAYER; }
    std::shared_ptr<BaseLayer> copy() const override { return std::make_shared<PlainLayer>(*this); }
};

// Settings that place a source of the given size on a canvas of that size.
inline ImageTransformSettings canvasSettings(_Size<int> size) {
    ImageTransformSettings s;
    s.canvasSize = size;
    s.regionRect = {0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
    s.outputSize = size;
    return s;
}

}  // namespace vusk::test
