// Per-pixel conversions of one colour triple between RGB and the colour
// spaces that effects work in.
//
// Every conversion takes three output pointers followed by three inputs and
// writes all three outputs. RGB without qualification is sRGB-encoded. Nothing
// clamps: values outside 0..1 go through the same formulas and, where a curve
// is used, along its straight extension above the knee. Encoding and decoding
// go through the sampled curves of color/BuiltinCurves.h, so above 0.85 they
// follow the line through f(0.85) and f(1), not the exact function.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace vusk {

// The exact functions behind the four colour curves. These thresholds belong
// to the curves; the direct image transforms keep their own pair.
float srgbEncodeFunction(float x);  // linear -> sRGB-encoded
float srgbDecodeFunction(float x);  // sRGB-encoded -> linear
float labForwardFunction(float x);  // CIELAB f()
float labInverseFunction(float x);  // inverse of CIELAB f()

// sRGB encoding and decoding of one value through the curves.
float linearToSrgb(float x);
float srgbToLinear(float x);

// Luma and chroma spaces.
void rgbToYuv(float* y, float* u, float* v, float r, float g, float b);
void yuvToRgb(float* r, float* g, float* b, float y, float u, float v);
// Studio range on the 0..255 scale (Y 16..235, chroma centred on 128).
void rgbToYCbCr(float* y, float* cb, float* cr, float r, float g, float b);
void yCbCrToRgb(float* r, float* g, float* b, float y, float cb, float cr);
// Full range, chroma centred on 0.5.
void rgbToJpegYCbCr(float* y, float* cb, float* cr, float r, float g, float b);
void jpegYCbCrToRgb(float* r, float* g, float* b, float y, float cb, float cr);
void rgbToYPbPr(float* y, float* pb, float* pr, float r, float g, float b);
void yPbPrToRgb(float* r, float* g, float* b, float y, float pb, float pr);
void rgbToYDbDr(float* y, float* db, float* dr, float r, float g, float b);
void yDbDrToRgb(float* r, float* g, float* b, float y, float db, float dr);
void rgbToYiq(float* y, float* i, float* q, float r, float g, float b);
void yiqToRgb(float* r, float* g, float* b, float y, float i, float q);

// Hue spaces; hues in degrees, 0 to below 360. The inverses wrap any hue.
void rgbToHsv(float* h, float* s, float* v, float r, float g, float b);
void hsvToRgb(float* r, float* g, float* b, float h, float s, float v);
void rgbToHsvSaturation(float* s, float r, float g, float b);
inline void rgbToHsl(float* h, float* s, float* l, float r, float g, float b);
inline void hslToRgb(float* r, float* g, float* b, float h, float s, float l);
void rgbToHslSaturationLightness(float* s, float* l, float r, float g, float b);
void rgbToHsi(float* h, float* s, float* i, float r, float g, float b);
// HSL with every component in the unit range (hue 0 to below 1: red 0, green
// 1/3, blue 2/3), the form the saturation adjustments work in. Unlike the
// conversions above, the inputs come first and the outputs after them.
void rgbToHslNormalized(float r, float g, float b, float* h, float* s, float* l);
// The inverse; a hue outside 0..1 is wrapped by one turn.
void hslNormalizedToRgb(float h, float s, float l, float* r, float* g, float* b);

void hsiToRgb(float* r, float* g, float* b, float h, float s, float i);

// CIE XYZ relative to D65 for sRGB.
void rgbToXyz(float* x, float* y, float* z, float r, float g, float b);
void xyzToRgb(float* r, float* g, float* b, float x, float y, float z);

// CIELAB. The sRGB side always goes through XYZ relative to D65; the D50
// variants only change the white they divide by (no chromatic adaptation).
void rgbToLab(float* l, float* a, float* b, float r, float g, float bl);
void labToRgb(float* r, float* g, float* b, float l, float a, float bl);
void rgbToLabD50(float* l, float* a, float* b, float r, float g, float bl);
void labD50ToRgb(float* r, float* g, float* b, float l, float a, float bl);
void xyzToLab(float* l, float* a, float* b, float x, float y, float z);
void labToXyz(float* x, float* y, float* z, float l, float a, float b);
void xyzToLabD50(float* l, float* a, float* b, float x, float y, float z);
void labD50ToXyz(float* x, float* y, float* z, float l, float a, float b);
void xyzToLabWithWhite(float* l, float* a, float* b, float x, float y, float z, float xn, float yn, float zn);
void labToXyzWithWhite(float* x, float* y, float* z, float l, float a, float b, float xn, float yn, float zn);

// CIELUV and CIE LCh(ab), both relative to D50.
void xyzToLuv(float* l, float* u, float* v, float x, float y, float z);
void luvToXyz(float* x, float* y, float* z, float l, float u, float v);
void xyzToLch(float* l, float* c, float* h, float x, float y, float z);
void lchToXyz(float* x, float* y, float* z, float l, float c, float h);
void rgbToLuv(float* l, float* u, float* v, float r, float g, float b);
void luvToRgb(float* r, float* g, float* b, float l, float u, float v);
void rgbToLch(float* l, float* c, float* h, float r, float g, float b);
void lchToRgb(float* r, float* g, float* b, float l, float c, float h);

// CAT02 cone space.
void xyzToCat02Lms(float* l, float* m, float* s, float x, float y, float z);
void cat02LmsToXyz(float* x, float* y, float* z, float l, float m, float s);
void rgbToCat02Lms(float* l, float* m, float* s, float r, float g, float b);
void cat02LmsToRgb(float* r, float* g, float* b, float l, float m, float s);

// TolvaRGB, the working space: ProPhoto primaries with the sRGB tone curve,
// XYZ relative to D50.
void srgbToTolvaRgb(float* r, float* g, float* b, float sr, float sg, float sb);
void tolvaRgbToSrgb(float* r, float* g, float* b, float tr, float tg, float tb);
void tolvaRgbToXyz(float* x, float* y, float* z, float r, float g, float b);
void xyzToTolvaRgb(float* r, float* g, float* b, float x, float y, float z);
void tolvaRgbToLab(float* l, float* a, float* b, float r, float g, float bl);
void labToTolvaRgb(float* r, float* g, float* b, float l, float a, float bl);

// Conversion chosen by name.

using ColorConversionFunction = void (*)(float*, float*, float*, float, float, float);

// Up to two conversions run one after the other; zero steps copy.
struct ColorConversionPath {
    std::int32_t steps = 0;
    ColorConversionFunction first = nullptr;
    ColorConversionFunction second = nullptr;
};

// 1 "rgb" (or empty), 2 "yuv", 3 "ycbcr", 4 "jpegycbcr", 5 "ypbpr", 6 "ydbdr",
// 7 "yiq", 8 "hsv"/"hsb", 9 "hsl"/"hls", 10 "hsi", 11 "xyz"/"ciexyz",
// 12 "lab"/"cielab", 13 "luv"/"cieluv", 14 "lch"/"cielch",
// 15 "cat02lms"/"ciecat02lms"; 0 for any other name. Case-insensitive; only
// the first 15 characters count.
int colorSpaceId(const std::string& name);

// "from>to" or "to<from"; blanks, '-' and '=' are ignored, and a text without
// '<' or '>' names the target with RGB as the source. Returns false when
// either name is unknown or no path of at most two steps joins them.
bool findColorConversion(const std::string& text, ColorConversionPath& path);

void applyColorConversion(const ColorConversionPath& path, float* o1, float* o2, float* o3, float i1, float i2,
                          float i3);

// ---- inline: the hue conversions that run once a pixel in the tone passes

namespace color_detail {

// Hue in degrees of the sector whose channel holds the maximum, tested R, G, B
// with exact equality; d = max - min > 0.
inline float hueOf(float r, float g, float b, float mx, float d) {
    float h;
    if (mx == r) {
        h = (g - b) / d;
        if (g < b) h += 6.0f;
    } else if (mx != g) {
        h = (r - g) / d + 4.0f;
    } else {
        h = (b - r) / d + 2.0f;
    }
    return 60.0f * h;
}

inline float wrapHue(float h) { return h - 360.0f * std::floor(h / 360.0f); }

// The six hue sectors shared by HSV and HSL.
inline void sectorsToRgb(float* r, float* g, float* b, float h, float c, float m) {
    const float k = wrapHue(h) * 0.016666668f;
    const float f = k - 2.0f * std::floor(k / 2.0f);
    const float x = c * (1.0f - std::fabs(f - 1.0f));
    switch (static_cast<int>(k)) {
        case 0: *r = c + m, *g = x + m, *b = m; break;
        case 1: *r = x + m, *g = c + m, *b = m; break;
        case 2: *r = m, *g = c + m, *b = x + m; break;
        case 3: *r = m, *g = x + m, *b = c + m; break;
        case 4: *r = x + m, *g = m, *b = c + m; break;
        case 5: *r = c + m, *g = m, *b = x + m; break;
        // A hue that the arithmetic rounds up to 360 lands here.
        default: *r = 0.0f, *g = 0.0f, *b = 0.0f; break;
    }
}

}  // namespace color_detail

inline void rgbToHsl(float* h, float* s, float* l, float r, float g, float b) {
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float ll = (mx + mn) * 0.5f;
    const float d = mx - mn;
    if (!(d > 0.0f)) {
        *h = 0.0f, *s = 0.0f, *l = ll;
        return;
    }
    *h = color_detail::hueOf(r, g, b, mx, d);
    *s = (1.0f / (ll > 0.5f ? 2.0f - 2.0f * ll : 2.0f * ll)) * d;
    *l = ll;
}

inline void hslToRgb(float* r, float* g, float* b, float h, float s, float l) {
    const float c = (l > 0.5f ? 2.0f - 2.0f * l : 2.0f * l) * s;
    color_detail::sectorsToRgb(r, g, b, h, c, l - c * 0.5f);
}

}  // namespace vusk
