/*
 * Computes block cosine transforms as plain products with a constant N x N basis table. One
 * template serves both directions by reading the table along its rows or its columns, and the
 * block transform applies it to the rows, transposes, and applies it again.
 */
#include "analysis/BlockDct.h"

#include <cstdio>

namespace vusk {

namespace {

#include "analysis/DctTables.inc"

template <int N>
void dct1d(const float* basis, const float* in, float* out, int direction) {
    if (direction == 1) {
        for (int k = 0; k < N; ++k) {
            float sum = 0.0f;
            for (int n = 0; n < N; ++n) sum += basis[k * N + n] * in[n];
            out[k] = sum;
        }
    } else if (direction == -1) {
        for (int n = 0; n < N; ++n) {
            float sum = 0.0f;
            for (int k = 0; k < N; ++k) sum += in[k] * basis[k * N + n];
            out[n] = sum;
        }
    } else {
        std::printf("Error: DCT1D flag should be 1 (forward) or -1 (inverse). \n");
    }
}

// Rows, transpose, rows, transpose back; a bad direction still runs (and
// reports) every one-dimensional step but leaves the block as it was.
template <int N>
void dct2d(const float* basis, float* block, int direction) {
    // Zeroed because a bad direction makes dct1d write nothing, and the transpose below would
    // otherwise read indeterminate values.
    float t1[N * N] = {}, t2[N * N] = {};
    for (int r = 0; r < N; ++r) dct1d<N>(basis, block + r * N, t1 + r * N, direction);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) t2[c * N + r] = t1[r * N + c];
    for (int r = 0; r < N; ++r) dct1d<N>(basis, t2 + r * N, t1 + r * N, direction);
    if (direction != 1 && direction != -1) return;
    // Row c of t1 holds the transformed column c, so this puts vertical frequency in the block's
    // rows and horizontal frequency in its columns.
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) block[r * N + c] = t1[c * N + r];
}

}  // namespace

void dct1d8(const float* in, float* out, int direction) { dct1d<8>(kDctBasis8, in, out, direction); }
void dct1d16(const float* in, float* out, int direction) { dct1d<16>(kDctBasis16, in, out, direction); }
void dct8x8(float* block, int direction) { dct2d<8>(kDctBasis8, block, direction); }
void dct16x16(float* block, int direction) { dct2d<16>(kDctBasis16, block, direction); }

}  // namespace vusk
