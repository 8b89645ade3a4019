// The tables a matrix-and-curve conversion reads a profile's tone curve
// through: the curve at every 16-bit sample, and its inverse on a uniform
// grid of sqrt(y). The library's own sRGB curve (1024 16-bit entries, which
// most of its profiles carry) has both computed when the library is built.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <vector>

#include "color/TransferKernels.h"

namespace vusk {

inline constexpr std::size_t kCurveSampleValues = 65536;

// The sRGB decoding curve as the library's profiles carry it: 1024 entries,
// computed once per process.
const std::vector<cmsUInt16Number>& srgbCurveEntries();

// table[v] = the curve at v / 65535, for v = 0..65535, as Little CMS evaluates it.
void fillDecodeTable(const cmsToneCurve* curve, float* table);
// The inverse of a rising curve on s = sqrt(y), as Little CMS evaluates the curve.
void fillEncodeTable(const cmsToneCurve* curve, UniformTable& table);

// Whether curve is the library's own sRGB curve (the same 1024 entries).
bool isLibrarySrgbCurve(const cmsToneCurve* curve);
// The two tables of that curve, computed when the library is built.
const float* librarySrgbDecodeTable();
const UniformTable& librarySrgbEncodeTable();

}  // namespace vusk
