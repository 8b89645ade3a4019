/*
 * Merges a bracket into one radiance image as a weighted mean. Each frame's channels are limited,
 * linearized through a shared curve and scaled by relative exposure, and brighter samples count
 * more. Once all rows are done, a clip range measured on the result stretches it, with a ceiling
 * of 2. On request the last frame's luminance is written out as well and normalized separately.
 * The frames must already be in their final order, because the first and last positions have a
 * meaning here.
 */
#include "hdr/RadianceMerge.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "color/Curve.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "hdr/ClipRange.h"
#include "hdr/HDRMath.h"

namespace vusk {

namespace {

constexpr float kLinearExponent = 1.7f;
// Serves twice: as the limit for input channels and as the ceiling of the stretched result.
constexpr float kRadianceLimit = 2.0f;
constexpr double kClipFraction = 0.9999;
constexpr float kFlatRange = 1e-6f;
constexpr float kSmallestNormal = 1.1754944e-38f;

const grfx::curve_ext_t& linearizingCurve() {
    // Built once on first use and then shared; C++ makes the initialization of a local static
    // thread-safe.
    static const grfx::curve_ext_t curve([](float x) { return std::pow(std::max(x, 0.0f), kLinearExponent); });
    return curve;
}

bool validBracket(const std::vector<HDRFrame>& frames) {
    if (framesShareOneSize(frames)) return true;
    LogError("[HDR] [Merge] no frames, or frames without pixels or of different sizes");
    return false;
}

void normalizePlane(float* plane, std::int64_t n) {
    using Range = std::pair<float, float>;
    const float big = std::numeric_limits<float>::max();
    // The start value is an inverted range, so the first real sample replaces both ends and an
    // empty plane yields a negative extent.
    const Range range = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, n), Range{big, -big},
        [plane](const tbb::blocked_range<std::int64_t>& r, Range acc) {
            for (std::int64_t i = r.begin(); i < r.end(); ++i) {
                // The accumulator comes first on purpose: std::min and std::max then keep it when
                // the sample is not-a-number.
                acc.first = std::min(acc.first, plane[i]);
                acc.second = std::max(acc.second, plane[i]);
            }
            return acc;
        },
        [](Range a, const Range& b) {
            return Range{std::min(a.first, b.first), std::max(a.second, b.second)};
        });
    const float extent = range.second - range.first;
    // A constant plane stays as it is instead of being divided by almost zero. Otherwise a range
    // of 0.1 to 0.6 maps 0.35 to 0.5.
    if (!(extent > kSmallestNormal)) return;
    const float low = range.first;
    const float inverse = 1.0f / extent;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, n), [=](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t i = r.begin(); i < r.end(); ++i) plane[i] = (plane[i] - low) * inverse;
    });
}

}  // namespace

// Evaluates the same curve as mergeExposures, so both stay in step if the exponent changes.
float mergeLinearize(float x) { return linearizingCurve().evaluate(x); }

void mergeExposures(const std::vector<HDRFrame>& frames, PixelRGB<float>* radiance, float* referenceLuma) {
    // On an invalid bracket both output buffers are left unwritten.
    if (!validBracket(frames)) return;
    const int width = frames[0].image->width();
    const int height = frames[0].image->height();
    const std::size_t n = frames.size();

    std::vector<const PixelRGB<float>*> pixels(n);
    std::vector<float> multipliers(n);
    const float evRef = frames[(n + 1) / 2 - 1].exposure;
    for (std::size_t i = 0; i < n; ++i) {
        pixels[i] = frames[i].image->data();
        multipliers[i] = std::pow(2.0f, frames[i].exposure - evRef);
    }
    // Every factor is the ratio m_0 / m_i, so the result does not depend on
    // which frame is the reference.
    const float k = 1.0f / multipliers[0];
    std::vector<float> scales(n);
    // Relative exposures of -2, 0 and 2 stops give multipliers 0.25, 1 and 4, hence scales 1, 0.25
    // and 0.0625: the first frame is the unit and longer exposures are scaled down.
    for (std::size_t i = 0; i < n; ++i) scales[i] = 1.0f / (k * multipliers[i]);
    const grfx::curve_ext_t& lin = linearizingCurve();
    const PixelRGB<float>* last = pixels[n - 1];

    forEachRow(height, [&](int y) {
        const std::int64_t rowStart = static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::int64_t p = rowStart + x;
            float sr = 0.0f, sg = 0.0f, sb = 0.0f, total = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const PixelRGB<float>& px = pixels[i][p];
                const float r = hdr::clampTo(px.r, kRadianceLimit);
                const float g = hdr::clampTo(px.g, kRadianceLimit);
                const float b = hdr::clampTo(px.b, kRadianceLimit);
                // The weight is the mean of the limited channels, so a black sample adds nothing
                // and one at the limit counts 2.
                const float w = (g + r + b) * 0.33333334f;
                const float s = scales[i];
                sr += lin.evaluate(r) * s * w;
                sg += lin.evaluate(g) * s * w;
                sb += lin.evaluate(b) * s * w;
                total += w;
            }
            auto divide = [total](float sum) {
                const float v = sum / total;
                // If every frame is black at this pixel, total is 0 and the quotient not-a-number;
                // the result is 0 instead.
                return total == 0.0f || std::isnan(total) || std::isnan(v) ? 0.0f : v;
            };
            radiance[p] = {divide(sr), divide(sg), divide(sb)};
            if (referenceLuma) referenceLuma[p] = (0.587f * last[p].g + 0.299f * last[p].r) + 0.114f * last[p].b;
        }
    });

    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    // Needs the complete plane, so it cannot move into the row loop.
    if (referenceLuma) normalizePlane(referenceLuma, count);

    // Plain names, as the pixel lambda captures them.
    const std::pair<float, float> clip =
        findClipRange(radiance, static_cast<std::size_t>(width), static_cast<std::size_t>(height), kClipFraction);
    const float low = clip.first, high = clip.second;
    LogComment("[HDR] [Merge] frame min %f max %f", low, high);
    // Written as a negation so that a not-a-number range counts as flat too; then low is
    // subtracted without a division.
    const bool flat = !(high - low >= kFlatRange);
    const float range = high - low;
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        PixelRGB<float>& px = radiance[p];
        for (float* c : {&px.r, &px.g, &px.b}) {
            // With low 0.02 and high 0.52, 0.27 becomes 0.5. Values above high land above 1 and
            // are kept up to the limit of 2.
            float v = flat ? *c - low : (*c - low) / range;
            if (v >= kRadianceLimit) v = kRadianceLimit;
            *c = v;
        }
    });
}

}  // namespace vusk
