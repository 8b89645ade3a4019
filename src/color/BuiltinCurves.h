// The library's fixed tone curves, sampled once on first use and shared
// read-only by every thread afterwards.
#pragma once

#include "color/Curve.h"

namespace vusk {

// x^(1/2.2) and x^2.2.
const grfx::curve_ext_t& gamma22EncodeCurve();
const grfx::curve_ext_t& gamma22DecodeCurve();
// The sRGB transfer functions and CIELAB f() with its inverse; their exact
// forms are srgbEncodeFunction and friends in color/ColorConversions.h.
const grfx::curve_ext_t& srgbEncodeCurve();
const grfx::curve_ext_t& srgbDecodeCurve();
const grfx::curve_ext_t& labForwardCurve();
const grfx::curve_ext_t& labInverseCurve();
// The three power curves of the Orton look: x^(1/3), sqrt(x) and x^1.5.
const grfx::curve_ext_t& ortonCubeRootCurve();
const grfx::curve_ext_t& ortonSquareRootCurve();
const grfx::curve_ext_t& ortonPower15Curve();

}  // namespace vusk
