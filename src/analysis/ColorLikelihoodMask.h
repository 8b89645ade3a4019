// A mask of the pixels whose colour is more likely under a target colour
// histogram than under a background one (the likelihood ratio weighted down
// on edges), optionally low-passed in the DCT domain of an 8 x 8 window, and
// written as its complement: target colours near 0, the rest near 1.
#pragma once

#include "core/Types.h"

namespace vusk {

// A colour histogram of binsPerChannel^3 counts; bin (r, g, b) at
// (b * n + g) * n + r.
struct ColorHistogram3D {
    double largestCount = 0.0;
    double totalCount = 0.0;
    int binsPerChannel = 0;
    const double* counts = nullptr;
};

// The built-in 32-bin skin-tone target and background (synthetic tables).
const ColorHistogram3D& builtinTargetHistogram();
const ColorHistogram3D& builtinBackgroundHistogram();

// mask[i] = 1 - (score > threshold), smoothed when smoothing > 0 by keeping
// the DCT coefficients (u, v) of the window with u + v <= (1 - smoothing) * 8.
// Null histograms take the built-in ones. Histograms of different or
// non-positive bin counts are refused: the mask becomes all 1, with a log
// line. 0 pixels write nothing.
void buildColorLikelihoodMask(const PixelRGB<float>* image, float* mask, int width, int height, float threshold,
                              float smoothing, const ColorHistogram3D* target, const ColorHistogram3D* background);

// (1 - gradientEnergy) * pT / pB of the pixel's bin, bins of c * (n - 1).
float colorLikelihoodScore(const ColorHistogram3D& target, const ColorHistogram3D& background,
                           const PixelRGB<float>* image, int width, int height, int x, int y);
// min(dx^2 + dy^2, 1) of the grey level's central differences, not halved.
float gradientEnergy(const PixelRGB<float>* image, int width, int height, int x, int y);

}  // namespace vusk
