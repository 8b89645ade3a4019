// Orthonormal discrete cosine transforms of 8 and 16 values and of 8 x 8 and
// 16 x 16 blocks: direction 1 is the forward DCT-II, -1 its transpose. Any
// other direction prints a message per one-dimensional step and transforms
// nothing (a block is left as it was).
#pragma once

namespace vusk {

// in and out must not overlap.
void dct1d8(const float* in, float* out, int direction);
void dct1d16(const float* in, float* out, int direction);
// In place on a row-major block.
void dct8x8(float* block, int direction);
void dct16x16(float* block, int direction);

}  // namespace vusk
