// "LUT_mapping.cl_source": a table file's own table applied to every pixel
// after the saturation and contrast change of the colour looked up. The
// colour goes to sRGB, through the table and back as on the cores: the same
// matrices, the sRGB curves with the same clamps, the same tetrahedra in the
// same order of tests for a 3-D table (n x n x n entries of red, green, blue
// floats, red slowest) and the same reading between neighbours for a 1-D one,
// so the device gives the colours of the cores.
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

// Comparisons are written so that NaN fails them: clampUnit turns it into 0 and cellOf into cell
// 0, which keeps every index inside the table. At the top of the grid both indices are n - 1, so
// no entry past the end is read. The tetrahedron weights add up to 1: fractions 0.5, 0.25 and
// 0.125 for red, green and blue pass the fourth test and give 0.5, 0.25, 0.125 and 0.125. In
// fixedPower, x = 0.25 has exponent -2, hence octave 13 and factor f[21], with m = 1 and t = -1.
const char* const kLUTMappingSource = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

inline float clampUnit(float c) { return c > 0.0f ? (c > 1.0f ? 1.0f : c) : 0.0f; }

// The lower grid index of a channel, its fraction, and the upper index; held
// inside the grid as on the cores.
inline int cellOf(float c, int n, float* f, int* hi)
{
    const float t = c * (float)(n - 1);
    if (!(t > 0.0f)) {
        *f = 0.0f;
        *hi = n > 1 ? 1 : 0;
        return 0;
    }
    if (!(t < (float)(n - 1))) {
        *f = 0.0f;
        *hi = n - 1;
        return n - 1;
    }
    const int i = (int)t;
    *f = t - (float)i;
    *hi = i + 1;
    return i;
}

inline float3 entry(__global const float* table, int n, int i, int j, int k)
{
    const size_t at = 3 * (((size_t)i * n + j) * n + k);
    return (float3)(table[at], table[at + 1], table[at + 2]);
}

inline float3 mix4(float w0, float3 c0, float w1, float3 c1, float w2, float3 c2, float w3, float3 c3)
{
    return w0 * c0 + w1 * c1 + w2 * c2 + w3 * c3;
}

// x^p on the cores' polynomial: the exponent of x picks 2^(e p) from sixteen
// octaves, the lowest 2^-15, its mantissa m goes through the polynomial in
// t = 2m - 3 (eight coefficients, lowest power first). Library powers cost
// many times more here.
inline float fixedPower(__global const float* f, float x)
{
    const uint bits = as_uint(x);
    const int octave = clamp((int)(bits >> 23) - 127 + 15, 0, 15);
    const float m = as_float((bits & 0x7fffffu) | 0x3f800000u);
    const float t = 2.0f * m - 3.0f;
    float p = f[7];
    for (int i = 6; i >= 0; --i) p = p * t + f[i];
    return p * f[8 + octave];
}

// The sRGB curves, clamped in and out; white stays exactly white.
inline float decodeSrgb(__global const float* power, float x)
{
    x = clampUnit(x);
    if (!(x > 0.04045f)) return x * (1.0f / 12.92f);
    if (x == 1.0f) return 1.0f;
    return fmin(fixedPower(power, x * (1.0f / 1.055f) + 0.055f / 1.055f), 1.0f);
}

inline float encodeSrgb(__global const float* power, float y)
{
    y = clampUnit(y);
    if (!(y > 0.0031308f)) return 12.92f * y;
    if (y == 1.0f) return 1.0f;
    const float p = fixedPower(power, y);
    return fmin(p + 0.055f * (p - 1.0f), 1.0f);
}

// Decode, the nine entries of m (rows first), encode; the two powers follow
// each other in the buffer, 24 floats each.
inline float3 throughLinear(__global const float* m, __global const float* decode, float3 c)
{
    __global const float* encode = decode + 24;
    const float r = decodeSrgb(decode, c.x), g = decodeSrgb(decode, c.y), b = decodeSrgb(decode, c.z);
    return (float3)(encodeSrgb(encode, m[0] * r + m[1] * g + m[2] * b), encodeSrgb(encode, m[3] * r + m[4] * g + m[5] * b),
                    encodeSrgb(encode, m[6] * r + m[7] * g + m[8] * b));
}

// One channel through its column of n entries, linearly between neighbours.
inline float column(__global const float* entries, int n, int c, float x)
{
    const float t = clampUnit(x) * (float)(n - 1);
    const int k = min((int)t, n - 1);
    const float f = t - (float)k;
    const float lo = entries[3 * k + c];
    const float hi = entries[3 * min(k + 1, n - 1) + c];
    return lo + (hi - lo) * f;
}

inline float3 tetrahedral(__global const float* table, int n, float3 c)
{
    float dr, dg, db;
    int rh, gh, bh;
    const int rl = cellOf(c.x, n, &dr, &rh), gl = cellOf(c.y, n, &dg, &gh), bl = cellOf(c.z, n, &db, &bh);
    const float3 c000 = entry(table, n, rl, gl, bl);
    const float3 c111 = entry(table, n, rh, gh, bh);
    if (dg < db && db > dr && dr > dg)
        return mix4(1.0f - db, c000, db - dr, entry(table, n, rl, gl, bh), dr - dg, entry(table, n, rh, gl, bh), dg,
                    c111);
    if (dg >= db && db >= dr)
        return mix4(1.0f - dg, c000, dg - db, entry(table, n, rl, gh, bl), db - dr, entry(table, n, rl, gh, bh), dr,
                    c111);
    if (db > dg && dg >= dr)
        return mix4(1.0f - db, c000, db - dg, entry(table, n, rl, gl, bh), dg - dr, entry(table, n, rl, gh, bh), dr,
                    c111);
    if (dr >= dg && dg > db)
        return mix4(1.0f - dr, c000, dr - dg, entry(table, n, rh, gl, bl), dg - db, entry(table, n, rh, gh, bl), db,
                    c111);
    if (dg > dr && dr >= db)
        return mix4(1.0f - dg, c000, dg - dr, entry(table, n, rl, gh, bl), dr - db, entry(table, n, rh, gh, bl), db,
                    c111);
    return mix4(1.0f - dr, c000, dr - db, entry(table, n, rh, gl, bl), db - dg, entry(table, n, rh, gl, bh), dg, c111);
}

inline float adjust(float v, float l, float saturation, float contrast)
{
    const float s = clampUnit((v - l) * saturation + l);
    return clampUnit((s - 0.5f) * contrast + 0.5f);
}

// The header of the table buffer: the working-to-sRGB matrix, its inverse,
// the domain minimum and span, then the sRGB decoding and encoding powers
// (coefficients and octaves); the entries follow.
#define POWERS 24
#define HEADER 72

// Values outside 0..1 keep their excess on top of the mixed colour.
__kernel void applyLUT(__global const float* input, __global float* output, __global const float* table, int N,
                       int threeD, float amount, float saturation, float contrast)
{
    const size_t i = get_global_id(0) * 3;
    const float3 p = (float3)(input[i], input[i + 1], input[i + 2]);
    const float3 c = (float3)(clampUnit(p.x), clampUnit(p.y), clampUnit(p.z));
    float l = c.y * 0.587f + c.x * 0.2989f;
    l += c.z * 0.114f;
    const float3 q = (float3)(adjust(c.x, l, saturation, contrast), adjust(c.y, l, saturation, contrast),
                              adjust(c.z, l, saturation, contrast));
    const float3 srgb = throughLinear(table, table + POWERS, q);
    __global const float* entries = table + HEADER;
    __global const float* lo = table + 18;
    __global const float* span = table + 21;
    float3 v;
    if (threeD) {
        v = tetrahedral(entries, N, srgb);
    } else {
        v = (float3)(column(entries, N, 0, srgb.x), column(entries, N, 1, srgb.y), column(entries, N, 2, srgb.z));
    }
    v = (float3)((v.x - lo[0]) / span[0], (v.y - lo[1]) / span[1], (v.z - lo[2]) / span[2]);
    const float3 m = throughLinear(table + 9, table + POWERS, v);
    const float3 r = (m - c) * amount + c + (p - c);
    output[i] = r.x;
    output[i + 1] = r.y;
    output[i + 2] = r.z;
}
)CLC";

[[maybe_unused]] const bool kRegistered = registerKernelSource("LUT_mapping.cl_source", kLUTMappingSource);

}  // namespace

}  // namespace vusk
