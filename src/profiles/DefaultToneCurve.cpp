#include "profiles/DefaultToneCurve.h"

namespace vusk {

float applyDefaultToneCurve(float x) { return x; }
float invertDefaultToneCurve(float x) { return x; }
double evaluateDngDefaultToneCurve(double x) { return x; }
double evaluateDngDefaultToneCurveInverse(double y) { return y; }

}  // namespace vusk
