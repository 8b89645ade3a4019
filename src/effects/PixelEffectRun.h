// The checks every per-pixel effect makes before its loop.
#pragma once

#include <cstdint>

#include "processing/Effect.h"

namespace vusk {

// The number of pixels a per-pixel effect reads from the input and writes to
// the output at the same index, or -1 (after a guard message) when there is no
// input or output or the output's size differs from the input's: writing past
// a smaller output would corrupt memory, and a larger one would be left half
// written. An input of width or height 0 gives 0.
std::int64_t perPixelRunSize(const EffectCallContext& ctx);

}  // namespace vusk
