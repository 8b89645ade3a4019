// A three-parameter tone adjustment (gain, brightness, contrast) that matches
// a raw rendering to a reference such as the camera's preview, fitted on
// luminance grids, with the per-pixel operations that apply and revert it.
//
// Raw buffers of the fit hold four floats per pixel (PixelARGB<float>): the
// colour is in r, g and b; the first float is neither read nor written.
#pragma once

#include <cstddef>
#include <memory>

#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

struct RawToneAdjustment {
    float gain = 1.0f;        // linear gain, 1..3 when estimated
    float brightness = 0.0f;  // parameter of brightnessCurve, 0 = identity
    float contrast = 0.0f;    // parameter of contrastCurve, 0 = identity
};

// S-curve symmetric about (0.5, 0.5) with exponent |k| + 1 (k > 0, steeper
// mid-tones) or 1 / (|k| + 1) (k <= 0, flatter); the curves for k and -k are
// inverses. Values outside [0, 1] pass through unchanged.
float contrastCurve(float x, float k);

// Forward tone of one triple: gain about -0.001, brightness, contrast.
void applyRawTone(const RawToneAdjustment* adjustment, float& r, float& g, float& b);
// Reverse tone: contrast, brightness, then v / gain - 0.001, which is 0.001 / gain
// off the exact inverse of the forward gain step.
void revertRawTone(const RawToneAdjustment* adjustment, float& r, float& g, float& b);

// The triple operations over every pixel of source, written to the same index
// of destination (at least as large as the source; a smaller one is refused
// with a guard message on standard error and nothing is written).
void applyRawToneToImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                         std::shared_ptr<_ImageData<PixelRGB<float>>> destination, const RawToneAdjustment* adjustment);
void revertRawToneOnImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                          std::shared_ptr<_ImageData<PixelRGB<float>>> destination,
                          const RawToneAdjustment* adjustment);

// Highlight gain: the brightest bin of a 256-bin histogram of the largest
// colour that alone holds more than 800 pixels per 7360 x 4912 frame is
// mapped to about 1; at most 3, 1 when no bin qualifies. Negative and NaN
// maxima count in the top bin.
float estimateRawGain(const PixelARGB<float>* pixels, int width, int height);

// The luminance grids of the fit and the parameters being tried; the error
// reads brightness and contrast through the pointers.
struct ToneFitGrids {
    int gh = 0;
    int gw = 0;
    const float* first = nullptr;   // the target grid
    const float* second = nullptr;  // the grid that is adjusted
    const float* brightness = nullptr;
    const float* contrast = nullptr;
};

// Mean over the cells of (first - contrastCurve(brightnessCurve(second, b), c))^2,
// in double; NaN for an empty grid.
double toneFitError(const ToneFitGrids& grids);

// bisectOnSlope of toneFitError over [lo, hi] on *parameter, which must be
// one of the grids' brightness or contrast.
void bisectToneParameter(const ToneFitGrids& grids, float lo, float hi, float step, float* parameter);

// Turns gw x gh sum planes into means: every cell with a count above 0 is
// divided by it, grid rows in parallel.
void divideSumsByCounts(float* sums, const float* counts, int gw, int gh);

// Fits brightness, then contrast (each within [0, 1] to 0.01) so that the
// second buffer through the two curves matches the first, on luminance grids
// of at most 512 columns. result receives {brightness, contrast}; both stay 0
// for an image without pixels or a grid without cells.
void estimateBrightnessContrast(const PixelARGB<float>* first, const PixelARGB<float>* second, int width, int height,
                                float* result);

// Estimates the gain and applies it to the rendering; with a reference of
// refWidth x refHeight pixels also fits brightness and contrast of the
// area-reduced rendering to it, logs both and applies them to the rendering
// through power tables, so that it ends as applyRawTone of itself.
RawToneAdjustment estimateRawBrightnessContrast(PixelARGB<float>* rendering, int width, int height,
                                                const PixelARGB<float>* reference, int refWidth, int refHeight);

}  // namespace vusk
