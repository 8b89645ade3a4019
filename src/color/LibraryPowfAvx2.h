// The C library's powf on eight lanes, for machines with AVX2 and FMA
// (kernels::hasAvx2()): the library's own algorithm (a 16-entry table of
// log2, a 32-entry table of exp2, double arithmetic fused where its FMA
// build fuses), so that each lane gives powf's value to the bit. Lanes the
// library sends down its slow road (a base that is not a positive normal
// number, an exponent of 0, infinity or NaN, a result near overflow or
// underflow) are handed to powf itself.
#pragma once

namespace vusk::avx2 {

// Whether libraryPowf8 gives this process's powf: compared once, on first
// call, over a sweep of bases and exponents. A C library built another way
// answers false, and callers keep calling powf.
bool libraryPowfLanesMatch();

// out[i] = powf(x[i], y[i]) for the lanes set in wanted (bit i), 0 in the
// others.
void libraryPowf8(const float* x, const float* y, int wanted, float* out);

}  // namespace vusk::avx2
