/*
 * Estimates and applies a gain, brightness and contrast adjustment for raw renderings.
 * estimateRawBrightnessContrast drives the estimate: it picks a gain from the rendering's
 * highlights, applies it, fits brightness and contrast against a reference picture, and then
 * applies those as well. The fit compares two coarse luminance grids, and its error function reads
 * the trial parameters through pointers held in ToneFitGrids. applyRawTone and revertRawTone work
 * on one pixel, and toneImage runs either of them over a whole image. The order gain, brightness,
 * contrast is shared by the estimate and applyRawTone, so a change to one has to be made in both.
 */
#include "raw/RawToneAdjustment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/PowLut.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedBrightnessHelpers.h"
#include "filters/PixelLoops.h"
#include "filters/ResizeArea.h"
#include "filters/ToneHelpers.h"
#include "frame/Globals.h"
#include "frame/Log.h"
#include "raw/SlopeBisection.h"

namespace vusk {

namespace {

// Offset that keeps black from being a fixed point of the gain.
constexpr float kGainOffset = 0.001f;
// 800 pixels per 7360 x 4912 frame count as highlights.
constexpr std::uint64_t kHighlightPixels = 800;
constexpr std::uint64_t kHighlightFrame = 36152320;
constexpr float kMaxGain = 3.0f;
constexpr int kMaxGridColumns = 512;
constexpr float kFitStep = 0.01f;

// Opposite values of k give reciprocal exponents: 0.5 gives 1.5 and -0.5 gives 1 / 1.5, about
// 0.667. Zero takes the second branch and gives 1.
float contrastExponent(float k) { return k > 0.0f ? std::fabs(k) + 1.0f : 1.0f / (std::fabs(k) + 1.0f); }

float maxColour(const PixelARGB<float>& p) { return std::max(std::max(p.r, p.g), p.b); }

// Bin of a largest colour on the 256-bin scale; what does not convert to a
// bin (negative, NaN, above the scale) is a highlight.
unsigned gainBin(float m) {
    const float scaled = m * 255.0f;
    if (!(scaled >= 0.0f) || scaled >= 255.0f) return 255;
    return static_cast<unsigned>(scaled);
}

// Compares pixel totals, not sides, in 64 bits so that large images do not overflow int.
bool sameOrLarger(const _ImageData<PixelRGB<float>>& destination, const _ImageData<PixelRGB<float>>& source) {
    return static_cast<std::int64_t>(destination.width()) * destination.height() >=
           static_cast<std::int64_t>(source.width()) * source.height();
}

// Runs op over each source pixel and stores the result at the same index in the destination. On a
// missing argument or a destination that is too small it prints a message under the caller's
// signature and writes nothing.
template <typename Op>
void toneImage(const char* signature, const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
               const std::shared_ptr<_ImageData<PixelRGB<float>>>& destination, const RawToneAdjustment* adjustment,
               Op op) {
    if (!source || !destination || adjustment == nullptr) {
        std::fprintf(stderr, "%s: missing image or adjustment\n", signature);
        return;
    }
    if (!sameOrLarger(*destination, *source)) {
        std::fprintf(stderr, "%s: destination smaller than source\n", signature);
        return;
    }
    const int width = source->width();
    const PixelRGB<float>* src = source->data();
    PixelRGB<float>* dst = destination->data();
    forEachRow(source->height(), [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // op changes its arguments in place, so it works on a copy and the source stays as it
            // is.
            PixelRGB<float> p = src[row + x];
            op(adjustment, p.r, p.g, p.b);
            dst[row + x] = p;
        }
    });
}

}  // namespace

// Recomputes the exponent and calls std::pow each time. The full-size pass of
// estimateRawBrightnessContrast uses a table built from the same contrastExponent instead.
float contrastCurve(float x, float k) {
    const float p = contrastExponent(k);
    return contrastCurveWith(x, [p](float v) { return std::pow(v, p); });
}

// The offset is added before the gain and taken off afterwards, so at gain 2 black goes from 0 to
// 0.001 and 0.5 goes to 1.001. Brightness and contrast then act on the gained value, which is the
// state they were fitted in.
void applyRawTone(const RawToneAdjustment* adjustment, float& r, float& g, float& b) {
    for (float* v : {&r, &g, &b}) {
        *v = (*v + kGainOffset) * adjustment->gain - kGainOffset;
        *v = brightnessCurve(*v, adjustment->brightness);
        *v = contrastCurve(*v, adjustment->contrast);
    }
}

// Takes the steps in the opposite order to applyRawTone, starting with contrast. The negated
// contrast selects the reciprocal exponent.
void revertRawTone(const RawToneAdjustment* adjustment, float& r, float& g, float& b) {
    for (float* v : {&r, &g, &b}) {
        *v = contrastCurve(*v, -adjustment->contrast);
        *v = brightnessCurve(*v, -adjustment->brightness);
        *v = *v / adjustment->gain - kGainOffset;
    }
}

void applyRawToneToImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                         std::shared_ptr<_ImageData<PixelRGB<float>>> destination,
                         const RawToneAdjustment* adjustment) {
    toneImage("applyRawToneToImage", source, destination, adjustment, applyRawTone);
}

void revertRawToneOnImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                          std::shared_ptr<_ImageData<PixelRGB<float>>> destination,
                          const RawToneAdjustment* adjustment) {
    toneImage("revertRawToneOnImage", source, destination, adjustment, revertRawTone);
}

// Finds the brightest histogram bin that holds more than the highlight threshold by itself and
// returns the gain that lifts it to about 1, between 1 and 3. If 127 is that bin, the gain is 256
// / 127, about 2.02; bin 64 would give 4 and is capped at 3. The pixels are only read.
float estimateRawGain(const PixelARGB<float>* pixels, int width, int height) {
    using Histogram = std::array<std::uint64_t, 256>;
    Histogram hist{};
    if (width > 0 && height > 0) {
        const std::int64_t n = static_cast<std::int64_t>(width) * height;
        // Each range counts into its own histogram and the histograms are added afterwards. The
        // counts are integers, so the result does not depend on how the work is split.
        hist = tbb::parallel_reduce(
            tbb::blocked_range<std::int64_t>(0, n), Histogram{},
            [pixels](const tbb::blocked_range<std::int64_t>& r, Histogram acc) {
                for (std::int64_t i = r.begin(); i < r.end(); ++i) ++acc[gainBin(maxColour(pixels[i]))];
                return acc;
            },
            [](Histogram a, const Histogram& b) {
                for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
                return a;
            });
    }
    const std::uint64_t pixelCount =
        width > 0 && height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) : 0;
    // Scales the highlight count to the image: 24,000,000 pixels give 531. Below 45,191 pixels the
    // division yields 0, and a single pixel is enough to claim a bin.
    const std::uint64_t threshold = pixelCount * kHighlightPixels / kHighlightFrame;
    float g0 = 1.0f;
    // Bin 0 is left out, which keeps g0 above zero for the division. An empty image, or one with
    // no other bin over the threshold, keeps g0 at 1 and so a gain of 1.
    for (int bin = 255; bin >= 1; --bin) {
        if (hist[bin] > threshold) {
            g0 = static_cast<float>(bin) / 256.0f;
            break;
        }
    }
    return std::min(1.0f / std::min(g0, 1.0f), kMaxGain);
}

// Mean squared difference between the first grid and the second after brightness and contrast, in
// applyRawTone's order. The grids must hold at least one cell, or the result is 0 / 0;
// estimateBrightnessContrast returns early in that case.
double toneFitError(const ToneFitGrids& grids) {
    const float b = *grids.brightness;
    const float c = *grids.contrast;
    const std::int64_t n = static_cast<std::int64_t>(grids.gw) * grids.gh;
    double sum = 0.0;
    double count = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const float d = grids.first[i] - contrastCurve(brightnessCurve(grids.second[i], b), c);
        sum += d * d;
        count += 1.0;
    }
    return sum / count;
}

// parameter has to be the very variable that grids.brightness or grids.contrast points to.
// toneFitError reads it afresh on each call, and that is how a trial value reaches the error.
void bisectToneParameter(const ToneFitGrids& grids, float lo, float hi, float step, float* parameter) {
    bisectOnSlope(lo, hi, step, parameter, [&grids] { return toneFitError(grids); });
}

// Turns sums into averages in place. A cell without samples keeps its sum, which avoids a division
// by zero.
void divideSumsByCounts(float* sums, const float* counts, int gw, int gh) {
    forEachRow(gh, [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * gw;
        for (int x = 0; x < gw; ++x)
            if (counts[row + x] > 0.0f) sums[row + x] /= counts[row + x];
    });
}

void estimateBrightnessContrast(const PixelARGB<float>* first, const PixelARGB<float>* second, int width, int height,
                                float* result) {
    // Set first, so that the early returns below leave a neutral result.
    result[0] = 0.0f;
    result[1] = 0.0f;
    if (width <= 0 || height <= 0) return;
    // The grid has at most 512 columns and follows the image's aspect: 7360 x 4912 gives 512 x
    // 341. A very flat image such as 2000 x 3 comes to 0 rows, and no fit is made.
    const int gw = std::min(width, kMaxGridColumns);
    const int gh = static_cast<int>(static_cast<std::int64_t>(height) * gw / width);
    if (gh <= 0) return;
    const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
    FilterBuffer<float> sum1(cells), count1(cells), sum2(cells), count2(cells);
    // The loops below add to these planes, so they have to start at zero.
    for (float* plane : {sum1.get(), count1.get(), sum2.get(), count2.get()}) std::fill_n(plane, cells, 0.0f);

    // Negative channels count as 0, so they cannot lower a cell's average.
    auto lum = [](const PixelARGB<float>& p) {
        return 0.299f * std::max(p.r, 0.0f) + 0.587f * std::max(p.g, 0.0f) + 0.114f * std::max(p.b, 0.0f);
    };
    // A grid row gathers a contiguous run of image rows; each grid row sums its
    // rows in order, so the sums are those of one pass in row order.
    forEachRow(gh, [&](int gy) {
        // Both bounds round up, which picks the rows with y * gh / height == gy, the same rule as
        // for columns below. With height 5 and gh 2, grid row 0 takes image rows 0 to 2 and grid
        // row 1 takes 3 and 4. No image row falls into two grid rows, so parallel grid rows write
        // to separate cells.
        const int yBegin = static_cast<int>((static_cast<std::int64_t>(gy) * height + gh - 1) / gh);
        const int yEnd = static_cast<int>((static_cast<std::int64_t>(gy + 1) * height + gh - 1) / gh);
        for (int y = yBegin; y < std::min(yEnd, height); ++y) {
            const std::int64_t row = static_cast<std::int64_t>(y) * width;
            float* s1 = sum1.get() + static_cast<std::int64_t>(gy) * gw;
            float* c1 = count1.get() + static_cast<std::int64_t>(gy) * gw;
            float* s2 = sum2.get() + static_cast<std::int64_t>(gy) * gw;
            float* c2 = count2.get() + static_cast<std::int64_t>(gy) * gw;
            for (int x = 0; x < width; ++x) {
                const int cell = static_cast<int>(static_cast<std::int64_t>(x) * gw / width);
                s1[cell] += lum(first[row + x]);
                c1[cell] += 1.0f;
                s2[cell] += lum(second[row + x]);
                c2[cell] += 1.0f;
            }
        }
    });
    divideSumsByCounts(sum1.get(), count1.get(), gw, gh);
    divideSumsByCounts(sum2.get(), count2.get(), gw, gh);

    float brightness = 0.0f;
    float contrast = 0.0f;
    // Holds pointers to the two locals, so the searches below change what toneFitError sees.
    const ToneFitGrids grids{gh, gw, sum1.get(), sum2.get(), &brightness, &contrast};
    // Brightness is fitted first with contrast still at 0, then contrast with that brightness in
    // place. Swapping the two calls would change the result.
    bisectToneParameter(grids, 0.0f, 1.0f, kFitStep, &brightness);
    bisectToneParameter(grids, 0.0f, 1.0f, kFitStep, &contrast);
    result[0] = brightness;
    result[1] = contrast;
}

// Changes rendering in place and returns the adjustment it applied. The reference is only read and
// may be null or differ in size.
RawToneAdjustment estimateRawBrightnessContrast(PixelARGB<float>* rendering, int width, int height,
                                                const PixelARGB<float>* reference, int refWidth, int refHeight) {
    RawToneAdjustment result;
    result.gain = estimateRawGain(rendering, width, height);
    const float gain = result.gain;
    // Applied before the fit, because the fit compares the gained rendering with the reference.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        PixelARGB<float>& p = rendering[i];
        for (float* v : {&p.r, &p.g, &p.b}) *v = (*v + kGainOffset) * gain - kGainOffset;
    });
    // Without a usable reference the rendering keeps the gain alone, and the result's other two
    // values stay at their defaults.
    if (reference == nullptr || width <= 0 || height <= 0 || refWidth <= 0 || refHeight <= 0) return result;

    {
        // estimateBrightnessContrast takes one size for both pictures, so the rendering is brought
        // to the reference's size first.
        FilterBuffer<PixelARGB<float>> scaled(resizeAreaAlloc(rendering, width, height, refWidth, refHeight));
        float fit[2];
        estimateBrightnessContrast(reference, scaled.get(), refWidth, refHeight, fit);
        result.brightness = fit[0];
        result.contrast = fit[1];
    }
    LogComment("[Raw opening] brightness: %f", result.brightness);
    LogComment("[Raw opening] contrast: %f", result.contrast);

    const std::uint64_t lutSize = defaultLutSize();
    const bool interpolate = defaultLutInterpolate();
    // A brightness of 0.5 gives p = 0.65 and a reciprocal of about 1.54; at 0 both exponents are
    // 1. A magnitude of at most 1 keeps p at 0.3 or more, so 1 / p stays finite.
    const float p = 1.0f - 0.7f * std::fabs(result.brightness);
    const PowLut darken(p, lutSize, interpolate);
    const PowLut brighten(1.0f / p, lutSize, interpolate);
    const PowLut contrastTable(contrastExponent(result.contrast), lutSize, interpolate);
    const PowLut& brightnessTable = result.brightness < 0.0f ? darken : brighten;
    // The gain is already in these pixels, so only brightness and contrast remain. The tables
    // stand in for a power call on every sample.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        PixelARGB<float>& px = rendering[i];
        for (float* v : {&px.r, &px.g, &px.b}) {
            *v = brightnessCurve(*v, brightnessTable);
            *v = contrastCurveWith(*v, [&contrastTable](float u) { return contrastTable.pow(u); });
        }
    });
    return result;
}

}  // namespace vusk
