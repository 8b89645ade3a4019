// Estimators that reduce an image (or a pair) to one strength for a tone
// operator: the local-exposure amount that suits each superpixel's luma
// distribution, the S-curve gain that brings out the most line segments, the
// smallest local-exposure amount that explains an adjusted image, and the
// largest hard-light amount before a channel reaches 0.1 or 0.9.
//
// An image of 0 pixels gives 0 from every estimator without a search.
#pragma once

#include <cfloat>
#include <vector>

#include "core/Types.h"

namespace vusk {

// The cumulative luma distribution of one superpixel: bins[i] is the share
// of its pixels in bins 0..i (all 0 for a superpixel without pixels).
struct SuperpixelHistogram {
    double bins[256] = {};
};

// The best local-exposure amount of one superpixel so far, and the angle
// (whole degrees, 1..80) of the line fitted to its distribution.
struct SuperpixelExposureFit {
    double error = DBL_MAX;
    double value = 0.0;
    double angle = 0.0;
};

// Weighted mean of the best amounts, each superpixel's in [0, maxAmount);
// prints "best exp: %f".
float estimateExposureBySuperpixels(const PixelRGB<float>* image, int width, int height, float radiusScale,
                                    float maxAmount);
// The gain in [0.85, 1.75] with the highest line-segment score, as a
// strength in [0, 1]; prints "best exp: %f" with the gain.
float estimateLineSegmentGain(const PixelRGB<float>* image, int width, int height, float gainScale);
// At most 1; 1 when no pixel qualifies.
float estimateMinimumExposureAmount(const PixelRGB<float>* source, const PixelRGB<float>* adjusted, int width,
                                    int height, float radiusScale, float ratioScale);
// At most limit (a value below 0 met last is returned as it is).
float estimateHardLightAmount(const PixelRGB<float>* image, float limit, float radiusScale, int width, int height);

// The SLIC label map at a grid step of width * stepFactor (at least 10),
// allocated with malloc for the caller to free; null for 0 pixels.
int* segmentSuperpixels(const PixelRGB<float>* image, int width, int height, float stepFactor);
int superpixelGridStep(int width, float stepFactor);

// Replaces histograms by count fresh ones filled from the lumas of image.
void buildSuperpixelHistograms(std::vector<SuperpixelHistogram>& histograms, int count, int width, int height,
                               const PixelRGB<float>* image, const int* labels);

// The angle (degrees) of the line through the cumulative distribution that
// fits it best; ties keep the larger angle.
double fitSuperpixelAngle(const SuperpixelHistogram& histogram);
// The weight of a superpixel's amount in the mean: 1 up to 74 degrees,
// falling smoothly to 0 at 90.
float superpixelAngleWeight(double angle);

// Segment count times the sum of squared widths of the segments detected on
// the S-curve-gained luma; gained receives the gained plane.
double scoreLineSegments(int n, float* gained, const float* luma, int width, int height, float gain);
// The strength of a best gain: (gain - 1) * 2.5 * gainScale in [0, 1].
float lineSegmentGainStrength(float gain, float gainScale);

}  // namespace vusk
