// White balance by temperature and tint: chromatic-adaptation gains in the
// CAT02 cone space between two whites, the adaptation of one TolvaRGB pixel,
// and the search for the white under which a pixel is neutral grey (the
// white-balance picker).
#pragma once

#include <functional>

#include "color/TemperatureTint.h"

namespace vusk {

// Gains are kept within these bounds so that a degenerate white (a cone
// response of 0) cannot blow a channel up or wipe it out.
inline constexpr float kMinWhiteBalanceGain = 0.1f;
inline constexpr float kMaxWhiteBalanceGain = 10.0f;

// Writes into r, g, b the colour a pixel takes when developed or adapted with
// the given temperature and tint. The references carry the pixel in as well:
// the search loads them before every call.
using ColorAtWhiteBalance = std::function<void(float& r, float& g, float& b, float temperature, float tint)>;

// Cone gains that carry a pixel seen under the "from" white to how it looks
// under the "to" white.
void whiteBalanceCat02Gains(float fromTemperature, float fromTint, float toTemperature, float toTint, float* gainL,
                            float* gainM, float* gainS);
// Gains that carry the given white to equal cone responses.
void whiteBalanceCat02GainsForWhite(float temperature, float tint, float* gainL, float* gainM, float* gainS);

// Adapts one TolvaRGB pixel in place; the gains are used as given.
void applyWhiteBalanceCat02(float* r, float* g, float* b, float gainL, float gainM, float gainS);

// Squared distance of a colour from its own grey (by luma).
float neutralityError(float r, float g, float b);

// Temperature in [2000, 25000] K and tint in [-100, 99.5] under which the
// pixel, rendered at the reference white, would have been grey.
void getTemperatureTintForPixel(float r, float g, float b, float referenceTemperature, float referenceTint,
                                float* temperature, float* tint);
// The same search with the colour at each candidate white given by a function.
void getTemperatureTintForColorFunction(float r, float g, float b, float* temperature, float* tint,
                                        ColorAtWhiteBalance colour);

// Parameter values of the white-balance effects are used as they are.
inline float mapWhiteBalanceParameter(float value, int) { return value; }

}  // namespace vusk
