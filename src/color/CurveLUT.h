// Tone curves drawn as a few control points, turned into dense lookup tables
// through a natural cubic spline.
//
// A curve table of n steps holds n + 1 values, entry i belonging to the input
// i / n; its values lie in 0..1. An empty table stands for the identity, so a
// curve the user never touched costs nothing and passes every value through.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vusk {

// (x, y), both nominally in 0..1, in any order.
using CurveControlPoints = std::vector<std::pair<float, float>>;

// The table of the spline through the points, flat beyond the first and the
// last point. The x axis is warped by x^(1/gamma) before the spline is laid,
// so gamma above 1 gives the shadows more of the table. Coordinates are
// clamped into 0..1 (NaN to 0); fewer than two points give an empty table.
std::vector<float> buildCurveLUT(const CurveControlPoints& points, std::uint32_t steps, float gamma);

// The table's value at x, linear between entries; x is clamped into 0..1 (NaN
// to 0) first. A table of fewer than 2 entries returns x unchanged.
float interpolateLUT(const std::vector<float>& table, float x);

// points sorted by x and scaled to 0..steps on both axes. Returns steps + 2
// values in 0..1, entry j the spline at j (the end values beyond the first and
// last point); empty for fewer than two points.
std::vector<float> sampleNaturalSpline(const CurveControlPoints& points, std::uint32_t steps);

// The spline's second derivative at every point, zero at both ends; empty for
// fewer than two points. Points sharing an x make the system singular and
// their derivatives not finite.
std::vector<float> naturalSplineSecondDerivatives(const CurveControlPoints& points);

}  // namespace vusk
