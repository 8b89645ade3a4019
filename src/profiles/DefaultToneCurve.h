// The DNG default tone curve as the rest of the library uses it.
#pragma once

namespace vusk {

// The default camera tone curve (at exposure 0), tabulated on first use.
float applyDefaultToneCurve(float x);
// Its exact inverse, tabulated on first use.
float invertDefaultToneCurve(float x);
// The 1025-sample default tone curve itself, linearly interpolated at x and
// extended past both ends along its end segments.
double evaluateDngDefaultToneCurve(double x);
// Its inverse, by bisection on the same segments.
double evaluateDngDefaultToneCurveInverse(double y);

}  // namespace vusk
