// "make_LUT.cl_source": the vibrance rule baked into a 3-D table, one work
// item per grid colour. "apply_LUT.cl_source": a pixel mapped through such a
// table (tetrahedral look-up of the colour clamped to 0..1, excess added
// back). Table entry (i, j, k) sits at 3 (i + j S + k S²): red fastest.
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

// S is the first global size and serves all three axes, so the range must be a cube with S at
// least 2, or step divides by zero. Greys (x == y) pass unchanged, which also avoids 0 / 0 in t.
// For other colours the spread a grows by s2: (0.2, 0.4, 0.6) with s = 0.5 has a = 0.4, s2 = 1.3,
// sub = 0.16 and becomes (0.1, 0.36, 0.62). Where red is the largest channel, s drops to between a
// quarter and half of aVibrance. The factor gray / gray2 then undoes the change in linear-light
// grey.
const char* const kMakeLUTSource = R"CLC(
inline float linExact(float t)
{
    return t <= 0.0404482362771076f ? t / 12.92f : pow((t + 0.055f) / 1.055f, 2.4f);
}

inline float encExact(float t)
{
    return t <= 0.0031306684425005883f ? 12.92f * t : 1.055f * pow(t, 0.416666666666666667f) - 0.055f;
}

// Above the knee 0.85 both curves continue as the straight line through
// their values at the knee and at 1, as the host's curves do, so that values
// pushed past 1 give the same colours on both paths.
#define KNEE 0.85f
inline float lin(float t)
{
    return t > KNEE ? linExact(KNEE) + (t - KNEE) * (linExact(1.0f) - linExact(KNEE)) / (1.0f - KNEE) : linExact(t);
}

inline float enc(float t)
{
    return t > KNEE ? encExact(KNEE) + (t - KNEE) * (encExact(1.0f) - encExact(KNEE)) / (1.0f - KNEE) : encExact(t);
}

__kernel void vibranceLUT(__global float* LUT, float aVibrance)
{
    const int i = get_global_id(0), j = get_global_id(1), k = get_global_id(2);
    const int S = get_global_size(0);
    const float step = 1.0f / (float)(S - 1);
    float r = i * step, g = j * step, b = k * step;
    const size_t at = 3 * ((size_t)i + (size_t)j * S + (size_t)k * S * S);
    const float x = fmax(fmax(r, g), b), y = fmin(fmin(r, g), b);
    if (x != y) {
        const float gray = 0.2989f * lin(r) + 0.5870f * lin(g) + 0.1140f * lin(b);
        float s = aVibrance;
        if (x == r) {
            const float t = fmin(1.0f, fabs((g - b) / (x - y)));
            s = s * (1.0f + t) * 0.25f;
        }
        const float a = x - y;
        const float s1 = s * (2.0f - a), s2 = 1.0f + s * (1.0f - a), sub = y * s1;
        float r1 = lin(r * s2 - sub), g1 = lin(g * s2 - sub), b1 = lin(b * s2 - sub);
        const float gray2 = 0.2989f * r1 + 0.5870f * g1 + 0.1140f * b1;
        if (gray2 != 0.0f) {
            const float f = gray / gray2;
            r1 *= f; g1 *= f; b1 *= f;
            const float m = fmax(fmax(r1, g1), b1);
            if (enc(m) > 1.0f) {
                const float z = (lin(1.0f) - gray2) / (m - gray2);
                r1 = (r1 - gray2) * z + gray2;
                g1 = (g1 - gray2) * z + gray2;
                b1 = (b1 - gray2) * z + gray2;
            }
        }
        r = clamp(enc(r1), 0.0f, 1.0f);
        g = clamp(enc(g1), 0.0f, 1.0f);
        b = clamp(enc(b1), 0.0f, 1.0f);
    }
    LUT[at] = r;
    LUT[at + 1] = g;
    LUT[at + 2] = b;
}
)CLC";

// The order of the fractions dx, dy, dz picks one of six tetrahedra of the grid cell, so four
// entries are read instead of eight, with weights that sum to 1. Fractions (0.5, 0.2, 0.9) take
// the second branch: 0.1 of vp, 0.4 of (p.x, p.y, q.z), 0.3 of (q.x, p.y, q.z) and 0.2 of vq. A
// channel at 1 gives p = side - 1 and fraction 0, and the min keeps q inside the table. An input
// of 1.3 is looked up as 1, and h adds the 0.3 back. The side passed must be the S the table was
// built with.
const char* const kApplyLUTSource = R"CLC(
inline float3 entry(__global const float* LUT, int side, int i, int j, int k)
{
    const size_t at = 3 * ((size_t)i + (size_t)j * side + (size_t)k * side * side);
    return (float3)(LUT[at], LUT[at + 1], LUT[at + 2]);
}

__kernel void apply3D(const __global float* input, __global float* output, __global float* LUT, int side)
{
    const size_t at = get_global_id(0) * 3;
    const float3 in = (float3)(input[at], input[at + 1], input[at + 2]);
    const float3 c = clamp(in, 0.0f, 1.0f);
    const float3 h = in - c;
    const float3 f = c * (float)(side - 1);
    const int3 p = convert_int3(f);
    const float3 d = f - convert_float3(p);
    const int3 q = min(p + 1, side - 1);
    const float dx = d.x, dy = d.y, dz = d.z;
    const float3 vp = entry(LUT, side, p.x, p.y, p.z), vq = entry(LUT, side, q.x, q.y, q.z);
    float3 v;
    if (dy >= dz && dz >= dx)
        v = (1 - dy) * vp + (dy - dz) * entry(LUT, side, p.x, q.y, p.z) + (dz - dx) * entry(LUT, side, p.x, q.y, q.z) + dx * vq;
    else if (dz > dx && dx > dy)
        v = (1 - dz) * vp + (dz - dx) * entry(LUT, side, p.x, p.y, q.z) + (dx - dy) * entry(LUT, side, q.x, p.y, q.z) + dy * vq;
    else if (dz > dy && dy >= dx)
        v = (1 - dz) * vp + (dz - dy) * entry(LUT, side, p.x, p.y, q.z) + (dy - dx) * entry(LUT, side, p.x, q.y, q.z) + dx * vq;
    else if (dx >= dy && dy > dz)
        v = (1 - dx) * vp + (dx - dy) * entry(LUT, side, q.x, p.y, p.z) + (dy - dz) * entry(LUT, side, q.x, q.y, p.z) + dz * vq;
    else if (dy > dx && dx >= dz)
        v = (1 - dy) * vp + (dy - dx) * entry(LUT, side, p.x, q.y, p.z) + (dx - dz) * entry(LUT, side, q.x, q.y, p.z) + dz * vq;
    else
        v = (1 - dx) * vp + (dx - dz) * entry(LUT, side, q.x, p.y, p.z) + (dz - dy) * entry(LUT, side, q.x, p.y, q.z) + dy * vq;
    v += h;
    output[at] = v.x;
    output[at + 1] = v.y;
    output[at + 2] = v.z;
}
)CLC";

// The bool exists for its initialiser, which registers the text during static initialisation; the
// kernel to ask for inside it is vibranceLUT.
[[maybe_unused]] const bool kMakeRegistered = registerKernelSource("make_LUT.cl_source", kMakeLUTSource);
// A separate program whose kernel is apply3D. It shares only the entry layout with the table
// maker, so a change to either index formula must be made in both.
[[maybe_unused]] const bool kApplyRegistered = registerKernelSource("apply_LUT.cl_source", kApplyLUTSource);

}  // namespace

}  // namespace vusk
