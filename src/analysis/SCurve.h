// The library's fixed S-shaped tone curve on [0, 1], tabulated once into a
// forward table and an inverse table of 65535 entries each, and the lookups
// that read them. The gain function moves a value into the curve's linear
// domain through the inverse table, multiplies it there and brings it back
// through the forward table, with an affine stretch about a pivot before and
// after; with gain 1 it is the identity up to the tables' quantisation.
#pragma once

namespace vusk {

inline constexpr int kSCurveTableSize = 65535;

// Fills forward[0 .. 65534] with the curve at i / 65535, clamped into [0, 1].
void fillSCurveTable(float* forward);

// Fills a pair of tables (2 x 65535 floats): the forward table, then the
// inverse table (non-decreasing, entry k a position whose curve value is
// about k / 65534).
void buildSCurveTables(float* pair);

// The process-wide pair, built on first use (the first callers wait for it),
// read-only afterwards.
const float* sCurveTables();

// Forward and inverse lookups: index trunc(x * 65535) held in [0, 65534], NaN
// reading entry 0.
float applySCurve(float x);
float applyInverseSCurve(float x);

// The part of x above 1 bypasses the curve and is added back; the result is
// at least 0 (NaN gives 0) and has no upper bound.
float applySCurveGain(float x, float gain, float scale, float pivot);

}  // namespace vusk
