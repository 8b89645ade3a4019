// The per-run renderer of the vignette: the outline of one quarter of the
// shape, the row pass that weighs every pixel by its distance to that
// outline and mirrors the weight four ways about the centre, and the blend
// of a weight into a pixel. RotatedVignette keeps the weights in a mask of
// the unrotated canvas, which a rotated crop then looks up.
#pragma once

#include <deque>
#include <vector>

#include "core/Types.h"

namespace vusk {

enum class VignetteBlend { Screen, Multiply, SCurveDarken };

class CheatVignette {
public:
    CheatVignette() = default;
    CheatVignette(const CheatVignette&) = delete;
    CheatVignette& operator=(const CheatVignette&) = delete;
    virtual ~CheatVignette() = default;

    // The output pixel at index becomes the input's through vignettePixel.
    virtual void applyWeight(int index, float weight, float weightedStrength);

    // The blended pixel: the inner light first, then (for a weight above 0)
    // the blend of each channel, clamped to [0, 1].
    PixelRGB<float> vignettePixel(PixelRGB<float> p, float weight, float weightedStrength) const;

    // Samples the quarter outline for a frame of w x h pixels and sorts it by
    // y; false when the arc has no sample (a frame of a few pixels).
    bool buildArc(int w, int h, float size, float roundness);
    // Moves the outline by (dx, dy), extends it over the canonical quarter
    // and fills the row boundaries; needs the centre and grid size set.
    void placeOutline(float dx, float dy);
    // Every canonical row, in parallel.
    void runRows();

    float innerLight = 0.0f;
    float strength = 0.0f;
    int centreX = 0;
    int centreY = 0;
    int height = 0;
    int width = 0;
    float featherRadius = 0.0f;
    int centreShiftX = 0;
    int centreShiftY = 0;
    float absoluteStrength = 0.0f;
    int rows = 0;
    int startColumn = 0;
    int topRow = 0;
    const PixelRGB<float>* input = nullptr;
    PixelRGB<float>* output = nullptr;
    std::deque<_Point<float>> outline;
    std::vector<float> rowBoundaries;
    std::vector<float> mask;
    VignetteBlend blend = VignetteBlend::Screen;

protected:
    void plotSymmetric(int x, int y, float weight);
    void runRow(int j);
    int mirrorX(int x) const { return centreShiftX > 0 ? width - x - 1 : x; }
    int mirrorY(int y) const { return centreShiftY > 0 ? height - y - 1 : y; }
    // Whether real row y is the direct target of some canonical row; a
    // mirrored write into such a row is left to that row's own task.
    bool isCanonicalTarget(int y) const;
};

// Stores the weights into the mask instead of writing pixels.
class RotatedVignette : public CheatVignette {
public:
    void applyWeight(int index, float weight, float weightedStrength) override;
};

}  // namespace vusk
