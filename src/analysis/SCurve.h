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

// The process-wide pair, built on first use and read-only afterwards.
const float* sCurveTables();

}  // namespace vusk
