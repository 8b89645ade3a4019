// "LUT_mapping.cl_source": a table over TolvaRGB applied to every pixel after
// the saturation and contrast change of the colour looked up. The table is
// the one the cores use (n x n x n entries of red, green, blue floats, red
// slowest), read between its points by the same tetrahedra in the same order
// of tests, so the device gives the colours of the cores.
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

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

// Values outside 0..1 keep their excess on top of the mixed colour.
__kernel void applyLUT(__global const float* input, __global float* output, __global const float* table, int N,
                       float amount, float saturation, float contrast)
{
    const size_t i = get_global_id(0) * 3;
    const float3 p = (float3)(input[i], input[i + 1], input[i + 2]);
    const float3 c = (float3)(clampUnit(p.x), clampUnit(p.y), clampUnit(p.z));
    float l = c.y * 0.587f + c.x * 0.2989f;
    l += c.z * 0.114f;
    const float3 q = (float3)(adjust(c.x, l, saturation, contrast), adjust(c.y, l, saturation, contrast),
                              adjust(c.z, l, saturation, contrast));
    const float3 m = tetrahedral(table, N, q);
    const float3 r = (m - c) * amount + c + (p - c);
    output[i] = r.x;
    output[i + 1] = r.y;
    output[i + 2] = r.z;
}
)CLC";

[[maybe_unused]] const bool kRegistered = registerKernelSource("LUT_mapping.cl_source", kLUTMappingSource);

}  // namespace

}  // namespace vusk
