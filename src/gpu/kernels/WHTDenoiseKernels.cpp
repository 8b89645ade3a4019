// The OpenCL texts of the patch-group denoiser on a device: block matching
// (256 candidates, or 64 in the fast variant, one text sized by build options,
// sorted by a bitonic sort in local memory), the phased stack filtering, and the aggregation of the
// (numerator, denominator) sums. Patches are 8 x 8 on a reference grid of
// step 5 that starts 8 pixels into the tile; every match and stack group is
// one 8 x 8 work-group per reference. Patches go through the orthonormal
// Walsh-Hadamard transform, groups through the unnormalised one with a hard
// threshold, and every pasted patch weighs 1. Texts with a shared prelude are
// composed while the library loads and live as long as the program.
#include <string>

#include "gpu/KernelSources.h"

namespace vusk {

namespace {

// Each stack kernel adds a patch sample to x and 1 to y, so x / y is the plain mean: samples 0.2,
// 0.3 and 0.4 leave (0.9, 3) and give 0.3. The sums must start at zero, and all stack runs must
// have finished before this reads them. Where y is 0 the division is skipped, so output needs a
// usable value in those pixels beforehand. The early return allows a global size rounded up past
// the plane.
const char* const kAggregateSource = R"CLC(
__kernel void process(const int width, const int height, __global float2* numerator_denominator,
                      __global float* output)
{
    const int i = get_global_id(0);
    const int j = get_global_id(1);
    if (i >= width || j >= height) return;
    const float2 nd = numerator_denominator[j * width + i];
    // A pixel no patch reached keeps the value the buffer holds.
    if (nd.y > 0.0f) output[j * width + i] = nd.x / nd.y;
}
)CLC";

// What the match kernels share: the 24 x 24 neighbourhood of reference
// (i, j) into local memory, each item copying nine pixels, and the distance
// of a candidate block to the reference block.
const char* const kMatchCommon = R"CLC(
#pragma OPENCL FP_CONTRACT OFF
#define PATCH 8
#define STEP 5
#define WIN 24

inline void loadWindow(__global const float* img, int width, int i, int j, __local float window[WIN][WIN],
                       int li, int lj)
{
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            window[8 * y + lj][8 * x + li] = img[(j - 8 + 8 * y + lj) * width + (i - 8 + 8 * x + li)];
}

// One partial sum per column, joined pairwise, as the host sums them.
inline float blockDistance(__local float window[WIN][WIN], int dx, int dy)
{
    float lanes[PATCH] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int a = 0; a < PATCH; ++a)
        for (int b = 0; b < PATCH; ++b) {
            const float e = window[dy + a][dx + b] - window[PATCH + a][PATCH + b];
            lanes[b] += e * e;
        }
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

// Bitonic sort of n records ascending by (distance, record index) in local
// memory; the 64 items of the group share the n / 2 comparators of a step.
inline void sortRecords(__local float* distance, __local uint* offset, __local int* index, const int n, const int q)
{
    for (int k = 2; k <= n; k <<= 1)
        for (int span = k >> 1; span > 0; span >>= 1) {
            barrier(CLK_LOCAL_MEM_FENCE);
            for (int comparator = q; comparator < n / 2; comparator += 64) {
                const int lo = 2 * span * (comparator / span) + comparator % span;
                const int hi = lo + span;
                const bool ascending = (lo & k) == 0;
                const float a = distance[lo];
                const float b = distance[hi];
                const bool greater = a > b || (a == b && index[lo] > index[hi]);
                if (ascending == greater) {
                    distance[lo] = b;
                    distance[hi] = a;
                    const uint o = offset[lo];
                    offset[lo] = offset[hi];
                    offset[hi] = o;
                    const int m = index[lo];
                    index[lo] = index[hi];
                    index[hi] = m;
                }
            }
        }
    barrier(CLK_LOCAL_MEM_FENCE);
}
)CLC";

// One search sized by its build options: CANDIDATE_SIDE x CANDIDATE_SIDE
// candidates CANDIDATE_STRIDE pixels apart, the reference and the GROUP - 1
// nearest kept.
const std::string kBlocksMatchSource = std::string(kMatchCommon) + R"CLC(
// Die Suche: 16 × 16 Kandidaten, die schnelle 8 × 8 im Abstand von zwei Pixeln.
#define CANDIDATES (CANDIDATE_SIDE * CANDIDATE_SIDE)
// Each of the 64 items measures a column of BAND candidates.
#define BAND (CANDIDATES / 64)

__kernel __attribute__((reqd_work_group_size(8, 8, 1)))
void process(__global const float* img, const int width, const int height, const float threshold,
             __global uint* g_offsets)
{
    __local float window[WIN][WIN];
    __local uint recordOffset[CANDIDATES];
    __local float recordDistance[CANDIDATES];
    __local int recordIndex[CANDIDATES];
    const int li = get_local_id(0);
    const int lj = get_local_id(1);
    const int gi = get_group_id(0);
    const int gj = get_group_id(1);
    const int i = 8 + STEP * gi;
    const int j = 8 + STEP * gj;
    const int wInd = (width - 16) / STEP;

    loadWindow(img, width, i, j, window, li, lj);
    barrier(CLK_LOCAL_MEM_FENCE);

    const int q = lj * 8 + li;
    const int di = q % CANDIDATE_SIDE;
    for (int t = 0; t < BAND; ++t) {
        const int dj = BAND * (q / CANDIDATE_SIDE) + t;
        const int r = dj * CANDIDATE_SIDE + di;
        recordDistance[r] = blockDistance(window, CANDIDATE_STRIDE * di, CANDIDATE_STRIDE * dj);
        recordOffset[r] = (uint)((j - 8 + CANDIDATE_STRIDE * dj) * width + (i - 8 + CANDIDATE_STRIDE * di));
        // The host's order of visits: bands of BAND rows, columns, rows.
        recordIndex[r] = (dj / BAND) * (BAND * CANDIDATE_SIDE) + di * BAND + dj % BAND;
    }

    sortRecords(recordDistance, recordOffset, recordIndex, CANDIDATES, q);
    // The reference, then the sorted candidates after the first (normally the
    // reference itself, at distance 0).
    if (q < GROUP)
        g_offsets[(gj * wInd + gi) * GROUP + q] = q == 0 ? (uint)(j * width + i) : recordOffset[q];
}
)CLC";

// Every candidate of the 16 x 16 around the reference, 16 kept; the fast
// search takes every second one of them, 8 kept.
constexpr char kMatchOptions[] = "-D CANDIDATE_SIDE=16 -D CANDIDATE_STRIDE=1 -D GROUP=16";
// These give 64 candidates and BAND = 1, so each work item measures one block. Offsets run from 0
// to 14 in the window; the last block ends at pixel 21, inside the 24. The reference sits at
// offset 8, which is di = dj = 4, so the stride must divide 8 for it to be among the candidates.
// The candidate count must stay a power of two for the bitonic sort and a multiple of 64 for BAND.
// GROUP sets the spacing of the offset lists and must equal the GROUP defined in the fast stack
// text.
constexpr char kMatchFastOptions[] = "-D CANDIDATE_SIDE=8 -D CANDIDATE_STRIDE=2 -D GROUP=8";

// What the stack kernels share: the transforms along patches and groups.
const char* const kStackPrelude = R"CLC(
#pragma OPENCL FP_CONTRACT OFF
#define PATCH 8
#define STEP 5
#define WIN 24

// Unnormalised Walsh-Hadamard transforms in natural order.
inline void wht8(float* v)
{
    for (int span = 1; span < 8; span <<= 1)
        for (int i = 0; i < 8; i += 2 * span)
            for (int k = i; k < i + span; ++k) {
                const float a = v[k];
                const float b = v[k + span];
                v[k] = a + b;
                v[k + span] = a - b;
            }
}

inline void wht16(float* v)
{
    for (int span = 1; span < 16; span <<= 1)
        for (int i = 0; i < 16; i += 2 * span)
            for (int k = i; k < i + span; ++k) {
                const float a = v[k];
                const float b = v[k + span];
                v[k] = a + b;
                v[k + span] = a - b;
            }
}

// The 8-point transform of the patches, scaled by 1 / sqrt(8): orthonormal
// and its own inverse, so the 2-D transform (columns, then rows) undoes
// itself.
inline void patch8(float* v)
{
    wht8(v);
    for (int k = 0; k < PATCH; ++k) v[k] *= 0.35355339059327f;
}

inline void transformRow(__local float patch[PATCH][PATCH], int r)
{
    float v[PATCH];
    for (int c = 0; c < PATCH; ++c) v[c] = patch[r][c];
    patch8(v);
    for (int c = 0; c < PATCH; ++c) patch[r][c] = v[c];
}

inline void transformColumn(__local float patch[PATCH][PATCH], int c)
{
    float v[PATCH];
    for (int r = 0; r < PATCH; ++r) v[r] = patch[r][c];
    patch8(v);
    for (int r = 0; r < PATCH; ++r) patch[r][c] = v[r];
}
)CLC";

// One run filters every fifth reference each way, chosen by step_i and step_j. Neighbouring groups
// are then 25 pixels apart and write 24 x 24 windows (columns 0 to 23, then 25 to 48), so their
// non-atomic additions never meet; runs of different phases must not overlap in time. Inside a
// group, the barrier after each pasted patch does the same for overlapping patches. planes[0]
// first holds the image, then the sums, so it is cleared only after the stack is filled and
// filtered. Applying wht16 twice multiplies by 16, hence the 1 / 16, and T is compared with
// squares of unnormalised coefficients.
const std::string kDenoiseStackSource = std::string(kStackPrelude) + R"CLC(
#define GROUP 16

inline void transformPatches(__local float stack[GROUP][PATCH][PATCH], int li, int lj)
{
    transformColumn(stack[2 * lj], li);
    transformColumn(stack[2 * lj + 1], li);
    barrier(CLK_LOCAL_MEM_FENCE);
    transformRow(stack[2 * lj], li);
    transformRow(stack[2 * lj + 1], li);
    barrier(CLK_LOCAL_MEM_FENCE);
}

__kernel __attribute__((reqd_work_group_size(8, 8, 1)))
void process(const int step_i, const int step_j, __global const uint* offsets, __global const float* img,
             __global float2* numerator_denominator, const int width, const int height, const float T)
{
    __local float stack[GROUP][PATCH][PATCH];
    __local float planes[2][WIN][WIN];
    const int li = get_local_id(0);
    const int lj = get_local_id(1);
    const int ind_i = 5 * (int)get_group_id(0) + step_i;
    const int ind_j = 5 * (int)get_group_id(1) + step_j;
    const int i = 8 + STEP * ind_i;
    const int j = 8 + STEP * ind_j;
    const int wInd = (width - 16) / STEP;
    __global const uint* group = offsets + (ind_j * wInd + ind_i) * GROUP;

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            planes[0][8 * y + lj][8 * x + li] = img[(j - 8 + 8 * y + lj) * width + (i - 8 + 8 * x + li)];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int k = 2 * li; k < 2 * li + 2; ++k) {
        const int column = (int)(group[k] % (uint)width) - (i - 8);
        const int row = (int)(group[k] / (uint)width) - (j - 8) + lj;
        for (int b = 0; b < PATCH; ++b) stack[k][lj][b] = planes[0][row][column + b];
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    transformPatches(stack, li, lj);
    float z[GROUP];
    for (int k = 0; k < GROUP; ++k) z[k] = stack[k][lj][li];
    wht16(z);
    for (int k = 0; k < GROUP; ++k) z[k] = z[k] * z[k] > T ? z[k] : 0.0f;
    wht16(z);
    for (int k = 0; k < GROUP; ++k) stack[k][lj][li] = z[k] * (1.0f / 16.0f);
    barrier(CLK_LOCAL_MEM_FENCE);
    transformPatches(stack, li, lj);

    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            planes[0][3 * lj + a][3 * li + b] = 0.0f;
            planes[1][3 * lj + a][3 * li + b] = 0.0f;
        }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int k = 0; k < GROUP; ++k) {
        const int column = (int)(group[k] % (uint)width) - (i - 8) + li;
        const int row = (int)(group[k] / (uint)width) - (j - 8) + lj;
        planes[0][row][column] += stack[k][lj][li];
        planes[1][row][column] += 1.0f;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    const int i0 = (int)(group[0] % (uint)width) - 8;
    const int j0 = (int)(group[0] / (uint)width) - 8;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const int row = 3 * lj + a;
            const int column = 3 * li + b;
            numerator_denominator[(row + j0) * width + column + i0] +=
                (float2)(planes[0][row][column], planes[1][row][column]);
        }
}
)CLC";

// With eight patches, item row lj owns patch lj, and each item transforms one column and then one
// row of it; the barrier between them is needed because a row reads what eight items wrote.
// Patches are read and added straight in global memory: with width 100, offset 1205 is row 12,
// column 5, and item (3, 2) reads and later writes pixel 1408. The global barrier after each patch
// orders additions within one group only, so the 25-pixel spacing of a phase is still needed
// between groups. Here 16 equal steps become 8: equal coefficients c give 8c, so T applies to
// 64c².
const std::string kDenoiseStackFastSource = std::string(kStackPrelude) + R"CLC(
#define GROUP 8

__kernel __attribute__((reqd_work_group_size(8, 8, 1)))
void process(const int step_i, const int step_j, __global const uint* offsets, __global const float* img,
             __global float2* numerator_denominator, const int width, const int height, const float T)
{
    __local float stack[GROUP][PATCH][PATCH];
    const int li = get_local_id(0);
    const int lj = get_local_id(1);
    const int ind_i = 5 * (int)get_group_id(0) + step_i;
    const int ind_j = 5 * (int)get_group_id(1) + step_j;
    const int wInd = (width - 16) / STEP;
    __global const uint* group = offsets + (ind_j * wInd + ind_i) * GROUP;

    for (int k = 0; k < GROUP; ++k) {
        const uint o = group[k];
        stack[k][lj][li] = img[(o / (uint)width + lj) * width + o % (uint)width + li];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    transformColumn(stack[lj], li);
    barrier(CLK_LOCAL_MEM_FENCE);
    transformRow(stack[lj], li);
    barrier(CLK_LOCAL_MEM_FENCE);

    float z[GROUP];
    for (int k = 0; k < GROUP; ++k) z[k] = stack[k][lj][li];
    wht8(z);
    for (int k = 0; k < GROUP; ++k) z[k] = z[k] * z[k] > T ? z[k] : 0.0f;
    wht8(z);
    for (int k = 0; k < GROUP; ++k) stack[k][lj][li] = z[k] * (1.0f / 8.0f);
    barrier(CLK_LOCAL_MEM_FENCE);
    transformColumn(stack[lj], li);
    barrier(CLK_LOCAL_MEM_FENCE);
    transformRow(stack[lj], li);
    barrier(CLK_LOCAL_MEM_FENCE);

    for (int k = 0; k < GROUP; ++k) {
        const uint o = group[k];
        numerator_denominator[o + lj * width + li] += (float2)(stack[k][lj][li], 1.0f);
        barrier(CLK_GLOBAL_MEM_FENCE);
    }
}
)CLC";

// No build options are needed, as the text defines everything it uses. Its pointer is a constant
// initialised before any code runs, so unlike the composed strings below it does not depend on its
// place in the file.
[[maybe_unused]] const bool kAggregateRegistered = registerKernelSource("aggregate.cl_source", kAggregateSource);
// The composed texts are std::string objects built at load time in the order they are defined, so
// this registration must stay below kBlocksMatchSource, or c_str() would be called on a string not
// yet constructed. The options are required: without them CANDIDATE_SIDE, CANDIDATE_STRIDE and
// GROUP are undefined and the text does not compile.
[[maybe_unused]] const bool kMatchRegistered =
    registerKernelSource("blocks_match_wht.cl_source", kBlocksMatchSource.c_str(), kMatchOptions);
// The name of the fast search's first version, kept for callers that ask for it.
[[maybe_unused]] const bool kMatchFastRegistered =
    registerKernelSource("blocks_match_wht_fast.cl_source", kBlocksMatchSource.c_str(), kMatchFastOptions);
// The same text and options as the name above, so both names give the same search, and a change to
// kMatchFastOptions reaches both.
[[maybe_unused]] const bool kMatchFast8Registered =
    registerKernelSource("blocks_match_wht_fast8.cl_source", kBlocksMatchSource.c_str(), kMatchFastOptions);
// GROUP is fixed at 16 inside this text, not by an option, so it has to be changed together with
// kMatchOptions. The kernel must be fed lists from the 16-patch search: reference 3 starts at
// entry 48 here, but at entry 24 in a list of the fast search.
[[maybe_unused]] const bool kStackRegistered =
    registerKernelSource("denoise_stack_wht.cl_source", kDenoiseStackSource.c_str());
// Reads the lists of eight made with kMatchFastOptions. Another group size would need more than a
// new GROUP: the group transform wht8, the factor 1 / 8 and the one patch per item row all assume
// eight.
[[maybe_unused]] const bool kStackFastRegistered =
    registerKernelSource("denoise_stack_wht_fast.cl_source", kDenoiseStackFastSource.c_str());

}  // namespace

}  // namespace vusk
