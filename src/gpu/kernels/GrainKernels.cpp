// "make_grain.cl_source": the noise of the source pixels a tile of a
// processed image shows, one work item per processed pixel ("processB" one
// sample, "processA" the mean of the source pixels it covers).
// "apply_grain.cl_source": the three steps of laying grain over a tile: the
// box mean of the image, the nucleus sum of the grain and the soft-light
// blend through the roughness curve.
// Both compute exactly as the host processors do: no contraction into fused
// multiply-adds, or a truncated coordinate could land on another pixel.
#include <string>

#include "gpu/KernelSources.h"

namespace vusk {

namespace {

const char* const kNoiseFunctions = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

inline uint grainSeedHash(uint seed)
{
    seed = (seed ^ 61u) ^ (seed >> 16);
    seed *= 9u;
    seed ^= seed >> 4;
    seed *= 0x27d4eb2du;
    seed ^= seed >> 15;
    return seed;
}

inline float sin_hash(int a, int b, int width, int height)
{
    const float u = (float)a / (float)width;
    const float w = (float)b / (float)height;
    const float v = sin(u * 12.9898f + w * 78.233f) * 43758.5453f;
    return v - floor(v);
}

inline float getRnd(int x, int y, int width, int height)
{
    const uint w = (uint)width;
    const uint seed = grainSeedHash((uint)y * w + (uint)x);
    if (w == 0u) return sin_hash((int)seed, 0, 1, height);
    return sin_hash((int)(seed / w), (int)(seed % w), width, height);
}
)CLC";

const char* const kMakeGrainKernels = R"CLC(
__kernel void processA(__global float* grainbuff, int tile_x, int tile_y, int tile_w, float oriPixSizeX,
                       float oriPixSizeY, int processedRectX, int processedRectY, int imgWidth, int imgHeight)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    const int px = tile_x + i;
    const int py = tile_y + j;
    const int startX = (int)((float)px * oriPixSizeX + (float)processedRectX);
    const int startY = (int)((float)py * oriPixSizeY + (float)processedRectY);
    // An empty range takes the start's sample.
    const int finishX = max((int)((float)(px + 1) * oriPixSizeX + (float)processedRectX), startX + 1);
    const int finishY = max((int)((float)(py + 1) * oriPixSizeY + (float)processedRectY), startY + 1);
    float sum = 0.0f;
    for (int x = startX; x < finishX; ++x)
        for (int y = startY; y < finishY; ++y)
            sum += getRnd(x, y, imgWidth, imgHeight);
    grainbuff[j * tile_w + i] = sum / (float)((finishX - startX) * (finishY - startY));
}

__kernel void processB(__global float* grainbuff, int tile_x, int tile_y, int tile_w, float oriPixSizeX,
                       float oriPixSizeY, int processedRectX, int processedRectY, int imgWidth, int imgHeight)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    const int x = (int)((float)(tile_x + i) * oriPixSizeX + (float)processedRectX);
    const int y = (int)((float)(tile_y + j) * oriPixSizeY + (float)processedRectY);
    grainbuff[j * tile_w + i] = getRnd(x, y, imgWidth, imgHeight);
}
)CLC";

const char* const kBlendFunctions = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

inline float nonDestructiveContrast(float x, float v)
{
    const float dx = x > 1.0f ? x - 1.0f : (x < 0.0f ? x : 0.0f);
    x -= dx;
    const float n = 1.0f + fabs(v);
    const float p = v > 0.0f ? n : 1.0f / n;
    if (x < 0.5f) return dx + 0.5f * native_powr(2.0f * x, p);
    return dx + 1.0f - 0.5f * native_powr(2.0f - 2.0f * x, p);
}

inline float RDFX_BlendSoftLight1f(float base, float blend)
{
    return ((1.0f - 2.0f * blend) * base + 2.0f * blend) * base;
}

inline float blendGrain(float c, float g, float amount)
{
    return c + (RDFX_BlendSoftLight1f(c, g) - c) * amount;
}
)CLC";

const char* const kApplyGrainKernels = R"CLC(
__kernel void boxBlurRGB(__global const float* imgIn, __global float* imgOut, int half_size, int weight, int bx,
                         int by, int t_bw)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    const int w = get_global_size(0);
    float4 sum = (float4)(0.0f);
    for (int xx = -half_size; xx <= half_size; ++xx)
        for (int yy = -half_size; yy <= half_size; ++yy) {
            __global const float* p = imgIn + 3 * ((j + yy + by) * t_bw + i + xx + bx);
            sum += (float4)(p[0], p[1], p[2], 0.0f);
        }
    sum /= (float)weight;
    __global float* out = imgOut + 3 * (j * w + i);
    out[0] = sum.x;
    out[1] = sum.y;
    out[2] = sum.z;
}

__kernel void gausBlurF(__global const float* grainIn, __global float* grainOut, __global float* gausNucleus,
                        int half_size, int side_size, int bx, int by, int t_bw)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    const int w = get_global_size(0);
    float sum = 0.0f;
    for (int xx = -half_size; xx <= half_size; ++xx)
        for (int yy = -half_size; yy <= half_size; ++yy)
            sum += grainIn[(j + yy + by) * t_bw + i + xx + bx] *
                   gausNucleus[(half_size + yy) * side_size + half_size + xx];
    grainOut[j * w + i] = sum;
}

__kernel void applyGrain(__global const float* grainbuff, __global float* imgOut, float amount,
                         float roughnessAmount)
{
    const int k = get_global_id(0);
    const float g = clamp(nonDestructiveContrast(grainbuff[k], roughnessAmount), 0.0f, 1.0f);
    __global float* p = imgOut + 3 * k;
    p[0] = blendGrain(p[0], g, amount);
    p[1] = blendGrain(p[1], g, amount);
    p[2] = blendGrain(p[2], g, amount);
}
)CLC";

// Built once, before the registrations below; the table keeps the pointers.
const std::string kMakeGrainSource = std::string(kNoiseFunctions) + kMakeGrainKernels;
const std::string kApplyGrainSource = std::string(kBlendFunctions) + kApplyGrainKernels;

[[maybe_unused]] const bool kMakeGrainRegistered =
    registerKernelSource("make_grain.cl_source", kMakeGrainSource.c_str());
[[maybe_unused]] const bool kApplyGrainRegistered =
    registerKernelSource("apply_grain.cl_source", kApplyGrainSource.c_str());

}  // namespace

}  // namespace vusk
