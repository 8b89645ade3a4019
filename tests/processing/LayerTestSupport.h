// A minimal concrete layer for the tests of the common layer behaviour.
#pragma once

#include <memory>

#include "processing/BaseLayer.h"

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

}  // namespace vusk::test
