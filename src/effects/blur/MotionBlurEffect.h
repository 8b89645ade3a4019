// A straight-line smear, as a camera moving during the exposure draws: every
// pixel becomes the mean of a line of pixels through it at the chosen angle,
// mixed with the input by "Amount". The length is given per 1080 pixels of
// the picture's shorter side, so previews and exports show the same streaks.
// Horizontal blurs run on the rows; other angles rotate the image into a
// frame whose rows run along the blur, blur them and rotate back.
#pragma once

#include <vector>

#include "core/Types.h"
#include "processing/Effect.h"

namespace vusk {

// dst at x is the mean of src over [x - L, x + L] of its row, clipped at the
// row's ends (the mean divides by the pixels inside). Rows in parallel; dst
// must not overlap src.
// status (may be null) is asked per band of rows.
void boxBlurRows(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, int L,
                 const ImageProcessingStatus* status = nullptr);

// In place: the first and then the last pixel of each row become the mean of
// the row's first and last L pixels, then the same down the columns, so each
// corner ends as the mean of its L x L block. Where L exceeds a row or column
// the whole of it is averaged.
void averageEdgePixels(PixelRGB<float>* image, int width, int height, int L);

// The blur radius in input pixels: D per 1080 pixels of the reference side,
// truncated, then scaled by sigma and truncated again.
int motionBlurRadius(int distance, int referenceSide, float sigma);

class MotionBlurEffect : public Effect {
public:
    MotionBlurEffect();
    ~MotionBlurEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // Rows, and the rotated road's channels, are read before they are
    // written: the input may be the output.
    bool writesInPlace() const override { return true; }
    // "Amount" 0..100 (0), "Distance" 0..100 (30), "Angle" 0..180 (0).
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
