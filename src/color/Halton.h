// Points of the Halton low-discrepancy sequence, used as sub-pixel sample
// offsets by the affine resampling of image buffers, with the prime table
// that supplies their bases, an inverse, a floating remainder and two small
// printers for matrices of points.
//
// The checks of prime, r8Mod and haltonInverse write their message to the
// error stream and throw std::invalid_argument carrying it: a library must
// not end its host's process.
#pragma once

#include <cstdint>

namespace vusk {

// Writes into out[0 .. dimension - 1] the radical inverses of index in the
// first `dimension` prime bases (2, 3, 5, ...), in single precision.
// inverseBases and digits are caller-provided scratch arrays of `dimension`
// elements. A negative index yields zeros; a dimension of 0 or below writes
// nothing. Throws (see prime) for a dimension above 1600, before writing.
void haltonPoint(int index, int dimension, float* inverseBases, int* digits, float* out);

// The same point in double precision, as a new array the caller releases
// with delete[].
double* newHaltonPoint(int index, int dimension);
// The point in the given bases; a coordinate whose base is below 2 is 0.
double* newHaltonPointWithBases(int index, int dimension, const int* bases);
// The points first, first ± 1, ..., last (|last - first| + 1 of them, point
// after point), as one new array.
double* newHaltonSequence(int first, int last, int dimension);

// The index whose base-2 coordinate is r[0]; every coordinate must lie in
// [0, 1). Digits beyond the 31st wrap the index in 32 bits.
int haltonInverse(const double* r, int dimension);

// The n-th prime for 1 <= n <= 1600 (1 gives 2, 1600 gives 13499); 1600
// (the table size) for -1 and 1 for 0. Other n throw.
int prime(int n);

// The sum of a[0 .. n - 1], wrapping in 32 bits; 0 when n <= 0.
int sumInts(int n, const int* a);

// x - trunc(x / y) * y, moved by |y| to take the sign of x. y = 0 or NaN throws.
double r8Mod(double x, double y);

// Prints the rows x columns matrix a (column by column) to standard output,
// five columns a group, with 0-based labels.
void printMatrix(int rows, int columns, const double* a);
// Only rows firstRow..lastRow and columns firstColumn..lastColumn (1-based).
void printMatrixPart(int rows, int columns, const double* a, int firstRow, int firstColumn, int lastRow,
                     int lastColumn);
// The local date and time, as "27 December 2026 09:12:00 AM".
void printTimestamp();

}  // namespace vusk
