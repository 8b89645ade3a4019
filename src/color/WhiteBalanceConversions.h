// The few colour-space steps the white-balance code needs, kept private until
// the library-wide per-pixel conversions are available; then these forward to
// them and this file goes.
//
// TolvaRGB is ProPhoto primaries with the sRGB tone curve (XYZ relative to
// D50); plain RGB is sRGB (XYZ relative to D65). No chromatic adaptation is
// made between the two whites.
#pragma once

#include <algorithm>
#include <cmath>

namespace vusk::wbconv {

inline float srgbDecode(float x) {
    return x > 0.040448237f ? std::pow(x * 0.94786733f + 0.052132703f, 2.4f) : x * 0.07739938f;
}

inline float srgbEncode(float x) {
    return x > 0.0031306685f ? 1.055f * std::pow(x, 0.41666666f) - 0.055f : 12.92f * x;
}

inline void rgbToXyz(float* X, float* Y, float* Z, float r, float g, float b) {
    r = srgbDecode(r);
    g = srgbDecode(g);
    b = srgbDecode(b);
    *X = 0.4123956f * r + 0.35758343f * g + 0.18049265f * b;
    *Y = 0.21258622f * r + 0.7151703f * g + 0.0722005f * b;
    *Z = 0.019297216f * r + 0.11918387f * g + 0.95049715f * b;
}

inline void tolvaRgbToXyz(float* X, float* Y, float* Z, float r, float g, float b) {
    r = srgbDecode(r);
    g = srgbDecode(g);
    b = srgbDecode(b);
    *X = 0.7976749f * r + 0.1351917f * g + 0.0313534f * b;
    *Y = 0.2880402f * r + 0.7118741f * g + 0.0000857f * b;
    *Z = 0.82521f * b;
}

// Negative linear components are lifted together so the smallest is 0,
// keeping the hue of out-of-gamut colours instead of clipping one channel.
inline void xyzToTolvaRgb(float* r, float* g, float* b, float X, float Y, float Z) {
    float lr = 1.3459433f * X - 0.2556075f * Y - 0.0511118f * Z;
    float lg = -0.5445989f * X + 1.5081673f * Y + 0.0205351f * Z;
    float lb = 1.2118129f * Z;
    const float lo = std::min({lr, lg, lb});
    if (!(lo >= 0.0f)) {
        lr -= lo;
        lg -= lo;
        lb -= lo;
    }
    *r = srgbEncode(lr);
    *g = srgbEncode(lg);
    *b = srgbEncode(lb);
}

inline void xyzToCat02Lms(float* L, float* M, float* S, float X, float Y, float Z) {
    *L = 0.7328f * X + 0.4296f * Y - 0.1624f * Z;
    *M = -0.7036f * X + 1.6975f * Y + 0.0061f * Z;
    *S = 0.003f * X + 0.0136f * Y + 0.9834f * Z;
}

inline void cat02LmsToXyz(float* X, float* Y, float* Z, float L, float M, float S) {
    *X = 1.0961238f * L - 0.278869f * M + 0.18274517f * S;
    *Y = 0.45436904f * L + 0.47353315f * M + 0.0720978f * S;
    *Z = -0.009627609f * L - 0.0056980313f * M + 1.0153257f * S;
}

}  // namespace vusk::wbconv
