// "make_grain.cl_source": the noise of the source pixels a tile of a
// processed image shows, one work item per processed pixel ("processB" one
// sample, "processA" the mean of the source pixels it covers).
// "apply_grain.cl_source": the three steps of laying grain over a tile: the
// box mean of the image, the nucleus sum of the grain and the soft-light
// blend through the roughness curve.
// "grain_fliter.cl_source": whole-image variants of the same steps (noise
// summed into a smaller plane with atomics or sampled into it, box means
// clipped to the image, the blend); the simple blur runs replicatedBoxLineRGB
// along rows, then along columns.
// All compute exactly as the host does: no contraction into fused
// multiply-adds, or a truncated coordinate could land on another pixel.
#include <string>

#include "gpu/KernelSources.h"

namespace vusk {

namespace {

// The hash multiplies a sine by 43758.5: one unit in the last place of the
// sine moves the fraction by 2.6e-3. Where the device has doubles, the
// quotients and the sine go through double and are rounded once to float,
// which gives the float the host computes whatever the accuracy of the
// device's own float division and sine.
const char* const kNoiseFunctions = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
inline float grainQuotient(float a, float b) { return (float)((double)a / (double)b); }
inline float grainSine(float x) { return (float)sin((double)x); }
#else
inline float grainQuotient(float a, float b) { return a / b; }
inline float grainSine(float x) { return sin(x); }
#endif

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
    const float u = grainQuotient((float)a, (float)width);
    const float w = grainQuotient((float)b, (float)height);
    const float v = grainSine(u * 12.9898f + w * 78.233f) * 43758.5453f;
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

// Noise depends only on the source pixel and the image size, so neighbouring tiles agree wherever
// they are cut. processA takes the end of one range with the formula that starts the next, so
// ranges meet without gap or overlap: with oriPixSizeX 2.5 and processedRectX 0, pixel 0 covers
// columns 0..1 and pixel 1 covers 2..4. Below one source pixel per step a range can be empty, as
// 0..0 at step 0.5; raising its end to startX + 1 keeps the divisor above zero. The parameters
// must stay in the order in which generate adds them.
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
    grainbuff[j * tile_w + i] = grainQuotient(sum, (float)((finishX - startX) * (finishY - startY)));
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

// The three channels of a pixel blended with a grain value bent by the
// roughness curve and clamped to 0..1; in may equal out.
inline void blendGrainRGB(__global const float* in, __global float* out, float grain, float amount, float roughness)
{
    const float g = clamp(nonDestructiveContrast(grain, roughness), 0.0f, 1.0f);
    const float r = blendGrain(in[0], g, amount), gr = blendGrain(in[1], g, amount), b = blendGrain(in[2], g, amount);
    out[0] = r;
    out[1] = gr;
    out[2] = b;
}
)CLC";

// The blurs read planes as wide as the outer tile (t_bw) and write planes packed at the global
// size. With bx = by = 8, t_bw 272 and half_size 2, the first sample of pixel (0, 0) is pixel 6 *
// 272 + 6 = 1638 of the input. Nothing is clamped, so the caller's margin must cover half_size.
// boxBlurRGB divides by the weight it is given, which has to be (2 * half_size + 1)^2 for a mean.
// gausBlurF does not divide, so the total of the nucleus weights sets the level of the grain.
// applyGrain overwrites the blurred image in place.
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
    blendGrainRGB(imgOut + 3 * k, imgOut + 3 * k, grainbuff[k], amount, roughnessAmount);
}
)CLC";

// Kernels that run over a whole image rather than a tile. The noise summed
// by "makeGrainBuffA" is fixed point, 1024 steps per unit, so that integer
// atomics can add it.
const char* const kGrainFilterKernels = R"CLC(
#define GRAIN_FIXED_ONE 1024.0f

__kernel void normalizeGrainBuff(__global float* grainbuff, __global int* grainbuffNum)
{
    const int k = get_global_id(0);
    const int count = grainbuffNum[k];
    const uint total = as_uint(grainbuff[k]);
    // A cell no pixel fell into has no noise: neutral grain.
    grainbuff[k] = count > 0 ? grainQuotient((float)total, GRAIN_FIXED_ONE * (float)count) : 0.5f;
}

__kernel void zeroingBuff(__global int* buff)
{
    buff[get_global_id(0)] = 0;
}

__kernel void makeGrainBuffA(__global uint* grainbuff, __global int* grainbuffNum, int width, float widthReciprocal,
                             float heightReciprocal, int processedRectX, int processedRectY, int imgWidth,
                             int imgHeight)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    // The last column takes what rounding would push past the plane.
    const int cx = min((int)((float)i * widthReciprocal), width - 1);
    const int cy = (int)((float)j * heightReciprocal);
    const int cell = cy * width + cx;
    const float v = getRnd(processedRectX + i, processedRectY + j, imgWidth, imgHeight);
    atomic_add(&grainbuff[cell], convert_uint_rte(v * GRAIN_FIXED_ONE));
    atomic_inc(&grainbuffNum[cell]);
}

__kernel void makeGrainBuffB(__global float* grainbuff, int width, float widthReciprocal, float heightReciprocal,
                             int processedRectX, int processedRectY, int imgWidth, int imgHeight)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    if (i >= width) return;
    const int x = (int)((float)i * widthReciprocal + (float)processedRectX);
    const int y = (int)((float)j * heightReciprocal + (float)processedRectY);
    grainbuff[j * width + i] = getRnd(x, y, imgWidth, imgHeight);
}

// The mean of the kernelSize x kernelSize window around each pixel of a
// plane of `channels` (1 or 3) floats per pixel, clipped to the image:
// pixels near a border average fewer neighbours and nothing outside the
// image is read.
inline void clippedBoxMean(__global const float* imgIn, __global float* imgOut, int width, int height,
                           int kernelSize, int channels)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height) return;
    const int h = kernelSize / 2;
    const int x0 = max(0, x - h), x1 = min(width - 1, x + h);
    const int y0 = max(0, y - h), y1 = min(height - 1, y + h);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int j = y0; j <= y1; ++j) {
        __global const float* row = imgIn + channels * ((size_t)j * width);
        for (int i = x0; i <= x1; ++i)
            for (int c = 0; c < channels; ++c) sum[c] += row[channels * i + c];
    }
    const float n = (float)((x1 - x0 + 1) * (y1 - y0 + 1));
    __global float* out = imgOut + channels * ((size_t)y * width + x);
    for (int c = 0; c < channels; ++c) out[c] = sum[c] / n;
}

__kernel void boxBlurRGB(__global const float* imgIn, __global float* imgOut, int width, int height, int kernelSize)
{
    clippedBoxMean(imgIn, imgOut, width, height, kernelSize, 3);
}

__kernel void boxBlurF(__global const float* imgIn, __global float* imgOut, int width, int height, int kernelSize)
{
    clippedBoxMean(imgIn, imgOut, width, height, kernelSize, 1);
}

// One axis of the simple blur's box, as the host filters it: the mean of box
// pixels from `before` pixels ahead of each one, coordinates clamped into the
// image (a replicated border). Work item k slides the window along line k (a
// row, or a column when alongRows is 0), adding the pixel that enters and
// taking away the one that leaves; the sums are double where the device has
// doubles, so a long line does not drift.
#ifdef cl_khr_fp64
typedef double boxSum;
#else
typedef float boxSum;
#endif

__kernel void replicatedBoxLineRGB(__global const float* imgIn, __global float* imgOut, int width, int height,
                                   int box, int before, int alongRows)
{
    const int line = get_global_id(0);
    if (line >= (alongRows ? height : width)) return;
    const int length = alongRows ? width : height;
    const size_t stride = alongRows ? 3 : 3 * (size_t)width;
    const size_t start = alongRows ? 3 * (size_t)line * width : 3 * (size_t)line;
    __global const float* in = imgIn + start;
    __global float* out = imgOut + start;
    // The window of the first pixel: samples past an edge are the edge pixel
    // taken that many times, so a box far wider than the image costs its
    // length only.
    const int lo = -before, hi = lo + box - 1;
    const int last = min(hi, length - 1);
    const boxSum below = (boxSum)min(before, box), above = (boxSum)max(0, hi - (length - 1));
    boxSum sum[3];
    for (int c = 0; c < 3; ++c) sum[c] = below * in[c] + above * in[(length - 1) * stride + c];
    for (int k = max(lo, 0); k <= last; ++k)
        for (int c = 0; c < 3; ++c) sum[c] += in[k * stride + c];
    const boxSum scale = (boxSum)1 / (boxSum)box;
    for (int x = 0; x < length; ++x) {
        for (int c = 0; c < 3; ++c) out[x * stride + c] = (float)(sum[c] * scale);
        const size_t leaving = clamp(x - before, 0, length - 1) * stride;
        const size_t entering = clamp(x - before + box, 0, length - 1) * stride;
        for (int c = 0; c < 3; ++c) sum[c] += (boxSum)in[entering + c] - (boxSum)in[leaving + c];
    }
}

__kernel void applyGrain(__global const float* grainbuff, __global const float* imgIn, __global float* imgOut,
                         int width, float amount, float roughnessAmount)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width) return;
    const size_t k = (size_t)y * width + x;
    blendGrainRGB(imgIn + 3 * k, imgOut + 3 * k, grainbuff[k], amount, roughnessAmount);
}
)CLC";

// makeGrainBuffA adds into unsigned and int buffers atomically.
const char* const kAtomicsExtensions = R"CLC(
#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_extended_atomics : enable
)CLC";

// Built once, before the registrations below; the table keeps the pointers.
const std::string kMakeGrainSource = std::string(kNoiseFunctions) + kMakeGrainKernels;
const std::string kApplyGrainSource = std::string(kBlendFunctions) + kApplyGrainKernels;
// The order matters: the kernels call getRnd, grainQuotient and blendGrainRGB, and boxSum can be
// double only after the noise part has enabled that extension. boxBlurRGB and applyGrain also
// exist in the tile source with other parameters, so the two sources must stay separate programs.
// In replicatedBoxLineRGB, box 5 with before 2 on a line of four pixels starts as two extra copies
// of pixel 0 plus pixels 0, 1 and 2, five samples in all. The first step then drops one copy of
// pixel 0 and adds pixel 3.
const std::string kGrainFilterSource =
    std::string(kAtomicsExtensions) + kNoiseFunctions + kBlendFunctions + kGrainFilterKernels;

// The flag exists for its initializer, which performs the registration during static
// initialization. Variables of one source file are initialized in the order they are written, so
// the strings above are complete when c_str() is taken. They must stay const and keep static
// storage: changing or destroying one would leave the table with a dangling pointer. The kernels
// are looked up by the function names processA and processB, so renaming one here means changing
// the TiledProcessorGrainOCL constructor as well.
[[maybe_unused]] const bool kMakeGrainRegistered =
    registerKernelSource("make_grain.cl_source", kMakeGrainSource.c_str());
// TiledProcessorGrainApplyOCL asks this source for gausBlurF, boxBlurRGB and applyGrain and sets
// their arguments by position. The C++ compiler sees only strings, so a changed name, parameter
// type or parameter order must be carried over to its constructor and to apply by hand.
[[maybe_unused]] const bool kApplyGrainRegistered =
    registerKernelSource("apply_grain.cl_source", kApplyGrainSource.c_str());
// For averaged noise the kernels have a fixed order. zeroingBuff clears the sums and the counts,
// since makeGrainBuffA only adds to them; normalizeGrainBuff then turns each sum into a mean.
// Samples 0.25 and 0.75 in one cell add 256 + 768 = 1024 with count 2, which gives 1024 / 2048 =
// 0.5. The sum is an integer kept in the float plane's bits, so normalizing must run once only and
// before anything reads the plane as floats. A sample adds at most 1024, so a cell can take
// 4194303 of them before the 32-bit sum could wrap.
[[maybe_unused]] const bool kGrainFilterRegistered =
    registerKernelSource("grain_fliter.cl_source", kGrainFilterSource.c_str());

}  // namespace

}  // namespace vusk
