// The steps of a processing pass, as the compute unit lists them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Export.h"

namespace vusk {

class BaseLayer;

enum OperationType : std::int32_t {
    OPERATION_NONE = 0,
    OPERATION_BASE = 1,
    OPERATION_BLEND = 2,
    OPERATION_BLEND_EFFECT_AMOUNT = 3,
    OPERATION_COMPUTE = 4,
    OPERATION_DEVELOP = 5,
    OPERATION_PUSH_BLEND = 6,
    OPERATION_PUSH_BLEND_EFFECT_AMOUNT = 7,
};

// The names printed for the operation types; "" for a value outside them.
VUSK_API const char* operationTypeName(OperationType type);

struct VUSK_API Operation {
    OperationType type = OPERATION_NONE;
    std::shared_ptr<BaseLayer> layer;
};

}  // namespace vusk
