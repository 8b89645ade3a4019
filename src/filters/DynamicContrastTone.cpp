// The tone pass of the grid equalisation, row by row: each pixel's lightness
// remapped through the bilinear blend of its four neighbouring cells' cdfs,
// its saturation corrected near white; and the blends of the toned picture
// with the input.
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "color/ColorConversions.h"
#include "core/MemoryManager.h"
#include "core/PowLut.h"
#include "filters/DynamicContrastDetail.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRows.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/Globals.h"

namespace vusk {

using namespace dynamic_contrast_detail;

BasePositionMap dynamicContrastPositionMap(_Rect<int> region, _Size<int> base, int w, int h) {
    BasePositionMap m;
    const float invW = 1.0f / static_cast<float>(w - 1), invH = 1.0f / static_cast<float>(h - 1);
    if (region.width == base.width && region.height == base.height) {
        m.sx = invW;
        m.sy = invH;
        return m;
    }
    const float invBaseW = 1.0f / static_cast<float>(base.width - 1);
    const float invBaseH = 1.0f / static_cast<float>(base.height - 1);
    m.sx = static_cast<float>(region.width - 1) * invW * invBaseW;
    m.ox = static_cast<float>(region.x) * invBaseW;
    m.sy = static_cast<float>(region.height - 1) * invH * invBaseH;
    m.oy = static_cast<float>(region.y) * invBaseH;
    return m;
}

namespace {

// A pixel's place among the cell centres: the cell left of (above) it and
// the fraction of the way to the next. The same for every pixel of a column
// (row), so found once for each.
struct GridPlace {
    int cell;
    float fraction;
};

GridPlace placeOf(float p) {
    const float p0 = std::floor(p);
    return GridPlace{static_cast<int>(p0), p - p0};
}

// A row goes in three steps over row-long scratch lines: lightness and its
// remapped value pixel by pixel; the saturation factor, whose four divisions
// run several pixels a vector (each pixel's arithmetic on its own, so the
// same values); then the colour back.
struct RowLines {
    std::vector<float> hue, sat, lightness, remapped, factor, powered;
    std::vector<PixelRGB<float>> colour;

    void fit(int w) {
        if (hue.size() == static_cast<std::size_t>(w)) return;
        for (std::vector<float>* v : {&hue, &sat, &lightness, &remapped, &factor, &powered})
            v->resize(static_cast<std::size_t>(w));
        colour.resize(static_cast<std::size_t>(w));
    }
};

// The tone pass of one input with one grid of cdfs, row by row.
class ToneRows {
public:
    ToneRows(const ImageDataRGBf& input, const CdfResult& cdf, const TonePass& pass)
        : pass_(pass),
          w_(input.width()),
          in_(input.data()),
          cdfs_(*cdf.cdfs),
          binScale_(static_cast<float>(pass.bins) * kBinScaleFactor),
          invMax_(1.0f / cdf.maxL),
          maxY_(static_cast<float>(pass.cells.y - 1)),
          saturationPow_(1.0f - pass.saturationAmount, defaultLutSize(), defaultLutInterpolate()),
          keepFaces_(pass.faceMask != nullptr && pass.faceMode >= 1 && pass.faceMode <= 29) {
        const float maxX = static_cast<float>(pass.cells.x - 1);
        columns_.resize(static_cast<std::size_t>(std::max(w_, 0)));
        for (int c = 0; c < w_; ++c)
            columns_[static_cast<std::size_t>(c)] = placeOf(clampPosition(
                (static_cast<float>(c) * pass.position.sx + pass.position.ox) * static_cast<float>(pass.cells.x) - 0.5f,
                maxX));
        // Eight pixels a step where the machine can: the grid of cdfs in one
        // block, and the columns' places apart, for the lanes' reads. The
        // intermediate views keep to the pixel-by-pixel code.
        const std::size_t gridFloats = cdfs_.size() * static_cast<std::size_t>(pass.bins);
        lanes_ = dynamic_contrast_rows::lanesEnabled() && pass.view == 0 && w_ >= 8 &&
                 gridFloats < static_cast<std::size_t>(INT32_MAX) &&
                 cdfs_.size() == static_cast<std::size_t>(pass.cells.x) * pass.cells.y;
        if (!lanes_) return;
        gridBlock_.resize(gridFloats);
        for (std::size_t i = 0; i < cdfs_.size(); ++i)
            std::copy_n(cdfs_[i].data(), pass.bins, gridBlock_.data() + i * static_cast<std::size_t>(pass.bins));
        for (const GridPlace& place : columns_) {
            columnCells_.push_back(place.cell);
            columnFractions_.push_back(place.fraction);
        }
    }

    // The toned pixels of row into lines.colour (w of them); first is the
    // row's first pixel index.
    void tone(int row, std::int64_t first, RowLines& lines) const {
        const GridPlace y = placeOf(clampPosition(
            (static_cast<float>(row) * pass_.position.sy + pass_.position.oy) * static_cast<float>(pass_.cells.y) -
                0.5f,
            maxY_));
        lines.fit(w_);
        // The lanes take whole groups of eight; the rest goes pixel by pixel.
        const int laned = lanes_ ? w_ / 8 * 8 : 0;
        remapRow(first, y, laned, lines);
        // Near white, a pixel that got darker keeps its distance to white in
        // proportion: its saturation moves towards (1 - L) / (1 - L').
        const float satL = pass_.saturationL, satDL = pass_.saturationDL;
        for (int c = laned; c < w_; ++c) {
            const float l1 = lines.lightness[c], l2 = lines.remapped[c];
            const float q1 = (1.0f - l1) / satL;
            const float q2 = std::max(l1 - l2, 0.0f) / satDL;
            lines.factor[c] = 1.0f + ((1.0f - 1.0f / (q2 * q2 * 0.5f + q2 + 1.0f)) / (q1 * q1 * 0.5f + q1 + 1.0f)) *
                                         ((1.0f - l1) / (1.0f - l2) - 1.0f);
        }
        colourRow(first, laned, lines);
    }

private:
    // The cdf is piecewise linear, rising across each bin from the previous
    // bin's cumulative value to its own.
    float lookup(int i, int j, float l) const {
        const std::vector<float>& c = cdfs_[static_cast<std::size_t>(j) * pass_.cells.x + i];
        const float f = clampUnit(l) * binScale_;
        const int b = static_cast<int>(f);
        const float lo = b > 0 ? c[static_cast<std::size_t>(b - 1)] : 0.0f;
        return (c[static_cast<std::size_t>(b)] - lo) * (f - static_cast<float>(b)) + lo;
    }

    // Corners without weight are not read, which keeps the reads inside the
    // grid at its last row and column.
    float bilinear(const GridPlace& px, const GridPlace& py, float l) const {
        const float fx = px.fraction, fy = py.fraction;
        const int i = px.cell, j = py.cell;
        const float c00 = (1.0f - fx != 0.0f && 1.0f - fy != 0.0f) ? lookup(i, j, l) : 0.0f;
        const float c10 = (fx != 0.0f && 1.0f - fy != 0.0f) ? lookup(i + 1, j, l) : 0.0f;
        const float c01 = (1.0f - fx != 0.0f && fy != 0.0f) ? lookup(i, j + 1, l) : 0.0f;
        const float c11 = (fx != 0.0f && fy != 0.0f) ? lookup(i + 1, j + 1, l) : 0.0f;
        return (c00 * (1.0f - fx) + c10 * fx) * (1.0f - fy) + (c01 * (1.0f - fx) + c11 * fx) * fy;
    }

    // Hue, saturation and lightness of the row's pixels and the remapped
    // lightness; the lanes also give the saturation factor of theirs.
    void remapRow(std::int64_t first, const GridPlace& y, int laned, RowLines& lines) const {
        if (laned > 0) {
            dynamic_contrast_rows::ToneGrid grid;
            grid.cdfs = gridBlock_.data();
            grid.cellsX = pass_.cells.x;
            grid.bins = pass_.bins;
            grid.binScale = binScale_;
            grid.columnCell = columnCells_.data();
            grid.columnFraction = columnFractions_.data();
            grid.rowCell = y.cell;
            grid.rowFraction = y.fraction;
            dynamic_contrast_rows::toneLightnessAvx2(
                in_ + first, laned, invMax_, grid, pass_.saturationL, pass_.saturationDL, lines.hue.data(),
                lines.sat.data(), lines.lightness.data(), lines.remapped.data(), lines.factor.data());
        }
        for (int c = laned; c < w_; ++c) {
            const PixelRGB<float>& p = in_[first + c];
            const float r = clampUnit(p.r * invMax_), g = clampUnit(p.g * invMax_), b = clampUnit(p.b * invMax_);
            rgbToHsl(&lines.hue[c], &lines.sat[c], &lines.lightness[c], r, g, b);
            lines.remapped[c] = bilinear(columns_[static_cast<std::size_t>(c)], y, lines.lightness[c]);
        }
    }

    // The colour of pixel k (column c) back from its saturation sat2.
    PixelRGB<float> colourOf(const RowLines& lines, std::int64_t k, int c, float sat2) const {
        float s = clampUnit(sat2), l = clampUnit(lines.remapped[c]);
        if (keepFaces_) {
            const float keep = 1.0f - pass_.faceMask[k];
            s = lines.sat[c] + (s - lines.sat[c]) * keep;
            if (pass_.faceMode == 20) {
                const float floor = std::max(l, lines.lightness[c]);
                l = floor + (l - floor) * keep;
            }
        }
        PixelRGB<float> o;
        hslToRgb(&o.r, &o.g, &o.b, lines.hue[c], s, l);
        return o;
    }

    void colourRow(std::int64_t first, int laned, RowLines& lines) const {
        PixelRGB<float>* const colour = lines.colour.data();
        if (laned > 0) {
            float* const powered = lines.powered.data();
            dynamic_contrast_rows::powLutAvx2(saturationPow_, lines.sat.data(), powered, w_);
            dynamic_contrast_rows::toneColourAvx2(
                laned, lines.hue.data(), lines.sat.data(), lines.lightness.data(), lines.remapped.data(),
                lines.factor.data(), powered, keepFaces_ ? pass_.faceMask + first : nullptr, pass_.faceMode, colour);
            for (int c = laned; c < w_; ++c) colour[c] = colourOf(lines, first + c, c, powered[c] * lines.factor[c]);
            return;
        }
        for (int c = 0; c < w_; ++c) {
            const float l2 = lines.remapped[c];
            if (pass_.view == 12) {
                colour[c] = {l2, l2, l2};
                continue;
            }
            const float sat = lines.sat[c];
            const float sat2 = saturationPow_.pow(sat) * lines.factor[c];
            if (pass_.view == 13)
                colour[c] = {sat, sat, sat};
            else if (pass_.view == 14)
                colour[c] = {sat2, sat2, sat2};
            else
                colour[c] = colourOf(lines, first + c, c, sat2);
        }
    }

    const TonePass& pass_;
    int w_;
    const PixelRGB<float>* in_;
    const CdfGrid& cdfs_;
    float binScale_, invMax_, maxY_;
    PowLut saturationPow_;
    bool keepFaces_;
    bool lanes_ = false;
    std::vector<GridPlace> columns_;
    std::vector<float> gridBlock_;
    std::vector<std::int32_t> columnCells_;
    std::vector<float> columnFractions_;
};

// The tone pass row by row: finish(first, pixels, count) takes each row's
// output pixels (from pixel index first on) as they come out, so a caller can
// fold its own per-pixel step into the same pass.
template <typename Finish>
void toneRows(const ImageDataRGBf& input, const CdfResult& cdf, const TonePass& pass, Finish finish) {
    const ToneRows rows(input, cdf, pass);
    const int w = input.width();
    tbb::enumerable_thread_specific<RowLines> scratch;
    forEachRowUnlessStopped(input.height(), pass.status, [&](int row) {
        const std::int64_t first = static_cast<std::int64_t>(row) * w;
        RowLines& lines = scratch.local();
        rows.tone(row, first, lines);
        finish(first, lines.colour.data(), w);
    });
}

// The blend of a toned pixel o with its input i: a = amount / divider,
// b = 1 - amount.
inline PixelRGB<float> blendedPixel(const PixelRGB<float>& o, const PixelRGB<float>& i, float a, float b) {
    return {a * o.r + b * i.r, a * o.g + b * i.g, a * o.b + b * i.b};
}

}  // namespace

void applyDynamicContrastTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdf,
                              const TonePass& pass) {
    PixelRGB<float>* out = output.data();
    toneRows(input, cdf, pass, [out](std::int64_t first, const PixelRGB<float>* row, int count) {
        std::copy_n(row, count, out + first);
    });
}

namespace {

// out = a * toned + b * in over count pixels (out may be toned or in), with
// the clamped luma of each result when clampedLuma is given; eight lanes a
// step where lanes allows, pixel by pixel otherwise.
void blendSpan(const PixelRGB<float>* toned, const PixelRGB<float>* in, PixelRGB<float>* out, float* clampedLuma,
               int count, float a, float b, bool lanes) {
    const int laned = lanes ? dynamic_contrast_rows::blendAvx2(toned, in, out, clampedLuma, count, a, b) : 0;
    for (int c = laned; c < count; ++c) {
        const PixelRGB<float> v = blendedPixel(toned[c], in[c], a, b);
        out[c] = v;
        if (clampedLuma != nullptr) clampedLuma[c] = luma(clampValue(v));
    }
}

// blendSpan of an already toned picture in place, on all cores.
void blendToned(PixelRGB<float>* out, const PixelRGB<float>* in, float* clampedLuma, int width, int height, float a,
                float b) {
    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    forEachPixelRun(width, height, [&](std::int64_t begin, std::int64_t end) {
        constexpr std::int64_t kPiece = 1 << 20;
        for (std::int64_t first = begin; first < end; first += kPiece)
            blendSpan(out + first, in + first, out + first, clampedLuma != nullptr ? clampedLuma + first : nullptr,
                      static_cast<int>(std::min(kPiece, end - first)), a, b, lanes);
    });
}

}  // namespace

void blendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, float amount, float divider) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    blendToned(output.data(), input.data(), nullptr, input.width(), input.height(), a, b);
}

void dynamic_contrast_detail::blendedTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdf,
                                          const TonePass& pass, float amount, float divider, float* clampedLuma) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    PixelRGB<float>* out = output.data();
    const PixelRGB<float>* in = input.data();
    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    toneRows(input, cdf, pass, [&](std::int64_t first, const PixelRGB<float>* row, int count) {
        blendSpan(row, in + first, out + first, clampedLuma != nullptr ? clampedLuma + first : nullptr, count, a, b,
                  lanes);
    });
}

void dynamic_contrast_detail::blendWithClampedLuma(ImageDataRGBf& output, const ImageDataRGBf& input, float amount,
                                                   float divider, float* clampedLuma) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    blendToned(output.data(), input.data(), clampedLuma, input.width(), input.height(), a, b);
}

float dynamicContrastThresholdWeight(float a, float black, float white, float edge) {
    if (!(a >= black && a <= white)) return 0.0f;
    // Without an edge the ramp has no width: full weight up to both thresholds.
    if (!(edge > 0.0f) || !std::isfinite(edge)) return 1.0f;
    const float s = a > white - edge ? (white - a) / edge : (a - black) / edge;
    if (s < 0.5f) return 2.0f * s * s;
    if (s < 1.0f) return 1.0f - 2.0f * (s - 1.0f) * (s - 1.0f);
    return 1.0f;
}

void thresholdBlendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, const ThresholdBlend& blend) {
    const int w = input.width(), h = input.height();
    if (w <= 0 || h <= 0) return;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const PixelRGB<float>* in = input.data();
    PixelRGB<float>* out = output.data();
    // Windows far wider than the image only repeat its border; held there,
    // a tiny region of a huge canvas cannot ask the filter for vast buffers.
    const float reach = 4.0f * static_cast<float>(std::max(w, h));
    const float radius = std::min(blend.radius, reach);
    // The luma, smoothed in place, and the smoothing's rings: one pool
    // block, in the pages the equalisation gave back before it.
    const PoolBlock block(dynamicContrastSmoothingBytes(w, h, radius), PoolBlock::InIdleBlock{});
    float* lumaPlane = block.as<float>();
    const float* smooth = lumaPlane;
    forEachPixelIndex(w, h, [&](std::int64_t k) { lumaPlane[k] = luma(in[k]); });
    guidedFilter(lumaPlane, lumaPlane, static_cast<std::size_t>(w), static_cast<std::size_t>(h), radius, 0.04f,
                 lumaPlane + n);
    const float* mask = blend.restoreMask;
    // The face restore rides on the same pass: (x t)(1 - m) is what the two
    // blends give one after the other, and m = 1 still gives the input exactly.
    forEachPixelIndex(w, h, [&](std::int64_t k) {
        float t = dynamicContrastThresholdWeight(smooth[k], blend.black, blend.white, blend.edge);
        if (mask != nullptr) t *= 1.0f - mask[k];
        const PixelRGB<float> o = out[k], i = in[k];
        out[k] = {(o.r - i.r) * t + i.r, (o.g - i.g) * t + i.g, (o.b - i.b) * t + i.b};
    });
}

}  // namespace vusk
