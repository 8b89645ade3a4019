/*
 * Runs the pixel loops of the grid equalisation eight lanes at a time with AVX2. One pass splits
 * RGB into HSL and remaps the lightness through the cdfs of the surrounding grid cells, leaving
 * plain float arrays; a later pass turns those arrays and a powered saturation back into RGB, so
 * the first must have run over the same pixels. Separate loops weight pixels and add them to
 * histograms, find bins, count clipped values and lift shadows. No state is kept between calls.
 * Most loops take whole groups of eight only, and those that return a count leave the pixels from
 * there on to the caller.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "color/LibraryPowfAvx2.h"
#include "color/PixelLanesAvx2.h"
#include "filters/DynamicContrastRows.h"

namespace vusk::dynamic_contrast_rows {

namespace {

using avx2::clampUnit8;
using avx2::gt8;
using avx2::lt8;
using avx2::neq8;
using avx2::Rgb8;
using avx2::select8;
using avx2::set8;

// The cdf of cell (cell index per lane) at lightness l, rising across each
// bin from the previous bin's cumulative value to its own; lanes outside
// wanted read nothing and give 0.
VUSK_AVX2_EXACT inline __m256 lookup8(const ToneGrid& grid, __m256i cell, __m256 l, __m256 wanted) {
    // The whole part of f picks the bin and the fraction blends within it. With a binScale of 4, l
    // = 0.6 gives f = 2.4, so b = 2 and the result is cdf[1] + 0.4 * (cdf[2] - cdf[1]). At l = 1
    // the bin is binScale itself, truncated, which must stay below grid.bins or the read lands in
    // the next cell.
    const __m256 f = _mm256_mul_ps(clampUnit8(l), set8(grid.binScale));
    const __m256i b = _mm256_cvttps_epi32(f);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(cell, _mm256_set1_epi32(grid.bins)), b);
    const __m256 zero = _mm256_setzero_ps();
    // Bin 0 has no predecessor in its own cell: index at - 1 would belong to the cell before, or
    // lie before the table for cell 0. Those lanes skip the read and rise from 0.
    const __m256 below = _mm256_and_ps(wanted, _mm256_castsi256_ps(_mm256_cmpgt_epi32(b, _mm256_setzero_si256())));
    const __m256 lo = _mm256_mask_i32gather_ps(zero, grid.cdfs, _mm256_sub_epi32(at, _mm256_set1_epi32(1)), below, 4);
    const __m256 hi = _mm256_mask_i32gather_ps(zero, grid.cdfs, at, wanted, 4);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(hi, lo), _mm256_sub_ps(f, _mm256_cvtepi32_ps(b))), lo);
    return _mm256_and_ps(wanted, v);
}

// highlightExcessOf: what lies above 1.
VUSK_AVX2_EXACT inline __m256 excessOf8(__m256 v) {
    // A value of 1.25 gives 0.25; 1 and below give 0.
    const __m256 one = set8(1.0f);
    return select8(gt8(v, one), _mm256_sub_ps(v, one), _mm256_setzero_ps());
}

}  // namespace

// Splits each pixel into HSL, remaps its lightness by blending the cdfs of the four nearest cells,
// and works out the factor that toneColourAvx2 later puts on the saturation. Only whole groups of
// eight are written: a count of 20 fills 16 entries of each output and leaves the last four as
// they were.
VUSK_AVX2_EXACT void toneLightnessAvx2(const PixelRGB<float>* in, int count, float invMax, const ToneGrid& grid,
                                       float satL, float satDL, float* hue, float* sat, float* lightness,
                                       float* remapped, float* factor) {
    const __m256 scale = set8(invMax), one = set8(1.0f), zero = _mm256_setzero_ps();
    // One row of pixels shares a single vertical fraction, so these weights and the masks made
    // from them hold for the whole loop. A rowFraction of 0.25 weighs the upper cells 0.75 and the
    // lower ones 0.25.
    const __m256 fy = set8(grid.rowFraction), gy = _mm256_sub_ps(one, fy);
    // Corners without weight are not read (the grid's last row and column).
    const __m256 upper = neq8(gy, zero), lower = neq8(fy, zero);
    // Cells are numbered row after row: in a grid five cells wide, row 2 starts at cell 10, and
    // columnCell is added to that.
    const __m256i rowBase = _mm256_set1_epi32(grid.rowCell * grid.cellsX);
    const __m256i nextRow = _mm256_set1_epi32(grid.cellsX), nextColumn = _mm256_set1_epi32(1);
    for (int c = 0; c + 8 <= count; c += 8) {
        const Rgb8 p = avx2::loadPixels8(&in[c].r);
        __m256 h, s, l;
        avx2::rgbToHsl8(&h, &s, &l, clampUnit8(_mm256_mul_ps(p.r, scale)), clampUnit8(_mm256_mul_ps(p.g, scale)),
                        clampUnit8(_mm256_mul_ps(p.b, scale)));
        const __m256 fx = _mm256_loadu_ps(grid.columnFraction + c), gx = _mm256_sub_ps(one, fx);
        const __m256i cell =
            _mm256_add_epi32(rowBase, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grid.columnCell + c)));
        const __m256 left = neq8(gx, zero), right = neq8(fx, zero);
        const __m256 c00 = lookup8(grid, cell, l, _mm256_and_ps(left, upper));
        const __m256 c10 = lookup8(grid, _mm256_add_epi32(cell, nextColumn), l, _mm256_and_ps(right, upper));
        const __m256 c01 = lookup8(grid, _mm256_add_epi32(cell, nextRow), l, _mm256_and_ps(left, lower));
        const __m256 c11 = lookup8(grid, _mm256_add_epi32(_mm256_add_epi32(cell, nextRow), nextColumn), l,
                                   _mm256_and_ps(right, lower));
        // Blends along the row first, then between the rows. With fx = 0.5, fy = 0.25, upper
        // corners 0.2 and 0.4 and lower corners 0.6 and 0.8, the rows give 0.3 and 0.7, and l2 =
        // 0.3 * 0.75 + 0.7 * 0.25 = 0.4.
        const __m256 l2 =
            _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c00, gx), _mm256_mul_ps(c10, fx)), gy),
                          _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c01, gx), _mm256_mul_ps(c11, fx)), fy));
        // Near white, a pixel that got darker keeps its distance to white in
        // proportion.
        const __m256 darker = _mm256_sub_ps(l, l2);
        // q1 is the distance to white measured in satL, q2 the darkening measured in satDL. Both
        // are divisors, so neither may be 0.
        const __m256 q1 = _mm256_div_ps(_mm256_sub_ps(one, l), set8(satL));
        // A pixel that got brighter counts as not darkened: q2 = 0 makes d2 = 1, and the term 1 -
        // 1 / d2 below vanishes.
        const __m256 q2 = _mm256_div_ps(select8(lt8(darker, zero), zero, darker), set8(satDL));
        const __m256 half = set8(0.5f);
        // 1 + q + q * q / 2 is the start of the series of exp(q), so 1 / d1 and 1 / d2 fall off
        // roughly like exp(-q) without a call to exp.
        const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(q2, q2), half), q2), one);
        const __m256 d1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(q1, q1), half), q1), one);
        // With l = 0.8, l2 = 0.6 and both satL and satDL at 0.2, q1 and q2 are 1 and d1 and d2 are
        // 2.5. The ratio is 0.2 / 0.4 - 1 = -0.5, and k = 1 + 0.6 / 2.5 * -0.5 = 0.88.
        const __m256 ratio = _mm256_sub_ps(_mm256_div_ps(_mm256_sub_ps(one, l), _mm256_sub_ps(one, l2)), one);
        const __m256 k =
            _mm256_add_ps(one, _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(one, _mm256_div_ps(one, d2)), d1), ratio));
        _mm256_storeu_ps(hue + c, h);
        _mm256_storeu_ps(sat + c, s);
        _mm256_storeu_ps(lightness + c, l);
        _mm256_storeu_ps(remapped + c, l2);
        _mm256_storeu_ps(factor + c, k);
    }
}

// Fills all count entries, tail included, with what lut.pow gives. The arrays must not overlap:
// lanes the table does not serve are read from in again after the whole group has been stored to
// out.
VUSK_AVX2_EXACT void powLutAvx2(const PowLut& lut, const float* in, float* out, int count) {
    int c = 0;
    // Table indices are 32-bit lanes, so a table too long for them, or an empty one, sends every
    // value through lut.pow in the last loop.
    if (lut.tableSize() > 0 && lut.tableSize() < static_cast<std::size_t>(INT32_MAX)) {
        const float* table = lut.table();
        const __m256 step = set8(lut.step()), one = set8(1.0f);
        const __m256i last = _mm256_set1_epi32(static_cast<int>(lut.tableSize()) - 1);
        const bool interpolates = lut.interpolates();
        for (; c + 8 <= count; c += 8) {
            const __m256 base = _mm256_loadu_ps(in + c);
            // What the table serves: from one step up to 1 (no number fails both).
            const __m256 served =
                _mm256_and_ps(_mm256_cmp_ps(base, step, _CMP_GE_OQ), _mm256_cmp_ps(base, one, _CMP_LE_OQ));
            // One bit per lane that the table cannot serve: below one step, above 1, or NaN.
            const int others = _mm256_movemask_ps(served) ^ 0xff;
            // Entry i of the table belongs to the base (i + 1) * step. A q of 2.5 gives k = 2 and
            // reads table[1] and table[2], half way between them.
            const __m256 q = _mm256_div_ps(base, step);
            // Up to the table's size here. At its end or past it (step is
            // inexact) both reads give the last entry, and so does the
            // interpolation between them, as in pow.
            const __m256i k = _mm256_cvttps_epi32(_mm256_and_ps(served, q));
            const __m256i below = _mm256_sub_epi32(k, _mm256_set1_epi32(1));
            // Lanes that are not served have k = 0 and so below = -1. Raising that to 0 keeps the
            // gather inside the table; the value read is replaced by lut.pow further down.
            const __m256i safeBelow = _mm256_max_epi32(_mm256_min_epi32(below, last), _mm256_setzero_si256());
            const __m256 lower = _mm256_i32gather_ps(table, safeBelow, 4);
            __m256 v = lower;
            if (interpolates) {
                const __m256 upper = _mm256_i32gather_ps(table, _mm256_min_epi32(k, last), 4);
                const __m256 f = _mm256_sub_ps(q, _mm256_cvtepi32_ps(k));
                // A base that falls right on a table point takes its entry unchanged, so the upper
                // neighbour has no part in it.
                v = select8(avx2::eq8(f, _mm256_setzero_ps()), lower,
                            _mm256_add_ps(lower, _mm256_mul_ps(_mm256_sub_ps(upper, lower), f)));
            }
            _mm256_storeu_ps(out + c, v);
            for (int i = 0; i < 8; ++i)
                if ((others >> i & 1) != 0) out[c + i] = lut.pow(in[c + i]);
        }
    }
    for (; c < count; ++c) out[c] = lut.pow(in[c]);
}

// Multiplies the powered saturation by the factor from toneLightnessAvx2, clamps it and the
// remapped lightness to [0, 1], and converts back to RGB with the unchanged hue. As there, a tail
// shorter than eight pixels is not written.
VUSK_AVX2_EXACT void toneColourAvx2(int count, const float* hue, const float* sat, const float* lightness,
                                    const float* remapped, const float* factor, const float* powered,
                                    const float* faceMask, int faceMode, PixelRGB<float>* out) {
    const __m256 one = set8(1.0f);
    for (int c = 0; c + 8 <= count; c += 8) {
        const __m256 s0 = _mm256_loadu_ps(sat + c);
        __m256 s = clampUnit8(_mm256_mul_ps(_mm256_loadu_ps(powered + c), _mm256_loadu_ps(factor + c)));
        __m256 l = clampUnit8(_mm256_loadu_ps(remapped + c));
        if (faceMask != nullptr) {
            // The mask pulls the saturation back to the original: 1 restores it, 0 keeps the new
            // one. With s0 = 0.4, s = 0.8 and a mask of 0.25 the result is 0.4 + 0.4 * 0.75 = 0.7.
            const __m256 keep = _mm256_sub_ps(one, _mm256_loadu_ps(faceMask + c));
            s = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s, s0), keep));
            // In this mode the mask also holds back darkening, and darkening only. From 0.5 down
            // to 0.3 with keep = 0.25 the result is 0.5 - 0.2 * 0.25 = 0.45; where the pixel got
            // brighter, floor equals l and nothing changes.
            if (faceMode == 20) {
                const __m256 l1 = _mm256_loadu_ps(lightness + c);
                const __m256 floor = select8(lt8(l, l1), l1, l);
                l = _mm256_add_ps(floor, _mm256_mul_ps(_mm256_sub_ps(l, floor), keep));
            }
        }
        avx2::storeInterleaved(avx2::hslToRgb8(_mm256_loadu_ps(hue + c), s, l), &out[c].r);
    }
}

// Writes a * toned + b * in without clamping and returns how many pixels were done, a multiple of
// eight. Each group is loaded in full before it is stored, so out may be the same array as toned
// or in.
VUSK_AVX2_EXACT int blendAvx2(const PixelRGB<float>* toned, const PixelRGB<float>* in, PixelRGB<float>* out,
                              float* clampedLuma, int count, float a, float b) {
    const __m256 wa = set8(a), wb = set8(b);
    int c = 0;
    for (; c + 8 <= count; c += 8) {
        const Rgb8 o = avx2::loadPixels8(&toned[c].r), i = avx2::loadPixels8(&in[c].r);
        const Rgb8 v{_mm256_add_ps(_mm256_mul_ps(wa, o.r), _mm256_mul_ps(wb, i.r)),
                     _mm256_add_ps(_mm256_mul_ps(wa, o.g), _mm256_mul_ps(wb, i.g)),
                     _mm256_add_ps(_mm256_mul_ps(wa, o.b), _mm256_mul_ps(wb, i.b))};
        avx2::storeInterleaved(v, &out[c].r);
        // The luma is taken from the clamped channels while out keeps the unclamped ones: a blend
        // of (1.5, 0.5, 0) gives 0.299 + 0.2935 = 0.5925.
        if (clampedLuma != nullptr) {
            const __m256 r = clampUnit8(v.r), g = clampUnit8(v.g), bl = clampUnit8(v.b);
            _mm256_storeu_ps(clampedLuma + c, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(set8(0.299f), r),
                                                                          _mm256_mul_ps(set8(0.587f), g)),
                                                            _mm256_mul_ps(set8(0.114f), bl)));
        }
    }
    return c;
}

// Gives each column the weight 1 / (1 + d + d^2 / 2 + d^3 / 6), close to exp(-d), where d is half
// the sum of the squared distances. With dx2 = 1 and dy2 = 1, d is 1 and the weight 0.375. Weights
// past the last whole group of eight are not written.
VUSK_AVX2_EXACT void histogramWeightsAvx2(const float* dx2, std::size_t count, float dy2, float* weights) {
    const __m256 rowPart = set8(dy2), half = set8(0.5f), one = set8(1.0f), sixth = set8(0.16666667f);
    for (std::size_t x = 0; x + 8 <= count; x += 8) {
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(dx2 + x), rowPart), half);
        const __m256 d2 = _mm256_mul_ps(d, d);
        const __m256 series = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d2, half), d), one),
                                            _mm256_mul_ps(_mm256_mul_ps(d2, d), sixth));
        _mm256_storeu_ps(weights + x, _mm256_div_ps(one, series));
    }
}

namespace {

// r[i] lane j becomes r[j] lane i.
VUSK_AVX2_EXACT inline void transpose8(__m256 r[8]) {
    __m256 t[8], u[8];
    // Interleaves neighbouring rows within each 128-bit half: t[0] holds lanes 0 and 1 of rows 0
    // and 1, then their lanes 4 and 5.
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    // Joins the pairs into fours: u[0] holds lane 0 of rows 0 to 3 in its low half and lane 4 of
    // the same rows in its high half.
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    // 0x20 joins two low halves and 0x31 two high ones, so r[0] gets lane 0 of all eight rows and
    // r[4] gets lane 4. By now everything needed is in u, so r can be overwritten.
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

}  // namespace

// Adds a row of pixels to eight windows' histograms at once. The histograms are interleaved, eight
// floats a bin with one for each window: bin 3 takes floats 24 to 31.
VUSK_AVX2_EXACT void histogramRowAvx2(const std::uint32_t* bins, int count, const float* const* weights,
                                      float* histograms) {
    for (int t = 0; t < count; t += 8) {
        // The eight windows' weights of eight pixels, turned into each
        // pixel's weights in the eight windows.
        __m256 r[8];
        // Reads a full group even at the end of the row, so every weight array must be readable up
        // to the next multiple of eight: 16 floats for a count of 13. The surplus lanes are never
        // added.
        for (int g = 0; g < 8; ++g) r[g] = _mm256_loadu_ps(weights[g] + t);
        transpose8(r);
        const int pixels = std::min(8, count - t);
        // Pixels are added one after another because two of a group may share a bin, and the
        // second must see the sum left by the first.
        for (int i = 0; i < pixels; ++i) {
            float* h = histograms + 8 * static_cast<std::size_t>(bins[t + i]);
            _mm256_storeu_ps(h, _mm256_add_ps(_mm256_loadu_ps(h), r[i]));
        }
    }
}

// Does the work of two histogramRowAvx2 calls in one walk over the bins, with the same layout and
// the same need for readable weights past count. The two histograms must not overlap, as both sums
// are loaded and stored side by side.
VUSK_AVX2_EXACT void histogramRowsAvx2(const std::uint32_t* bins, int count, const float* const* upperWeights,
                                       float* upperHistograms, const float* const* lowerWeights,
                                       float* lowerHistograms) {
    for (int t = 0; t < count; t += 8) {
        __m256 u[8], l[8];
        for (int g = 0; g < 8; ++g) u[g] = _mm256_loadu_ps(upperWeights[g] + t);
        transpose8(u);
        for (int g = 0; g < 8; ++g) l[g] = _mm256_loadu_ps(lowerWeights[g] + t);
        transpose8(l);
        const int pixels = std::min(8, count - t);
        for (int i = 0; i < pixels; ++i) {
            const std::size_t at = 8 * static_cast<std::size_t>(bins[t + i]);
            float* hu = upperHistograms + at;
            float* hl = lowerHistograms + at;
            _mm256_storeu_ps(hu, _mm256_add_ps(_mm256_loadu_ps(hu), u[i]));
            _mm256_storeu_ps(hl, _mm256_add_ps(_mm256_loadu_ps(hl), l[i]));
        }
    }
}

// Raises maxL to the largest channel value and adds to clipped the number of channels, not pixels,
// that are not at most 1: (1.5, 2, 0.5) adds 2, and a NaN counts too. Both arguments carry on from
// the values passed in. Returns the pixels done, a multiple of eight.
VUSK_AVX2_EXACT std::int64_t maxAndClippedAvx2(const PixelRGB<float>* pixels, std::int64_t count, float& maxL,
                                               std::int64_t& clipped) {
    // The vector maximum keeps its second operand, the running one, where a
    // value is NaN, as std::max(running, value) does.
    const __m256 one = set8(1.0f);
    __m256 most = set8(maxL);
    std::int64_t k = 0;
    while (k + 8 <= count) {
        // Lane counts in 32 bits, added up every 2^20 steps.
        const std::int64_t stop = std::min(count / 8 * 8, k + (std::int64_t{8} << 20));
        __m256i lanes = _mm256_setzero_si256();
        for (; k < stop; k += 8) {
            const Rgb8 p = avx2::loadPixels8(&pixels[k].r);
            most = _mm256_max_ps(p.b, _mm256_max_ps(p.g, _mm256_max_ps(p.r, most)));
            // !(1 >= v): each mask lane is -1 where it holds.
            lanes = _mm256_sub_epi32(lanes, _mm256_castps_si256(_mm256_cmp_ps(one, p.r, _CMP_NGE_UQ)));
            lanes = _mm256_sub_epi32(lanes, _mm256_castps_si256(_mm256_cmp_ps(one, p.g, _CMP_NGE_UQ)));
            lanes = _mm256_sub_epi32(lanes, _mm256_castps_si256(_mm256_cmp_ps(one, p.b, _CMP_NGE_UQ)));
        }
        alignas(32) std::int32_t counts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), lanes);
        for (const std::int32_t c : counts) clipped += c;
    }
    alignas(32) float lanesMost[8];
    _mm256_store_ps(lanesMost, most);
    for (const float v : lanesMost) maxL = std::max(maxL, v);
    return k;
}

// Writes the histogram bin of each pixel's HSL lightness and returns the pixels done; the caller
// handles those from there on. Lightness 1 lands in bin binScale, truncated, so the histogram must
// have that bin.
VUSK_AVX2_EXACT std::int64_t histogramBinsAvx2(const PixelRGB<float>* pixels, std::int64_t count, float invMax,
                                               float binScale, std::uint32_t* bins) {
    const __m256 inv = set8(invMax), scale = set8(binScale), half = set8(0.5f);
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const Rgb8 p = avx2::loadPixels8(&pixels[k].r);
        // Clamped, the channels hold no NaN and no -0: the vector minimum
        // and maximum pick what std::min and std::max pick.
        const __m256 r = clampUnit8(_mm256_mul_ps(p.r, inv)), g = clampUnit8(_mm256_mul_ps(p.g, inv)),
                     b = clampUnit8(_mm256_mul_ps(p.b, inv));
        // Lightness is the mean of the largest and smallest channel: (0.8, 0.4, 0.2) gives 0.5,
        // which is bin 50 for a scale of 100.
        const __m256 l = _mm256_mul_ps(
            _mm256_add_ps(_mm256_max_ps(_mm256_max_ps(r, g), b), _mm256_min_ps(_mm256_min_ps(r, g), b)), half);
        // l times the scale lies in [0, 2^31): truncating to 32 bits is the
        // unsigned conversion.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + k), _mm256_cvttps_epi32(_mm256_mul_ps(l, scale)));
    }
    return k;
}

// The eight-lane form of liftPixel in liftByLuma, for the case that keeps the excess. It returns
// early at a group whose hue the lanes cannot take, possibly with 0 done; the caller then lifts up
// to eight pixels singly and calls again. src and dst may be the same array.
VUSK_AVX2_EXACT std::int64_t liftAvx2(const PixelRGB<float>* src, PixelRGB<float>* dst, const float* smooth,
                                      std::int64_t n, float k0) {
    const __m256 one = set8(1.0f);
    const __m256 rise = set8(1.0f - k0), base = set8(k0);
    const bool powfLanes = avx2::libraryPowfLanesMatch();
    std::int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const Rgb8 unsplit = avx2::loadPixels8(&src[k].r);
        const Rgb8 p{clampUnit8(unsplit.r), clampUnit8(unsplit.g), clampUnit8(unsplit.b)};
        const __m256 m = _mm256_loadu_ps(smooth + k);
        // A smoothed luma at or below the smallest normal float, such as the zeros set for a
        // refused radius, leaves the pixel's colour unlifted. The negative power of 0 would be
        // infinite.
        const __m256 lifted = gt8(m, set8(kSmallestNormalFloat));
        Rgb8 q = p;
        if (const int lanes = _mm256_movemask_ps(lifted); lanes != 0) {
            // m^(-0.65 gamma (1 - m)): the library's powf on eight lanes
            // where they give its values, else through powf lane by lane.
            alignas(32) float base8[8], exponent8[8], e8[8];
            _mm256_store_ps(base8, m);
            // With gamma 1, k0 is 0.35. For m = 0.25 the exponent is 0.65 * 0.25 + 0.35 - 1 =
            // -0.4875, and the gain is about 1.97.
            _mm256_store_ps(exponent8, _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(rise, m), base), one));
            if (powfLanes)
                avx2::libraryPowf8(base8, exponent8, lanes, e8);
            else
                for (int i = 0; i < 8; ++i) e8[i] = (lanes >> i & 1) != 0 ? powf(base8[i], exponent8[i]) : 0.0f;
            const __m256 e = _mm256_load_ps(e8);
            const __m256 y =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(set8(0.299f), p.r), _mm256_mul_ps(set8(0.587f), p.g)),
                              _mm256_mul_ps(set8(0.114f), p.b));
            const __m256 cr =
                _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(set8(0.5f), p.r), _mm256_mul_ps(set8(0.4187f), p.g)),
                              _mm256_mul_ps(set8(0.0813f), p.b));
            const __m256 cb =
                _mm256_sub_ps(_mm256_mul_ps(set8(0.5f), p.b),
                              _mm256_add_ps(_mm256_mul_ps(set8(0.3313f), p.g), _mm256_mul_ps(set8(0.1687f), p.r)));
            // The gain fades from e in the dark to 1 at white: for e = 2, a luma of 0.2 becomes
            // 0.2 * 1.8 = 0.36, while 1 stays 1. The chroma cb and cr are added back unscaled.
            const __m256 y2 = _mm256_mul_ps(y, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, e), y), e));
            q.r = select8(lifted, _mm256_add_ps(_mm256_mul_ps(cr, set8(1.402f)), y2), p.r);
            q.g = select8(
                lifted,
                _mm256_sub_ps(_mm256_sub_ps(y2, _mm256_mul_ps(cb, set8(0.34414f))), _mm256_mul_ps(cr, set8(0.71414f))),
                p.g);
            q.b = select8(lifted, _mm256_add_ps(_mm256_mul_ps(cb, set8(1.772f)), y2), p.b);
        }
        // Hue and value of the lifted colour, saturation of the original one.
        __m256 h1, s1, v1, h2, s2, v2;
        avx2::rgbToHsvSectors8(p.r, p.g, p.b, &h1, &s1, &v1);
        avx2::rgbToHsvSectors8(q.r, q.g, q.b, &h2, &s2, &v2);
        // Leaves before anything of this group is stored, so with src equal to dst the caller
        // still finds the original pixels.
        if (avx2::unusualSectorHues8(h2, s1) != 0) return k;
        Rgb8 o = avx2::hsvSectorsToRgb8(h2, s1, v2);
        // The lift ran on clamped channels; a source value of 1.3 now gets its 0.3 back on top of
        // the result.
        o.r = _mm256_add_ps(o.r, excessOf8(unsplit.r));
        o.g = _mm256_add_ps(o.g, excessOf8(unsplit.g));
        o.b = _mm256_add_ps(o.b, excessOf8(unsplit.b));
        avx2::storeInterleaved(o, &dst[k].r);
    }
    return k;
}

}  // namespace vusk::dynamic_contrast_rows
