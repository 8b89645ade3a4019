/*
 * Fits a tone curve between two images and applies it. Both images are reduced to small grids of
 * mean encoded luma, and the four parameters are then searched one after another, each search
 * keeping the values found before it. The fitted curve finally runs over the full-size second
 * image, channel by channel, between the same gamma encoding and its decoding. The last function
 * hands a separate brightness and contrast search to the raw tone code.
 */
#include "hdr/ToneMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/BuiltinCurves.h"
#include "color/SCurve.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"
#include "hdr/HDRMath.h"
#include "raw/RawToneAdjustment.h"
#include "raw/SlopeBisection.h"

namespace vusk {

namespace {

constexpr int kMaxGridColumns = 512;

struct SearchRange {
    float lo, hi, step;
};
// Each range must be wider than its step, or the search would leave the parameter at its start
// value.
constexpr SearchRange kGainRange{0.1f, 2.0f, 0.01f};
constexpr SearchRange kContrastRange{0.87f, 1.0f, 0.0001f};
constexpr SearchRange kPivotRange{0.4f, 0.8f, 0.01f};
constexpr SearchRange kBlendRange{0.0f, 1.0f, 0.01f};

// Channels are clamped after encoding and before weighting; the weights add up to 1, so a
// highlight above the range cannot push a cell's mean past 1.
float encodedLuma(const PixelRGB<float>& p, const grfx::curve_ext_t& enc) {
    using hdr::clamp01;
    return 0.299f * clamp01(enc.evaluate(p.r)) + 0.587f * clamp01(enc.evaluate(p.g)) +
           0.114f * clamp01(enc.evaluate(p.b));
}

}  // namespace

float toneMatchCurve(float x, const ToneMatch& fit) { return applySCurveGain(x, fit.gain, fit.contrast, fit.pivot); }

// The cosine term meets y at 0, 0.5 and 1, so those values stay put whatever the blend. Between
// them contrast grows: y = 0.25 has a cosine term of 0.146, and a blend of 0.5 gives 0.198.
float toneMatchBlend(float y, float curveBlend) {
    const float angle = static_cast<float>(M_PI * static_cast<double>(y + 1.0f));
    return y + (0.5f * std::cos(angle) + 0.5f - y) * curveBlend;
}

double toneMatchError(const ToneMatchGrids& grids, const ToneMatch& fit, bool blend) {
    const std::int64_t cells = static_cast<std::int64_t>(grids.gw) * grids.gh;
    // Zero cells make this 0.0 / 0.0, which yields the NaN without touching the grids.
    if (cells <= 0) return 0.0 / static_cast<double>(cells);
    // The curve is the cost and runs on all cores; the squares are added on
    // one thread in cell order, so the sum (and every search step that
    // compares two of them) does not depend on the split.
    std::vector<float> squares(static_cast<std::size_t>(cells));
    forEachPixelIndex(grids.gw, grids.gh, [&](std::int64_t i) {
        float model = toneMatchCurve(grids.second[i], fit);
        if (blend) model = toneMatchBlend(model, fit.curveBlend);
        const float d = grids.first[i] - model;
        squares[static_cast<std::size_t>(i)] = d * d;
    });
    double sum = 0.0;
    for (const float square : squares) sum += square;
    return sum / static_cast<double>(cells);
}

void searchToneMatchParameter(const ToneMatchGrids& grids, ToneMatch& fit, bool blend, float lo, float hi, float step,
                              float* parameter) {
    // The error is computed anew from fit, held by reference, so parameter must point into this
    // same fit; a pointer into a copy would leave the error unchanged during the search.
    bisectOnSlope(lo, hi, step, parameter, [&] { return toneMatchError(grids, fit, blend); });
}

void fitToneMatch(const PixelRGB<float>* first, const PixelRGB<float>* second, int width, int height,
                  ToneMatch* result) {
    *result = kToneMatchStart;
    if (width <= 0 || height <= 0) return;
    const int gw = std::min(width, kMaxGridColumns);
    // Keeps the aspect ratio: 4000 x 3000 gives 512 x 384 cells. The grid never has more columns
    // or rows than the image, so each cell receives at least one pixel and no count stays 0.
    const int gh = static_cast<int>(static_cast<std::int64_t>(height) * gw / width);
    const std::uint64_t bytes = static_cast<std::uint64_t>(gw) * static_cast<std::uint64_t>(gh) * sizeof(float);
    // The loops below add into these blocks, so they must start out as zeros.
    const PoolBlock sumA(bytes, true), countA(bytes, true), sumB(bytes, true), countB(bytes, true);
    const grfx::curve_ext_t& enc = gamma22EncodeCurve();

    // A grid row gathers a run of image rows; each sums its rows in order, so
    // the sums are those of one pass in row order.
    forEachRow(gh, [&](int gy) {
        // Both bounds round up, so neighbouring runs meet without gap or overlap: 10 image rows on
        // 4 grid rows split at 0, 3, 5, 8 and 10. Each grid row is therefore written by one call
        // only, and the parallel sums need no lock.
        const int yBegin = static_cast<int>((static_cast<std::int64_t>(gy) * height + gh - 1) / gh);
        const int yEnd = std::min(height, static_cast<int>((static_cast<std::int64_t>(gy + 1) * height + gh - 1) / gh));
        const std::int64_t cellRow = static_cast<std::int64_t>(gy) * gw;
        float* sa = sumA.as<float>() + cellRow;
        float* ca = countA.as<float>() + cellRow;
        float* sb = sumB.as<float>() + cellRow;
        float* cb = countB.as<float>() + cellRow;
        for (int y = yBegin; y < yEnd; ++y) {
            const std::int64_t row = static_cast<std::int64_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const int cell = static_cast<int>(static_cast<std::int64_t>(x) * gw / width);
                sa[cell] += encodedLuma(first[row + x], enc);
                ca[cell] += 1.0f;
                sb[cell] += encodedLuma(second[row + x], enc);
                cb[cell] += 1.0f;
            }
        }
    });
    // From here the sum blocks hold means, which the searches read through the pointers in grids.
    divideSumsByCounts(sumA.as<float>(), countA.as<float>(), gw, gh);
    divideSumsByCounts(sumB.as<float>(), countB.as<float>(), gw, gh);

    ToneMatch fit = kToneMatchStart;
    const ToneMatchGrids grids{gw, gh, sumA.as<float>(), sumB.as<float>()};
    // The order matters, as each search sees the results of the earlier ones. The first three
    // leave the blend out of the model, so its start value has no effect on them; the blend is
    // then fitted on the finished curve.
    searchToneMatchParameter(grids, fit, false, kGainRange.lo, kGainRange.hi, kGainRange.step, &fit.gain);
    searchToneMatchParameter(grids, fit, false, kContrastRange.lo, kContrastRange.hi, kContrastRange.step,
                             &fit.contrast);
    searchToneMatchParameter(grids, fit, false, kPivotRange.lo, kPivotRange.hi, kPivotRange.step, &fit.pivot);
    searchToneMatchParameter(grids, fit, true, kBlendRange.lo, kBlendRange.hi, kBlendRange.step, &fit.curveBlend);
    *result = fit;
}

void applyToneMatch(const PixelRGB<float>*, PixelRGB<float>* second, int width, int height, const ToneMatch* fit) {
    const grfx::curve_ext_t& enc = gamma22EncodeCurve();
    const grfx::curve_ext_t& dec = gamma22DecodeCurve();
    const ToneMatch f = *fit;
    // The parameters were fitted on encoded values, so the curve has to run between encoding and
    // decoding. Negative results are cut to 0 before decoding.
    auto tone = [&](float c) {
        const float m = toneMatchBlend(toneMatchCurve(enc.evaluate(c), f), f.curveBlend);
        return dec.evaluate(hdr::positiveOrZero(m));
    };
    forEachRow(height, [&](int y) {
        PixelRGB<float>* row = second + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) row[x] = {tone(row[x].r), tone(row[x].g), tone(row[x].b)};
    });
}

// The fit reads second before the second call overwrites it, so the two steps cannot be swapped or
// interleaved.
void matchTone(const PixelRGB<float>* first, PixelRGB<float>* second, int width, int height) {
    ToneMatch fit;
    fitToneMatch(first, second, width, height, &fit);
    applyToneMatch(first, second, width, height, &fit);
}

void searchBrightnessContrast(BrightnessContrastFitContext** context, float lo, float hi, float step,
                              float* parameter) {
    const BrightnessContrastFitContext& c = **context;
    // Brightness and contrast go in as pointers, so a change made through parameter shows in the
    // grids when it is one of those two.
    const ToneFitGrids grids{*c.rows, *c.columns, *c.target, *c.source, c.brightness, c.contrast};
    bisectToneParameter(grids, lo, hi, step, parameter);
}

}  // namespace vusk
