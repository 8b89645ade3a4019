// Points of the Halton low-discrepancy sequence, used as sub-pixel sample
// offsets by the affine resampling of image buffers.
#pragma once

namespace vusk {

// Writes into out[0 .. dimension - 1] the radical inverses of index in the
// first `dimension` prime bases (2, 3, 5, ...), in single precision.
// inverseBases and digits are caller-provided scratch arrays of `dimension`
// elements. A negative index or dimension writes nothing.
void haltonPoint(int index, int dimension, float* inverseBases, int* digits, float* out);

}  // namespace vusk
