// Local contrast of a merged HDR image: each pixel's luminance is split into
// an edge-preserving base and the detail around it, the detail is amplified
// where the edge weight allows, and the colour follows the luminance ratio.
// The image is worked in bands of at most 512 rows with a margin of
// neighbouring rows above and below, so memory does not grow with the height.
#pragma once

#include <functional>
#include <vector>

#include "core/Types.h"

namespace vusk {

// One band: image rows [srcStart, srcEnd) are worked, rows [y0, y0 + count)
// written back.
struct LocalContrastBand {
    int srcStart;
    int srcEnd;
    int y0;
    int count;
};

// ceil(0.020389382 * width) rows: about 2 % of the width.
int localContrastMargin(int width);
std::vector<LocalContrastBand> localContrastBands(int width, int height);

// The smoothing scale of a band, 0.00013779529 * width.
float localContrastSmoothing(int width);

// One pixel of a band: luminance luma with its smoothed base and edge
// weight; detail amplified by the weight, colour scaled by the luminance ratio.
// A weight of 0 keeps the pixel (for luminance at least 0).
PixelRGB<float> localContrastPixel(const PixelRGB<float>& source, float luma, float base, float weight);

// Enhances source (width x rows, clamped to [0, 1] in place) into
// destination; the part of a channel above 1 is carried through.
void enhanceLocalContrastBand(PixelRGB<float>* source, PixelRGB<float>* destination, int width, int rows,
                              float smoothing);

using LocalContrastBandFunction =
    std::function<void(PixelRGB<float>* source, PixelRGB<float>* destination, int width, int rows, float smoothing)>;

// In place, band by band through band. Sizes that are not positive do nothing.
void enhanceLocalContrast(PixelRGB<float>* pixels, int width, int height,
                          const LocalContrastBandFunction& band = enhanceLocalContrastBand);

}  // namespace vusk
