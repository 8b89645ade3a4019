// In-place adjustments of one RGB pixel that several effects share: warmth
// and vibrance. Both are reentrant and called per pixel from parallel loops;
// neither clamps its input.
#pragma once

namespace vusk {

// Tints towards a warm colour for amounts above 0 (amount 1 multiplies by it)
// and towards a cool colour by a soft-light blend below 0 (amount -1 moves
// 40 % of the way). Amount 0 leaves the pixel unchanged; values beyond -1..1
// extrapolate. Channels outside 0..1 stay possible.
void applyWarmth(float* r, float* g, float* b, float amount);

// Changes the saturation in HSL space, weighted so that skin-like hues and
// the extremes of saturation and lightness move least. Amount 0.375 leaves
// the pixel unchanged, 0 desaturates, 0.75 is the strongest boost. A pixel
// whose HSL form is not finite is left alone.
void applyVibrance(float* r, float* g, float* b, float amount);

}  // namespace vusk
