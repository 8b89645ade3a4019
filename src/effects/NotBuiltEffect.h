// The run of a member effect whose own processing is not built yet: the
// composites already hold it for its parameters, and it passes its input on.
#pragma once

#include <mutex>

#include "processing/Effect.h"

namespace vusk {

// Copies the input into the output and reports, once per flag, that the named
// effect is not built yet. False (after a guard message) without input or
// output.
bool copyInputNotBuilt(EffectCallContext& ctx, std::once_flag& reported, const char* effectName);

}  // namespace vusk
