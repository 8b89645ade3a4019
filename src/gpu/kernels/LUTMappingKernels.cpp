// "LUT_mapping.cl_source": a LUT file's table turned into a table over
// TolvaRGB (from a 3-D or a 1-D source image), and that table applied to
// every pixel after the saturation and contrast change of the colour looked
// up. Images are read with normalised coordinates at (c (N - 1) + 0.5) / N,
// the centre of the texel that belongs to colour c, with linear filtering.
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

const char* const kLUTMappingSource = R"CLC(
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

__constant sampler_t lutSampler = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;

inline float lin(float t) { return t <= 0.0404482362771076f ? t / 12.92f : pow((t + 0.055f) / 1.055f, 2.4f); }

inline float enc(float t)
{
    return t <= 0.0031306684425005883f ? 12.92f * t : 1.055f * pow(t, 0.416666666666666667f) - 0.055f;
}

inline float3 linAll(float3 c) { return (float3)(lin(c.x), lin(c.y), lin(c.z)); }

// A negative channel shifts the colour up by it, then the curve encodes.
inline float3 encShifted(float3 c)
{
    const float m = fmin(fmin(c.x, c.y), c.z);
    if (m < 0.0f) c -= m;
    return (float3)(enc(c.x), enc(c.y), enc(c.z));
}

inline float3 encClamped(float3 c)
{
    c = clamp(c, 0.0f, 1.0f);
    return (float3)(enc(c.x), enc(c.y), enc(c.z));
}

inline float3 srgbToXyz(float3 c)
{
    c = linAll(c);
    return (float3)(0.43607f * c.x + 0.38515f * c.y + 0.14307f * c.z, 0.22249f * c.x + 0.71687f * c.y + 0.06061f * c.z,
                    0.01392f * c.x + 0.09708f * c.y + 0.71410f * c.z);
}

inline float3 tolvaToXyz(float3 c)
{
    c = linAll(c);
    return (float3)(0.79752f * c.x + 0.13525f * c.y + 0.03143f * c.z, 0.28799f * c.x + 0.71188f * c.y + 0.00120f * c.z,
                    0.00002f * c.x - 0.00003f * c.y + 0.82494f * c.z);
}

// Colours outside the sRGB gamut are clamped to it channel by channel, as
// the host's colour transform does, so both paths read the same texels.
inline float3 xyzToSrgb(float3 c)
{
    return encClamped((float3)(3.1340956588392700f * c.x - 1.61740040574531f * c.y - 0.4906377640637320f * c.z,
                               -0.9787926865366860f * c.x + 1.91629490006743f * c.y + 0.0334536280208891f * c.z,
                               0.0719711279063701f * c.x - 0.22898710999940f * c.y + 1.4053801981060100f * c.z));
}

inline float3 xyzToTolva(float3 c)
{
    return encShifted((float3)(1.3462508850f * c.x - 0.255776198f * c.y - 0.050919744f * c.z,
                               -0.5446237140f * c.x + 1.508204914f * c.y + 0.018556110f * c.z,
                               -0.0000524450f * c.x + 0.000061049f * c.y + 1.212211282f * c.z));
}

inline float3 texelCentre(float3 c, int n) { return (c * (float)(n - 1) + 0.5f) / (float)n; }

inline float3 fromDomain(float3 v, float4 domainMax, float4 domainMin)
{
    return (v - domainMin.xyz) / (domainMax.xyz - domainMin.xyz);
}

// A table colour that leaves its domain is clamped to it before the way
// back, channel by channel, as the host's colour transform clamps its input:
// extending the curve past 1 would make colours the cores never give.
inline void storeTolva(write_only image3d_t tolva_LUT, int N, float3 v, float4 domainMax, float4 domainMin)
{
    const float3 t = xyzToTolva(srgbToXyz(clamp(v, 0.0f, 1.0f)));
    const float3 stored = domainMin.xyz + t * (domainMax.xyz - domainMin.xyz);
    write_imagef(tolva_LUT, (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0),
                 (float4)(stored, 0.0f));
}

inline float3 gridColour(int N)
{
    return (float3)(get_global_id(0), get_global_id(1), get_global_id(2)) / (float)(N - 1);
}

__kernel void makeTolvaLUT(read_only image3d_t sRGB_LUT, write_only image3d_t tolva_LUT, int N, float4 domainMax,
                           float4 domainMin)
{
    const float3 s = clamp(xyzToSrgb(tolvaToXyz(gridColour(N))), 0.0f, 1.0f);
    const float3 v = fromDomain(read_imagef(sRGB_LUT, lutSampler, (float4)(texelCentre(s, N), 0.0f)).xyz,
                                domainMax, domainMin);
    storeTolva(tolva_LUT, N, v, domainMax, domainMin);
}

// The 1-D source has sourceN entries; the destination grid has N points.
__kernel void makeTolvaLUTfrom1D(read_only image1d_t sRGB_LUT, write_only image3d_t tolva_LUT, int N,
                                 float4 domainMax, float4 domainMin, int sourceN)
{
    const float3 s = clamp(xyzToSrgb(tolvaToXyz(gridColour(N))), 0.0f, 1.0f);
    const float3 at = texelCentre(s, sourceN);
    const float3 v = fromDomain((float3)(read_imagef(sRGB_LUT, lutSampler, at.x).x,
                                         read_imagef(sRGB_LUT, lutSampler, at.y).y,
                                         read_imagef(sRGB_LUT, lutSampler, at.z).z),
                                domainMax, domainMin);
    storeTolva(tolva_LUT, N, v, domainMax, domainMin);
}

__kernel void applyLUT(__global float* input, __global float* output, read_only image3d_t LUT, float4 domainMax,
                       float4 domainMin, int N, float amount, float saturation, float contrast)
{
    const size_t i = get_global_id(0) * 3;
    const float3 p = (float3)(input[i], input[i + 1], input[i + 2]);
    const float3 o = clamp(p, 0.0f, 1.0f);
    const float3 e = p - o;
    const float gray = 0.2989f * o.x + 0.5870f * o.y + 0.1140f * o.z;
    float3 q = clamp(gray + (o - gray) * saturation, 0.0f, 1.0f);
    q = clamp(0.5f + (q - 0.5f) * contrast, 0.0f, 1.0f);
    const float3 v = fromDomain(read_imagef(LUT, lutSampler, (float4)(texelCentre(q, N), 0.0f)).xyz, domainMax,
                                domainMin);
    const float3 r = o + (v - o) * amount + e;
    output[i] = r.x;
    output[i + 1] = r.y;
    output[i + 2] = r.z;
}
)CLC";

[[maybe_unused]] const bool kRegistered = registerKernelSource("LUT_mapping.cl_source", kLUTMappingSource);

}  // namespace

}  // namespace vusk
