// Tone match: a four-parameter tone curve that maps one frame's brightness
// onto another's, fitted by least squares on small grids of mean luminance,
// so that two exposures of a scene can be compared pixel by pixel. Also the
// brightness and contrast search of the raw tone estimate.
#pragma once

#include "core/Types.h"

namespace vusk {

struct ToneMatch {
    float gain;        // exposure gain inside the inverse S-curve
    float contrast;    // scale of values about the pivot
    float pivot;       // centre of the contrast scale
    float curveBlend;  // weight of the raised-cosine S-curve
};

// The values every fit starts from.
inline constexpr ToneMatch kToneMatchStart{0.1f, 0.9f, 0.5f, 0.5f};

// t(x): the S-curve gain of the match about its pivot; the part above 1
// passes through, results are at least 0.
float toneMatchCurve(float x, const ToneMatch& fit);
// b(y): y blended by curveBlend toward the raised-cosine S-curve.
float toneMatchBlend(float y, float curveBlend);

// Mean-luminance grids of a fit, gw x gh cells each, row-major.
struct ToneMatchGrids {
    int gw = 0;
    int gh = 0;
    const float* first = nullptr;   // the target
    const float* second = nullptr;  // the grid the curve maps
};

// Mean over the cells of (first - model(second))^2, model = t or b(t); not a
// number for an empty grid.
double toneMatchError(const ToneMatchGrids& grids, const ToneMatch& fit, bool blend);

// Bisection on parameter (one of fit's fields) over [lo, hi] to step; left as
// it is when hi - lo is not greater than step.
void searchToneMatchParameter(const ToneMatchGrids& grids, ToneMatch& fit, bool blend, float lo, float hi, float step,
                              float* parameter);

// The match that maps second onto first (both width x height, packed), fitted
// on grids of at most 512 columns. Sizes that are not positive give the start
// values.
void fitToneMatch(const PixelRGB<float>* first, const PixelRGB<float>* second, int width, int height,
                  ToneMatch* result);
// second through the fitted curve in place; first is not read.
void applyToneMatch(const PixelRGB<float>* first, PixelRGB<float>* second, int width, int height, const ToneMatch* fit);
// fitToneMatch then applyToneMatch: second is changed to look like first.
void matchTone(const PixelRGB<float>* first, PixelRGB<float>* second, int width, int height);

// What the brightness and contrast search reads; the caller owns it all.
struct BrightnessContrastFitContext {
    const int* rows;
    const int* columns;
    float** target;
    float** source;
    float* brightness;
    float* contrast;
};

// Bisection of the brightness or contrast (parameter must be one of the
// context's two) that brings the source grid through the brightness and
// contrast curves closest to the target grid.
void searchBrightnessContrast(BrightnessContrastFitContext** context, float lo, float hi, float step, float* parameter);

}  // namespace vusk
