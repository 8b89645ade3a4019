// Colour temperature and tint: the white-balance pair of the library and the
// CIE chromaticities it stands for.
//
// Temperature is in kelvin; tint is the signed distance of a chromaticity from
// the Planckian locus, measured along the isotemperature line through it in
// the CIE 1960 uv plane and scaled by -3000, so a greenish white has a
// positive tint. Both directions use Robertson's interpolation between 31
// tabulated isotemperature lines from 0 to 600 mired (an infinite temperature
// down to about 1667 K); chromaticities beyond the table are extrapolated
// along its end lines.
#pragma once

namespace vusk {

// Scale between a uv offset along an isotemperature line and tint units.
inline constexpr double kTintScale = -3000.0;

void xyToTemperatureTint(float x, float y, float* temperature, float* tint);
void temperatureTintToXy(float temperature, float tint, float* x, float* y);

// The same model in double precision, for callers that keep doubles (raw and
// DNG colour data).
void xyToTemperatureTintD(double x, double y, double* temperature, double* tint);
void temperatureTintToXyD(double temperature, double tint, double* x, double* y);

// Planckian-locus approximations: Kim et al.'s cubic spline for xy and
// Krystek's rational fit for uv. blackbodyXy always succeeds.
bool blackbodyXy(float temperature, float* x, float* y);
bool blackbodyUv(float temperature, float* u, float* v);
bool blackbodyXyz(float temperature, float* X, float* Y, float* Z);

// XYZ with Y = 1 of a chromaticity; x and y are first kept inside the
// spectral triangle (each in [1e-6, 1 - 1e-6], their sum at most 1 - 1e-6).
void xyToXyz(float x, float y, float* X, float* Y, float* Z);
void xyzToXy(float X, float Y, float Z, float* x, float* y);

}  // namespace vusk
