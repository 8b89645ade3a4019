/*
 * Blurs an image more strongly the farther a pixel lies from a tilted line, guided by column
 * bounds for each row. The entry function lets a callback fill those bounds, refuses parameters
 * the buffers could not serve, then three times builds a summed-area table of the current image
 * and writes box means from it into the destination. A pass takes its samples from the finished
 * table alone, so rows can run in parallel and the destination may be the source.
 */
#include "analysis/BandedGradientBlur.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "filters/MirroredSummedArea.h"
#include "frame/Log.h"

namespace vusk {

namespace {

using Pixel = PixelRGB<float>;

// What the passes rely on: sizes that fit the padded buffers and a radius
// the mirrored border can serve.
bool consistent(const BandedBlurParams& p) {
    // With width 100, height 80 and radius 10 the padded sizes must be 121 and 101. The strict
    // distance test keeps the divisor of the graded radius above zero.
    const std::int64_t r = p.maxRadius;
    return p.width > 0 && p.height > 0 && r >= 0 && r <= std::min(p.width, p.height) - 1 &&
           p.paddedHeight == p.height + 2 * r + 1 && p.paddedWidth == p.width + 2 * r + 1 &&
           p.outerDistance > p.innerDistance;
}

inline void boxMeanAt(const MirroredSummedArea& table, Pixel* destination, const BandedBlurParams& p, std::int32_t y,
                      std::int32_t x, std::int32_t radius, double area) {
    destination[static_cast<std::size_t>(y) * p.width + x] = table.boxMean(x, y, radius, area);
}

// (2 rho + 1)^2, squared in 64 bits.
inline double boxArea(std::int32_t radius) {
    // In 32 bits the square would overflow from radius 23170 on, where the side is 46341.
    const std::int64_t side = 2 * std::int64_t{radius} + 1;
    return static_cast<double>(side * side);
}

inline void gradedBoxMeanAt(const MirroredSummedArea& table, Pixel* destination, const BandedBlurParams& p, float level,
                            std::int32_t y, std::int32_t x) {
    const float a = p.angleRadians;
    // Differences of the record's fields are taken in 64 bits: extreme
    // centres or distances must not overflow.
    const float u = std::tan(a) * static_cast<float>(std::int64_t{x} - p.centerX) + static_cast<float>(p.centerY) -
                    static_cast<float>(y);
    // u is the vertical offset from the line, and cos(a) turns it into a perpendicular distance. z
    // is then 0 at the inner distance and 10 at the outer one, where g is about 1.05 and 9.17.
    // With maxRadius 50 the first pass takes radius 6 at the inner distance and 46 at the outer
    // one.
    const float d = std::abs(u * std::cos(a)) - static_cast<float>(p.innerDistance);
    const float z = d * 10.0f / static_cast<float>(std::int64_t{p.outerDistance} - p.innerDistance);
    const double g = std::exp(static_cast<double>(z) * 0.51 - 3.0) + 1.0;
    // With r = 0 an overflowed factor would make 0 x inf = NaN; the radius
    // is 0 there whatever the factor.
    const float spread = p.maxRadius == 0 ? 0.0f : static_cast<float>(g) * static_cast<float>(p.maxRadius) * 0.1f;
    // A pixel whose value falls below 1 in a later pass keeps what the previous pass left there.
    // The negated test also stops NaN before the integer cast.
    const float big = spread + 1.0f - level;
    // Compared with r before truncating, since far from the line the
    // exponential overflows to infinity.
    if (!(big >= 1.0f)) return;
    const std::int32_t radius = big >= static_cast<float>(p.maxRadius) ? p.maxRadius : static_cast<std::int32_t>(big);
    boxMeanAt(table, destination, p, y, x, radius, boxArea(radius));
}

void bandedBlurPass(const MirroredSummedArea& table, Pixel* destination, const BandedBlurSpans& spans,
                    const BandedBlurParams& p, float level) {
    const std::int32_t r = p.maxRadius;
    const double fullArea = boxArea(r);
    tbb::parallel_for(std::int32_t{0}, p.height, [&](std::int32_t y) {
        // The bounds must already be sorted and within 0..width, as the loops write without
        // checking them.
        const auto& e = spans[static_cast<std::size_t>(y)];
        for (std::int32_t x = 0; x < e[0]; ++x) boxMeanAt(table, destination, p, y, x, r, fullArea);
        for (std::int32_t x = e[0]; x < e[1]; ++x) gradedBoxMeanAt(table, destination, p, level, y, x);
        for (std::int32_t x = e[2]; x < e[3]; ++x) gradedBoxMeanAt(table, destination, p, level, y, x);
        for (std::int32_t x = e[3]; x < p.width; ++x) boxMeanAt(table, destination, p, y, x, r, fullArea);
    });
}

// Positions in 64 bits: a centre plus a distance may lie beyond 32 bits.
void drawSquareMarker(Pixel* image, const BandedBlurParams& p, std::int64_t x, std::int64_t y) {
    // A markerSize of 4000 gives s = 10 and a square of 20 by 20 pixels, the upper bounds being
    // exclusive; below 400 nothing is drawn. A square wholly off the image is limited to an empty
    // range.
    const std::int64_t s = p.markerSize / 400;
    const auto limit = [](std::int64_t v, std::int32_t size) {
        return std::min<std::int64_t>(size, std::max<std::int64_t>(v, 0));
    };
    const std::int64_t y0 = limit(y - s, p.height), y1 = limit(y + s, p.height);
    const std::int64_t x0 = limit(x - s, p.width), x1 = limit(x + s, p.width);
    for (std::int64_t row = y0; row < y1; ++row)
        for (std::int64_t column = x0; column < x1; ++column)
            image[static_cast<std::size_t>(row) * p.width + column] = {1.0f, 1.0f, 1.0f};
}

void drawBandMarkers(Pixel* image, const BandedBlurParams& p) {
    drawSquareMarker(image, p, p.centerX, p.centerY);
    for (const std::int32_t distance : {p.innerDistance, p.outerDistance}) {
        const float dyf = std::abs(std::cos(p.angleRadians) * static_cast<float>(distance));
        const float dxf = std::sin(p.angleRadians) * static_cast<float>(distance);
        // Truncating before the offset is added and subtracted keeps the two squares symmetric
        // about the centre: -3.7 becomes -3 and gives offsets of -3 and 3.
        const auto dy = static_cast<std::int64_t>(dyf);
        const auto dx = static_cast<std::int64_t>(dxf);
        drawSquareMarker(image, p, std::int64_t{p.centerX} + dx, std::int64_t{p.centerY} + dy);
        drawSquareMarker(image, p, std::int64_t{p.centerX} - dx, std::int64_t{p.centerY} - dy);
    }
}

}  // namespace

void accumulateColumns(const PixelRGB<double>* rowSums, PixelRGB<double>* integral, const BandedBlurParams* params) {
    const BandedBlurParams& p = *params;
    // A negative size would become a huge one in the casts to size_t.
    if (p.paddedWidth <= 0 || p.paddedHeight <= 0) return;
    accumulateSummedAreaColumns(rowSums, integral, static_cast<std::size_t>(p.paddedWidth),
                                static_cast<std::size_t>(p.paddedHeight));
}

void drawSpanBoundaries(Pixel* image, BandedBlurSpans spans, const BandedBlurParams* params) {
    const BandedBlurParams& p = *params;
    // The table may have fewer rows than the image, and a negative height must not wrap to a large
    // count.
    const auto rows = static_cast<std::int32_t>(std::min<std::size_t>(spans.size(), std::max(p.height, 0)));
    tbb::parallel_for(std::int32_t{0}, rows, [&](std::int32_t y) {
        for (const std::int32_t v : spans[static_cast<std::size_t>(y)])
            if (v > 0 && v < p.width) image[static_cast<std::size_t>(y) * p.width + v - 1] = {1.0f, 1.0f, 1.0f};
    });
}

void bandedGradientBlur(const Pixel* source, Pixel* destination, BandedBlurParams* params,
                        BandedBlurSpanCallback fillSpans) {
    if (params->width <= 0 || params->height <= 0) return;
    // With every bound at the width, e0 covers the whole row, so without a callback all pixels get
    // the maximum radius.
    BandedBlurSpans spans(static_cast<std::size_t>(params->height),
                          {params->width, params->width, params->width, params->width});
    if (fillSpans != nullptr) fillSpans(spans, params);
    // Copied only after the callback, which may change the record or resize the table; everything
    // below works from this one snapshot.
    const BandedBlurParams p = *params;
    if (!consistent(p) || spans.size() != static_cast<std::size_t>(p.height)) {
        LogError("bandedGradientBlur: refused an inconsistent call (%dx%d, padded %dx%d, radius %d, distances %d..%d)",
                 p.width, p.height, p.paddedWidth, p.paddedHeight, p.maxRadius, p.innerDistance, p.outerDistance);
        return;
    }
    // For a width of 100, {120, -5, 40, 60} becomes {0, 40, 60, 100}, so the loops of a pass never
    // overlap or leave the row.
    for (auto& e : spans) {
        for (std::int32_t& v : e) v = std::clamp(v, 0, p.width);
        std::sort(e.begin(), e.end());
    }
    MirroredSummedArea table(p.width, p.height, p.maxRadius);
    // Later passes read the destination, so the unwritten middle span must hold the image there
    // from the start.
    for (int pass = 0; pass < 3; ++pass) {
        table.build(pass == 0 ? source : destination);
        bandedBlurPass(table, destination, spans, p, static_cast<float>(pass));
    }
    // Drawn after the last pass, so the markers stay sharp.
    drawBandMarkers(destination, p);
}

}  // namespace vusk
