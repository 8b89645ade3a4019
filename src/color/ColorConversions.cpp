/*
 * Converts single colours between colour spaces, three floats in and three out. Most linear spaces
 * are plain weighted sums, XYZ is the hub for Lab, Luv, LCH, CAT02 and TolvaRGB, and chain builds
 * the longer routes from two shorter ones. The sRGB and Lab transfer curves are defined here as
 * exact functions, but the conversions read them through the shared sampled curves. The last part
 * turns a text such as "rgb>lab" into a path of at most two function pointers, which
 * applyColorConversion then runs on each colour. Inputs are taken by value, so a caller may pass
 * its input variables as the outputs too.
 */
#include "color/ColorConversions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "color/BuiltinCurves.h"

namespace vusk {

using color_detail::hueOf;
using color_detail::sectorsToRgb;
using color_detail::wrapHue;

namespace {

using Matrix3 = std::array<float, 9>;

// Rows give the outputs, columns the inputs.
constexpr Matrix3 kLinearSrgbToXyz{0.4123956f, 0.35758343f,  0.18049265f, 0.21258622f, 0.7151703f,
                                   0.0722005f, 0.019297216f, 0.11918387f, 0.95049715f};
// Held to four decimals, coarser than the forward matrix, so a trip to XYZ and back ends near the
// starting colour and not exactly on it.
constexpr Matrix3 kXyzToLinearSrgb{3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.204f, 1.057f};
// The rows sum to about 0.9642, 1 and 0.8252, so RGB white lands on the D50 white below, whereas
// the sRGB matrix puts it near D65.
constexpr Matrix3 kLinearTolvaToXyz{0.7976749f, 0.1351917f, 0.0313534f, 0.2880402f, 0.7118741f,
                                    0.0000857f, 0.0f,       0.0f,       0.82521f};
constexpr Matrix3 kXyzToLinearTolva{1.3459433f, -0.2556075f, -0.0511118f, -0.5445989f, 1.5081673f,
                                    0.0205351f, 0.0f,        0.0f,        1.2118129f};
constexpr Matrix3 kXyzToCat02{0.7328f, 0.4296f, -0.1624f, -0.7036f, 1.6975f, 0.0061f, 0.003f, 0.0136f, 0.9834f};
constexpr Matrix3 kCat02ToXyz{1.0961238f, -0.278869f,    0.18274517f,    0.45436904f, 0.47353315f,
                              0.0720978f, -0.009627609f, -0.0056980313f, 1.0153257f};
constexpr Matrix3 kRgbToYuv{0.299f, 0.587f, 0.114f, -0.147f, -0.289f, 0.436f, 0.615f, -0.515f, -0.1f};
constexpr Matrix3 kYuvToRgb{1.0f, -0.00003945707f, 1.139828f,      1.0f, -0.39461017f, -0.5805003f,
                            1.0f, 2.0319996f,      -0.00048137625f};

// The inverses are stored beside the values they belong to, so both have to be changed together.
struct White {
    float xn, zn;        // Y is 1
    float xnInv, znInv;  // the forward conversions multiply by these
};
constexpr White kD50{0.9642956f, 0.8251046f, 1.0370264f, 1.2119676f};
constexpr White kD65{0.950456f, 1.088754f, 1.0521265f, 0.91848105f};

// White of the CIELUV conversions (D50).
constexpr float kUnD50 = 0.2091792f;
constexpr float kVnD50 = 0.48807976f;

constexpr float kDegPerRad = 57.29577951308232f;
constexpr double kRadPerDeg = 0.017453292519943295;

inline void mul(const Matrix3& m, float* o0, float* o1, float* o2, float a, float b, float c) {
    const float r0 = m[0] * a + m[1] * b + m[2] * c;
    const float r1 = m[3] * a + m[4] * b + m[5] * c;
    const float r2 = m[6] * a + m[7] * b + m[8] * c;
    *o0 = r0;
    *o1 = r1;
    *o2 = r2;
}

// Shifts all three so that the smallest becomes 0 when it is negative (or NaN),
// then encodes each through the sRGB curve. Nothing is clamped above.
inline void shiftAndEncode(float* o0, float* o1, float* o2, float a, float b, float c) {
    // A colour outside the target gamut keeps the differences between its channels but gets
    // brighter: (-0.1, 0.5, 0.2) becomes (0, 0.6, 0.3) before it is encoded.
    const float lo = std::min(std::min(a, b), c);
    if (!(lo >= 0.0f)) {
        a -= lo;
        b -= lo;
        c -= lo;
    }
    const grfx::curve_ext_t& enc = srgbEncodeCurve();
    *o0 = enc.evaluate(a);
    *o1 = enc.evaluate(b);
    *o2 = enc.evaluate(c);
}

// Works in place, on what are the by-value parameters of encodedRgbToXyz, so the caller's colour
// is not touched.
inline void decode(float& r, float& g, float& b) {
    const grfx::curve_ext_t& dec = srgbDecodeCurve();
    r = dec.evaluate(r);
    g = dec.evaluate(g);
    b = dec.evaluate(b);
}

// An RGB of the primaries of toXyz, encoded by the sRGB curve, to XYZ.
inline void encodedRgbToXyz(const Matrix3& toXyz, float* x, float* y, float* z, float r, float g, float b) {
    decode(r, g, b);
    mul(toXyz, x, y, z, r, g, b);
}

// XYZ to the encoded RGB of the primaries of fromXyz, shifted out of the
// negative as shiftAndEncode says.
inline void xyzToEncodedRgb(const Matrix3& fromXyz, float* r, float* g, float* b, float x, float y, float z) {
    float lr, lg, lb;
    mul(fromXyz, &lr, &lg, &lb, x, y, z);
    shiftAndEncode(r, g, b, lr, lg, lb);
}

// CIELAB of XYZ already divided by the white.
inline void labOfRelative(float* l, float* a, float* b, float xr, float yr, float zr) {
    // The white itself, (1, 1, 1), gives f = 1 three times and so L 100, a 0, b 0.
    const grfx::curve_ext_t& f = labForwardCurve();
    const float fx = f.evaluate(xr);
    const float fy = f.evaluate(yr);
    const float fz = f.evaluate(zr);
    *l = 116.0f * fy - 16.0f;
    *a = 500.0f * (fx - fy);
    *b = 200.0f * (fy - fz);
}

// XYZ relative to the white (to be multiplied by it) of a CIELAB value.
inline void relativeOfLab(float* xr, float* yr, float* zr, float l, float a, float b) {
    const grfx::curve_ext_t& f = labInverseCurve();
    // The factors undo labOfRelative: 1/116 and 16/116 here, 1/500 for a and 1/200 for b below. fy
    // has to come first, since a and b are offsets from it.
    const float fy = l * 0.00862069f + 0.13793103f;
    const float fx = fy + a * 0.002f;
    const float fz = fy - b * 0.005f;
    *xr = f.evaluate(fx);
    *yr = f.evaluate(fy);
    *zr = f.evaluate(fz);
}

inline void labForward(float* l, float* a, float* b, float x, float y, float z, const White& w) {
    labOfRelative(l, a, b, x * w.xnInv, y, z * w.znInv);
}

inline void labInverse(float* x, float* y, float* z, float l, float a, float b, const White& w) {
    relativeOfLab(x, y, z, l, a, b);
    *x *= w.xn;
    *z *= w.zn;
}

// A conversion made of two others, run one after the other.
template <ColorConversionFunction First, ColorConversionFunction Second>
void chain(float* o0, float* o1, float* o2, float i0, float i1, float i2) {
    // The two functions are template arguments, so each pair makes a function of its own with the
    // plain ColorConversionFunction signature, which can stand in the conversion table like any
    // other.
    float t0, t1, t2;
    First(&t0, &t1, &t2, i0, i1, i2);
    Second(o0, o1, o2, t0, t1, t2);
}

inline float hsiTerm(float i, float s, float hDeg) {
    const double c = std::cos(hDeg * kRadPerDeg) / std::cos((60.0 - hDeg) * kRadPerDeg);
    return i * (1.0f + s * static_cast<float>(c));
}

}  // namespace

// Negative input falls to the linear branch, so pow never gets a negative base. The two branches
// meet at about 0.04045, which is the threshold of srgbDecodeFunction.
float srgbEncodeFunction(float x) {
    return x > 0.0031306685f ? 1.055f * std::pow(x, 0.41666666f) - 0.055f : 12.92f * x;
}

// The constants are 1/1.055, 0.055/1.055 and 1/12.92, the encoding solved for its input. For
// example 0.5 gives 0.526 to the power 2.4, about 0.214.
float srgbDecodeFunction(float x) {
    return x > 0.040448237f ? std::pow(x * 0.94786733f + 0.052132703f, 2.4f) : x * 0.07739938f;
}

// The branches meet at 6/29, about 0.2069, where labInverseFunction switches back; the thresholds
// of the two functions belong together.
float labForwardFunction(float x) { return x >= 0.008856452f ? std::cbrt(x) : x * 7.787037f + 0.13793103f; }

float labInverseFunction(float x) { return x >= 0.20689656f ? x * x * x : (x - 0.13793103f) * 0.12841855f; }

// Reads the sampled curve, so the result may differ slightly from that of srgbEncodeFunction.
float linearToSrgb(float x) { return srgbEncodeCurve().evaluate(x); }

float srgbToLinear(float x) { return srgbDecodeCurve().evaluate(x); }

void rgbToYuv(float* y, float* u, float* v, float r, float g, float b) { mul(kRgbToYuv, y, u, v, r, g, b); }

void yuvToRgb(float* r, float* g, float* b, float y, float u, float v) { mul(kYuvToRgb, r, g, b, y, u, v); }

// Takes channels in 0..1 but gives values on the 8-bit studio scale, luma 16..235 and chroma
// 16..240: white becomes (235, 128, 128).
void rgbToYCbCr(float* y, float* cb, float* cr, float r, float g, float b) {
    const float yy = 16.0f + 65.481f * r + 128.553f * g + 24.966f * b;
    const float cbb = 128.0f + 112.0f * b - (37.797f * r + 74.203f * g);
    const float crr = 128.0f + 112.0f * r - 93.786f * g - 18.214f * b;
    *y = yy, *cb = cbb, *cr = crr;
}

void yCbCrToRgb(float* r, float* g, float* b, float y, float cb, float cr) {
    // 1/219 undoes the luma span, so 235 comes back as 1. The cross terms around 1e-9 and 1e-8
    // below have no visible effect.
    const float yy = (y - 16.0f) * 0.00456621f;
    const float c1 = cb - 128.0f;
    const float c2 = cr - 128.0f;
    *r = yy + 1.18088e-9f * c1 + 0.006258929f * c2;
    *g = yy - 0.0015363237f * c1 - 0.003188111f * c2;
    *b = yy + 0.007910716f * c1 + 1.1977497e-8f * c2;
}

// Chroma is moved from -0.5..0.5 to 0..1, so grey sits at 0.5. The offset is added to what
// rgbToYPbPr has just stored.
void rgbToJpegYCbCr(float* y, float* cb, float* cr, float r, float g, float b) {
    rgbToYPbPr(y, cb, cr, r, g, b);
    *cb += 0.5f;
    *cr += 0.5f;
}

void jpegYCbCrToRgb(float* r, float* g, float* b, float y, float cb, float cr) {
    yPbPrToRgb(r, g, b, y, cb - 0.5f, cr - 0.5f);
}

void rgbToYPbPr(float* y, float* pb, float* pr, float r, float g, float b) {
    const float yy = 0.299f * r + 0.587f * g + 0.114f * b;
    const float p1 = 0.5f * b - (0.331264f * g + 0.1687367f * r);
    const float p2 = 0.5f * r - 0.418688f * g - 0.081312f * b;
    *y = yy, *pb = p1, *pr = p2;
}

void yPbPrToRgb(float* r, float* g, float* b, float y, float pb, float pr) {
    const float rr = y - 1.2188942e-6f * pb + 1.4019996f * pr;
    const float gg = 0.99999976f * y - 0.34413567f * pb - 0.7141365f * pr;
    const float bb = 1.0000012f * y + 1.7720001f * pb + 2.1453384e-6f * pr;
    *r = rr, *g = gg, *b = bb;
}

void rgbToYDbDr(float* y, float* db, float* dr, float r, float g, float b) {
    const float yy = 0.299f * r + 0.587f * g + 0.114f * b;
    // Both differences span -1.333..1.333, and dr has the opposite sign to the pr of rgbToYPbPr:
    // pure red gives dr = -1.333.
    const float d1 = 1.333f * b - (0.45f * r + 0.883f * g);
    const float d2 = 1.116f * g - 1.333f * r + 0.217f * b;
    *y = yy, *db = d1, *dr = d2;
}

void yDbDrToRgb(float* r, float* g, float* b, float y, float db, float dr) {
    const float rr = y + 9.2303715e-5f * db - 0.52591264f * dr;
    const float gg = y - 0.1291329f * db + 0.26789933f * dr;
    const float bb = y + 0.66467905f * db - 7.9202546e-5f * dr;
    *r = rr, *g = gg, *b = bb;
}

void rgbToYiq(float* y, float* i, float* q, float r, float g, float b) {
    const float yy = 0.299f * r + 0.587f * g + 0.114f * b;
    const float ii = 0.595716f * r - 0.274453f * g - 0.321263f * b;
    const float qq = 0.211456f * r - 0.522591f * g + 0.311135f * b;
    *y = yy, *i = ii, *q = qq;
}

void yiqToRgb(float* r, float* g, float* b, float y, float i, float q) {
    const float rr = y + 0.9562957f * i + 0.6210244f * q;
    const float gg = y - 0.27212209f * i - 0.6473806f * q;
    const float bb = y - 1.106989f * i + 1.704615f * q;
    *r = rr, *g = gg, *b = bb;
}

void rgbToHsv(float* h, float* s, float* v, float r, float g, float b) {
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float d = mx - mn;
    // Greys have no hue, and the division by d must not be reached with 0. The negated test sends
    // a NaN difference this way as well.
    if (!(d > 0.0f)) {
        *h = 0.0f, *s = 0.0f, *v = mx;
        return;
    }
    *h = hueOf(r, g, b, mx, d);
    *s = d / mx;
    *v = mx;
}

// The same saturation as rgbToHsv gives, for callers that do not need the hue.
void rgbToHsvSaturation(float* s, float r, float g, float b) {
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    *s = mx - mn > 0.0f ? (mx - mn) / mx : 0.0f;
}

void hsvToRgb(float* r, float* g, float* b, float h, float s, float v) {
    // c is the spread between largest and smallest channel and v - c the smallest: s 0.5 and v 0.8
    // give a spread of 0.4 on a floor of 0.4.
    const float c = s * v;
    sectorsToRgb(r, g, b, h, c, v - c);
}

void rgbToHslNormalized(float r, float g, float b, float* h, float* s, float* l) {
    const float gb = b > g ? b : g;
    const float mx = r >= gb ? r : gb;
    float mn = r;
    if (g < mn) mn = g;
    if (b < mn) mn = b;
    const float ll = (mn + mx) * 0.5f;
    *l = ll;
    // An exact comparison is enough: it only has to keep d from being 0 in the divisions below.
    if (mx == mn) {
        *h = 0.0f, *s = 0.0f;
        return;
    }
    const float d = mx - mn;
    *s = ll > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    float hh;
    // On a tie the earlier channel wins, red before green before blue. The 6 added in the red case
    // keeps the hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5 sixths.
    if (r == mx)
        hh = (g - b) / d + (b > g ? 6.0f : 0.0f);
    else if (g == mx)
        hh = (b - r) / d + 2.0f;
    else
        hh = (r - g) / d + 4.0f;
    *h = hh * 0.16666667f;
}

namespace {

// One channel as a function of hue: it rises from p to q in the first sixth of a turn, stays at q
// up to one half, falls back by two thirds and then stays at p. t is wrapped by one turn at most,
// so the hue passed in should lie in 0..1.
float hslHueChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

}  // namespace

void hslNormalizedToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    // q is the largest channel and p the smallest. The example of rgbToHslNormalized runs back as
    // follows: h 0.583, s 0.5 and l 0.4 give q 0.6 and p 0.2; red at t 0.917 gets p, green at
    // 0.583 gets 0.4, blue at 0.25 gets q.
    const float q = l >= 0.5f ? s + l - s * l : (s + 1.0f) * l;
    const float p = 2.0f * l - q;
    *r = hslHueChannel(p, q, h + 1.0f / 3.0f);
    *g = hslHueChannel(p, q, h);
    *b = hslHueChannel(p, q, h - 1.0f / 3.0f);
}

void rgbToHslSaturationLightness(float* s, float* l, float r, float g, float b) {
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    // Clamped here, unlike in rgbToHslNormalized, while d is taken from the channels as they are.
    // The 1e-7 terms keep the divisor above 0 when the clamp lands on exactly 0 or 1; s itself is
    // not clamped.
    const float ll = std::clamp((mx + mn) * 0.5f, 0.0f, 1.0f);
    const float d = mx - mn;
    if (!(d > 0.0f))
        *s = 0.0f;
    else
        *s = ll > 0.5f ? (d + 1e-7f) / (2.0f - 2.0f * ll + 1e-7f) : (d + 1e-7f) / (2.0f * ll + 1e-7f);
    *l = ll;
}

void rgbToHsi(float* h, float* s, float* i, float r, float g, float b) {
    const float ii = (r + g + b) * 0.33333334f;
    // Without a positive mean the division by ii has no use, so black, negative sums and NaN get
    // hue and saturation 0 and keep their mean.
    if (ii > 0.0f) {
        const float mn = std::min(std::min(r, g), b);
        *s = std::clamp(1.0f - mn / ii, 0.0f, 1.0f);
        // The hue is an angle in the plane across the grey axis: red gives atan2(0, 1) = 0 and
        // green atan2(0.866, -0.5) = 120 degrees. A negative angle is moved up by a turn, since
        // atan2 answers in -180..180.
        float hh = std::atan2(0.8660254f * (g - b), 0.5f * (2.0f * r - g - b)) * kDegPerRad;
        if (hh < 0.0f) hh += 360.0f;
        *h = hh;
    } else {
        *h = 0.0f, *s = 0.0f;
    }
    *i = ii;
}

void hsiToRgb(float* r, float* g, float* b, float h, float s, float i) {
    const float hh = wrapHue(h);
    // The smallest channel. In each sector hsiTerm then gives the leading channel, and the third
    // is what remains of the sum 3i. Hue 0, s 1 and i 1/3 give blue 0, red 1/3 * 3 = 1 and green 1
    // - 1 - 0 = 0.
    const float low = (1.0f - s) * i;
    float rr, gg, bb;
    if (hh < 120.0f) {
        bb = low;
        rr = hsiTerm(i, s, hh);
        gg = 3.0f * i - rr - bb;
    } else if (hh >= 240.0f) {
        gg = low;
        bb = hsiTerm(i, s, hh - 240.0f);
        rr = 3.0f * i - gg - bb;
    } else {
        rr = low;
        gg = hsiTerm(i, s, hh - 120.0f);
        bb = 3.0f * i - rr - gg;
    }
    *r = rr, *g = gg, *b = bb;
}

void rgbToXyz(float* x, float* y, float* z, float r, float g, float b) {
    encodedRgbToXyz(kLinearSrgbToXyz, x, y, z, r, g, b);
}

void xyzToRgb(float* r, float* g, float* b, float x, float y, float z) {
    xyzToEncodedRgb(kXyzToLinearSrgb, r, g, b, x, y, z);
}

// Uses the D65 white that the sRGB matrix is made for, so greys get a and b near 0.
void rgbToLab(float* l, float* a, float* b, float r, float g, float bl) {
    chain<rgbToXyz, xyzToLab>(l, a, b, r, g, bl);
}

void labToRgb(float* r, float* g, float* b, float l, float a, float bl) {
    chain<labToXyz, xyzToRgb>(r, g, b, l, a, bl);
}

// The XYZ of rgbToXyz is measured against D50 without adapting it first, so greys are not at a = b
// = 0: white comes out near a -2.4, b -19.4. A value made here has to go back through labD50ToRgb,
// not labToRgb.
void rgbToLabD50(float* l, float* a, float* b, float r, float g, float bl) {
    chain<rgbToXyz, xyzToLabD50>(l, a, b, r, g, bl);
}

void labD50ToRgb(float* r, float* g, float* b, float l, float a, float bl) {
    chain<labD50ToXyz, xyzToRgb>(r, g, b, l, a, bl);
}

void xyzToLab(float* l, float* a, float* b, float x, float y, float z) { labForward(l, a, b, x, y, z, kD65); }

void labToXyz(float* x, float* y, float* z, float l, float a, float b) { labInverse(x, y, z, l, a, b, kD65); }

void xyzToLabD50(float* l, float* a, float* b, float x, float y, float z) { labForward(l, a, b, x, y, z, kD50); }

void labD50ToXyz(float* x, float* y, float* z, float l, float a, float b) { labInverse(x, y, z, l, a, b, kD50); }

// The white is divided out directly, Y included, so none of its three components may be 0.
void xyzToLabWithWhite(float* l, float* a, float* b, float x, float y, float z, float xn, float yn, float zn) {
    labOfRelative(l, a, b, x / xn, y / yn, z / zn);
}

void labToXyzWithWhite(float* x, float* y, float* z, float l, float a, float b, float xn, float yn, float zn) {
    relativeOfLab(x, y, z, l, a, b);
    *x *= xn;
    *y *= yn;
    *z *= zn;
}

void xyzToLuv(float* l, float* u, float* v, float x, float y, float z) {
    const float d = x + 15.0f * y + 3.0f * z;
    // Black has d = 0, and the guard makes both coordinates 0 there; u and v still end near 0,
    // because they are scaled by a lightness that is near 0.
    const float up = d > 0.0f ? 4.0f * x / d : 0.0f;
    const float vp = d > 0.0f ? 9.0f * y / d : 0.0f;
    const float ll = 116.0f * labForwardCurve().evaluate(y) - 16.0f;
    *l = ll;
    *u = 13.0f * ll * (up - kUnD50);
    *v = 13.0f * ll * (vp - kVnD50);
}

void luvToXyz(float* x, float* y, float* z, float l, float u, float v) {
    const float yy = labInverseCurve().evaluate((l + 16.0f) / 116.0f);
    // At l = 0 the division needs some other scale; with u and v at 0 the coordinates then become
    // those of the white, and yy is near 0, so the result is black.
    const float scale = l != 0.0f ? 13.0f * l : 13.0f;
    const float up = u / scale + kUnD50;
    const float vp = v / scale + kVnD50;
    *x = yy * 9.0f * up / (4.0f * vp);
    *y = yy;
    *z = yy * ((3.0f - 0.75f * up) / vp - 5.0f);
}

// LCH is the D50 Lab in polar form, with the hue in degrees from 0 up to 360.
void xyzToLch(float* l, float* c, float* h, float x, float y, float z) {
    float ll, a, b;
    labForward(&ll, &a, &b, x, y, z, kD50);
    float hh = std::atan2(b, a) * kDegPerRad;
    if (hh < 0.0f) hh += 360.0f;
    *l = ll;
    *c = std::sqrt(a * a + b * b);
    *h = hh;
}

void lchToXyz(float* x, float* y, float* z, float l, float c, float h) {
    // No wrapping is needed: cosine and sine repeat, so -30 and 330 degrees give the same a and b.
    const double rad = h * kRadPerDeg;
    const float a = c * static_cast<float>(std::cos(rad));
    const float b = c * static_cast<float>(std::sin(rad));
    labInverse(x, y, z, l, a, b, kD50);
}

void rgbToLuv(float* l, float* u, float* v, float r, float g, float b) { chain<rgbToXyz, xyzToLuv>(l, u, v, r, g, b); }

void luvToRgb(float* r, float* g, float* b, float l, float u, float v) { chain<luvToXyz, xyzToRgb>(r, g, b, l, u, v); }

void rgbToLch(float* l, float* c, float* h, float r, float g, float b) { chain<rgbToXyz, xyzToLch>(l, c, h, r, g, b); }

void lchToRgb(float* r, float* g, float* b, float l, float c, float h) { chain<lchToXyz, xyzToRgb>(r, g, b, l, c, h); }

void xyzToCat02Lms(float* l, float* m, float* s, float x, float y, float z) { mul(kXyzToCat02, l, m, s, x, y, z); }

void cat02LmsToXyz(float* x, float* y, float* z, float l, float m, float s) { mul(kCat02ToXyz, x, y, z, l, m, s); }

void rgbToCat02Lms(float* l, float* m, float* s, float r, float g, float b) {
    chain<rgbToXyz, xyzToCat02Lms>(l, m, s, r, g, b);
}

void cat02LmsToRgb(float* r, float* g, float* b, float l, float m, float s) {
    chain<cat02LmsToXyz, xyzToRgb>(r, g, b, l, m, s);
}

// The XYZ passes over without adaptation from D65 to D50, so sRGB white does not become equal
// channels: before encoding it is about (0.97, 1.01, 1.32). tolvaRgbToSrgb takes the same route
// back.
void srgbToTolvaRgb(float* r, float* g, float* b, float sr, float sg, float sb) {
    chain<rgbToXyz, xyzToTolvaRgb>(r, g, b, sr, sg, sb);
}

void tolvaRgbToSrgb(float* r, float* g, float* b, float tr, float tg, float tb) {
    chain<tolvaRgbToXyz, xyzToRgb>(r, g, b, tr, tg, tb);
}

void tolvaRgbToXyz(float* x, float* y, float* z, float r, float g, float b) {
    encodedRgbToXyz(kLinearTolvaToXyz, x, y, z, r, g, b);
}

void xyzToTolvaRgb(float* r, float* g, float* b, float x, float y, float z) {
    xyzToEncodedRgb(kXyzToLinearTolva, r, g, b, x, y, z);
}

// TolvaRGB and this Lab share the D50 white, so here greys do stay near a = b = 0.
void tolvaRgbToLab(float* l, float* a, float* b, float r, float g, float bl) {
    chain<tolvaRgbToXyz, xyzToLabD50>(l, a, b, r, g, bl);
}

void labToTolvaRgb(float* r, float* g, float* b, float l, float a, float bl) {
    chain<labD50ToXyz, xyzToTolvaRgb>(r, g, b, l, a, bl);
}

// ---- Conversion by name ----

namespace {

// One row serves both directions: forward leads from the space from to the space to, inverse back
// again. The numbers are the ids of kSpaceNames.
struct ConversionEntry {
    int from, to;
    ColorConversionFunction forward, inverse;
};

// Every id from 2 to 15 has a row from 1, so two known spaces are at most two steps apart. The
// order of rows matters to the two-step search: the rows from 11 stand before the last four from
// 1, so lab to luv passes through XYZ and not through RGB, where negative channels would be
// shifted. Id 12 is the D50 Lab, not the one of rgbToLab.
constexpr std::array<ConversionEntry, 18> kConversions{{
    {1, 2, rgbToYuv, yuvToRgb},
    {1, 3, rgbToYCbCr, yCbCrToRgb},
    {1, 4, rgbToJpegYCbCr, jpegYCbCrToRgb},
    {1, 5, rgbToYPbPr, yPbPrToRgb},
    {1, 6, rgbToYDbDr, yDbDrToRgb},
    {1, 7, rgbToYiq, yiqToRgb},
    {1, 8, rgbToHsv, hsvToRgb},
    {1, 9, rgbToHsl, hslToRgb},
    {1, 10, rgbToHsi, hsiToRgb},
    {1, 11, rgbToXyz, xyzToRgb},
    {11, 12, xyzToLabD50, labD50ToXyz},
    {11, 13, xyzToLuv, luvToXyz},
    {11, 14, xyzToLch, lchToXyz},
    {11, 15, xyzToCat02Lms, cat02LmsToXyz},
    {1, 12, rgbToLabD50, labD50ToRgb},
    {1, 13, rgbToLuv, luvToRgb},
    {1, 14, rgbToLch, lchToRgb},
    {1, 15, rgbToCat02Lms, cat02LmsToRgb},
}};

struct SpaceName {
    const char* name;
    int id;
};

constexpr std::array<SpaceName, 22> kSpaceNames{{
    {"rgb", 1},     {"", 1},     {"yuv", 2},     {"ycbcr", 3},     {"jpegycbcr", 4}, {"ypbpr", 5},
    {"ydbdr", 6},   {"yiq", 7},  {"hsv", 8},     {"hsb", 8},       {"hsl", 9},       {"hls", 9},
    {"hsi", 10},    {"xyz", 11}, {"ciexyz", 11}, {"lab", 12},      {"cielab", 12},   {"luv", 13},
    {"cieluv", 13}, {"lch", 14}, {"cielch", 14}, {"cat02lms", 15},
}};

// Returns true so that findColorConversion can fill the path and report success in one statement.
bool setPath(ColorConversionPath& path, std::int32_t steps, ColorConversionFunction a, ColorConversionFunction b) {
    path.steps = steps;
    path.first = a;
    path.second = b;
    return true;
}

}  // namespace

int colorSpaceId(const std::string& name) {
    // The known names are all shorter than 15 characters, so a name that gets cut here matches
    // none of them.
    std::string key = name.substr(0, 15);
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ciecat02lms") return 15;
    for (const SpaceName& s : kSpaceNames)
        if (key == s.name) return s.id;
    return 0;
}

// Spaces, '-' and '=' are dropped first, so "RGB -> Lab" and "rgb=>lab" read alike, and "lab<-rgb"
// names the same conversion from the other side. A text without an arrow names the target, with
// rgb as the source. When false is returned, path is left as it was.
bool findColorConversion(const std::string& text, ColorConversionPath& path) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '-' && c != '=') cleaned.push_back(c);

    std::string fromName = "rgb";
    std::string toName = cleaned;
    // Only the first arrow splits the text; a second one stays in the right-hand name, which is
    // then unknown.
    const std::size_t sep = cleaned.find_first_of("<>");
    if (sep != std::string::npos) {
        const std::string left = cleaned.substr(0, sep);
        const std::string right = cleaned.substr(sep + 1);
        if (cleaned[sep] == '>') {
            fromName = left, toName = right;
        } else {
            fromName = right, toName = left;
        }
    }
    const int src = colorSpaceId(fromName);
    const int dst = colorSpaceId(toName);
    if (src == 0 || dst == 0) return false;
    if (src == dst) return setPath(path, 0, nullptr, nullptr);

    // A direct row in either direction is looked for before any detour, so two steps are taken
    // only where no single function exists.
    for (const ConversionEntry& e : kConversions) {
        if (e.from == src && e.to == dst) return setPath(path, 1, e.forward, nullptr);
        if (e.from == dst && e.to == src) return setPath(path, 1, e.inverse, nullptr);
    }
    // Two steps through a space that both entries start from.
    for (std::size_t j = 1; j < kConversions.size(); ++j) {
        // The later row of a pair is ej and the earlier one ek, so each pair is tried once, with
        // the source on either of them. For hsv to lab the search stops at the row {1, 12} with
        // the earlier {1, 8}: hsvToRgb, then rgbToLabD50.
        const ConversionEntry& ej = kConversions[j];
        if (src == ej.to) {
            for (std::size_t k = 0; k < j; ++k) {
                const ConversionEntry& ek = kConversions[k];
                if (ek.from == ej.from && ek.to == dst) return setPath(path, 2, ej.inverse, ek.forward);
            }
        } else if (dst == ej.to) {
            for (std::size_t k = 0; k < j; ++k) {
                const ConversionEntry& ek = kConversions[k];
                if (ek.from == ej.from && ek.to == src) return setPath(path, 2, ek.inverse, ej.forward);
            }
        }
    }
    return false;
}

void applyColorConversion(const ColorConversionPath& path, float* o1, float* o2, float* o3, float i1, float i2,
                          float i3) {
    // A path of no steps, as made for equal spaces, copies the colour. Testing the pointers as
    // well keeps a half-filled path from calling through null.
    if (path.steps <= 0 || path.first == nullptr) {
        *o1 = i1, *o2 = i2, *o3 = i3;
        return;
    }
    if (path.steps == 1 || path.second == nullptr) {
        path.first(o1, o2, o3, i1, i2, i3);
        return;
    }
    float t1, t2, t3;
    path.first(&t1, &t2, &t3, i1, i2, i3);
    path.second(o1, o2, o3, t1, t2, t3);
}

}  // namespace vusk
