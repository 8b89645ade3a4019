// The fixed S-shaped tone curve on [0, 1], tabulated forward and inverse.
#pragma once

#include <cstddef>

namespace vusk {

// Entries of each of the two tables of a pair.
inline constexpr std::size_t kSCurveTableSize = 65535;

// Fills the 65535 forward entries: entry i is the curve at i / 65535, in [0, 1].
void fillSCurveTable(float* forward);

// Fills a pair of consecutive tables, forward first and its inverse after it
// (2 × 65535 floats). The inverse is non-decreasing; inverse[k] is a sample
// position whose curve value is about k / 65534.
void buildSCurveTables(float* pair);

// The process-wide pair: buildSCurveTables' result, computed when the
// library is built and carried in it, so no run pays for it.
const float* sCurveTables();

// Forward and inverse lookups: index trunc(x * 65535) held in [0, 65534], NaN
// reading entry 0.
float applySCurve(float x);
float applyInverseSCurve(float x);

// Multiplies x by gain in the linear domain of the curve: x is stretched by
// scale about pivot, taken back through the inverse table, multiplied, sent
// through the forward table and unstretched. The part of x above 1 bypasses
// the curve and is added back. The result is at least 0 (NaN gives 0); with
// gain 1 it is x up to the tables' quantisation.
float applySCurveGain(float x, float gain, float scale, float pivot);

namespace analysis {

// The same gain, to the bit, as the analysis routines (the edge mask, the
// exposure searches) call it.
float applySCurveGain(float x, float gain, float scale, float pivot);

}  // namespace analysis

}  // namespace vusk
