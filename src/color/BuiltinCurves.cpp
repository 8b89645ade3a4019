#include "color/BuiltinCurves.h"

#include <cmath>

#include "color/ColorConversions.h"

namespace vusk {

// Each curve is a function-local static: it is sampled on the thread that
// first needs it, never inside the library's static constructors, where the
// worker pool must not be started.

const grfx::curve_ext_t& gamma22EncodeCurve() {
    static const grfx::curve_ext_t curve([](float x) { return std::pow(x, 0.45454544f); });
    return curve;
}

const grfx::curve_ext_t& gamma22DecodeCurve() {
    static const grfx::curve_ext_t curve([](float x) { return std::pow(x, 2.2f); });
    return curve;
}

const grfx::curve_ext_t& srgbEncodeCurve() {
    static const grfx::curve_ext_t curve(srgbEncodeFunction);
    return curve;
}

const grfx::curve_ext_t& srgbDecodeCurve() {
    static const grfx::curve_ext_t curve(srgbDecodeFunction);
    return curve;
}

const grfx::curve_ext_t& labForwardCurve() {
    static const grfx::curve_ext_t curve(labForwardFunction);
    return curve;
}

const grfx::curve_ext_t& labInverseCurve() {
    static const grfx::curve_ext_t curve(labInverseFunction);
    return curve;
}

const grfx::curve_ext_t& ortonCubeRootCurve() {
    static const grfx::curve_ext_t curve([](float x) { return std::pow(x, 0.33333334f); });
    return curve;
}

const grfx::curve_ext_t& ortonSquareRootCurve() {
    static const grfx::curve_ext_t curve([](float x) { return std::sqrt(x); });
    return curve;
}

const grfx::curve_ext_t& ortonPower15Curve() {
    static const grfx::curve_ext_t curve([](float x) { return std::pow(x, 1.5f); });
    return curve;
}

}  // namespace vusk
