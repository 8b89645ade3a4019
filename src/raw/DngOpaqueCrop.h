// The crop of a rendered DNG to the opaque part of its transparency mask.
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace vusk {

// The largest rectangle found between two rows that both hold an opaque run
// (255 is fully opaque), on width x height mask bytes in row order; the rows
// in between are not examined. The empty rectangle when no pair qualifies:
// the caller then keeps the whole image. Coordinates are 32-bit, so masks
// wider or taller than 65535 pixels are searched like small ones.
_Rect<int> findOpaqueCropRect(const std::uint8_t* mask, int width, int height);

}  // namespace vusk
