// The shift, in samples, by which the lateral aberration correction moves the
// red or blue samples of one tile in one direction.
#pragma once

#include <algorithm>
#include <cmath>

namespace vusk {

// Measured shifts beyond this would have the correction read past the samples
// each tile prepares.
constexpr float kLateralCAShiftLimit = 3.99f;

// The fitted polynomial over the block grid at the tile's block (vblock,
// hblock): coefficients[order * i + j] multiplies vblock^i hblock^j. Clamped,
// since a fit can run away at the grid's edges.
inline float fittedLateralCAShift(const double* coefficients, int order, int vblock, int hblock) {
    float s = 0.0f;
    for (int i = 0; i < order; ++i)
        for (int j = 0; j < order; ++j)
            s += static_cast<float>(coefficients[order * i + j] * std::pow(vblock, i) * std::pow(hblock, j));
    return std::clamp(s, -kLateralCAShiftLimit, kLateralCAShiftLimit);
}

// The manual shift: amount at the left and right image edges, growing linearly
// from the centre; vertically scaled by the aspect height / width2 so that it
// grows at the same rate per sample. Not clamped: the caller asked for it.
inline float manualLateralCAShift(double amount, bool vertical, int vblock, int hblock, int vblsz, int hblsz,
                                  int height, int width2) {
    const double frac =
        vertical ? -((vblock - 0.5) / (vblsz - 2) - 0.5) * height / width2 : -((hblock - 0.5) / (hblsz - 2) - 0.5);
    return static_cast<float>(2.0 * frac * amount);
}

}  // namespace vusk
