// The per-pixel passes of the grid equalisation on eight pixels a step, for
// machines with AVX2 (kernels::hasAvx2()). Each lane does the arithmetic of
// the portable passes in DynamicContrastHistograms.cpp, DynamicContrastTone.cpp
// and DynamicContrastShadows.cpp in the same order, so the results are the same
// to the bit; the callers run the portable code on what is left over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/PowLut.h"
#include "core/Types.h"

namespace vusk::dynamic_contrast_rows {

// Whether the passes take eight pixels a step: on a machine with AVX2 unless
// turned off, which the tests do to compare both forms.
bool lanesEnabled();
void enableLanes(bool on);

// One row's place in the grid of cdfs: every cdf of bins floats one after
// the other, row-major; each column's cell and fraction of the way to the
// next; the row's.
struct ToneGrid {
    const float* cdfs = nullptr;
    int cellsX = 1;
    int bins = 2;
    float binScale = 0.0f;
    const std::int32_t* columnCell = nullptr;
    const float* columnFraction = nullptr;
    int rowCell = 0;
    float rowFraction = 0.0f;
};

// The first step of a tone row over count pixels (a multiple of 8): hue,
// saturation and lightness of each pixel scaled by invMax and clamped, its
// remapped lightness, and the saturation factor near white.
void toneLightnessAvx2(const PixelRGB<float>* in, int count, float invMax, const ToneGrid& grid, float satL,
                       float satDL, float* hue, float* sat, float* lightness, float* remapped, float* factor);

// table.pow of each of count values (in may be out).
void powLutAvx2(const PowLut& table, const float* in, float* out, int count);

// The last step: the colour of each pixel back from its hue, its powered
// saturation times the factor and its remapped lightness, clamped, with the
// face mask's hold (faceMask may be null; modes as the tone pass's).
void toneColourAvx2(int count, const float* hue, const float* sat, const float* lightness, const float* remapped,
                    const float* factor, const float* powered, const float* faceMask, int faceMode,
                    PixelRGB<float>* out);

// The blend of toned pixels with their inputs, a * toned + b * in, into out
// (which may be in), with the luma of each result clamped to [0, 1] when
// clampedLuma is given; returns how many leading pixels it did (count / 8 * 8).
int blendAvx2(const PixelRGB<float>* toned, const PixelRGB<float>* in, PixelRGB<float>* out, float* clampedLuma,
              int count, float a, float b);

// Over the leading count / 8 * 8 pixels: maxL raised to their largest
// channel value (NaN left out) and clipped increased by the count of their
// channel values that are not at most 1 (NaN counted); returns how many
// pixels it took.
std::int64_t maxAndClippedAvx2(const PixelRGB<float>* pixels, std::int64_t count, float& maxL, std::int64_t& clipped);

// The histogram bin of each of the leading count / 8 * 8 pixels: the
// lightness of the pixel scaled by invMax and clamped, times binScale,
// truncated; returns how many it did.
std::int64_t histogramBinsAvx2(const PixelRGB<float>* pixels, std::int64_t count, float invMax, float binScale,
                               std::uint32_t* bins);

// The histogram window's weights of one row: 1 / (1 + d + d^2 / 2 + d^3 / 6)
// with d = (dx2[x] + dy2) / 2, for the leading count / 8 * 8 of them.
void histogramWeightsAvx2(const float* dx2, std::size_t count, float dy2, float* weights);

// One row of eight histogram windows filled together: pixel t of count, of
// bin bins[t], adds weights[g][t] to lane g of the eight floats at
// histograms + 8 * bins[t], for g < 8, pixel after pixel (a lane's additions
// in the order of its pixels). Each row of weights is readable up to count
// rounded up to a multiple of 8.
void histogramRowAvx2(const std::uint32_t* bins, int count, const float* const* weights, float* histograms);
// histogramRowAvx2 of the same pixels for two rows of windows (of two grid
// rows), each of their histograms taking its additions in the same order.
void histogramRowsAvx2(const std::uint32_t* bins, int count, const float* const* upperWeights, float* upperHistograms,
                       const float* const* lowerWeights, float* lowerHistograms);

// The shadows lift of pixels [0, n) of src into dst (which may be src), each
// clamped to [0, 1] and its excess above 1 added back, by the smoothed luma;
// k0 = 1 - 0.65 gamma. Returns how many leading pixels it did, a multiple of
// 8: it stops before a group of eight that wants the portable code.
std::int64_t liftAvx2(const PixelRGB<float>* src, PixelRGB<float>* dst, const float* smooth, std::int64_t n, float k0);

}  // namespace vusk::dynamic_contrast_rows
