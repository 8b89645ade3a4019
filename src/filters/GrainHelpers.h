// The pieces of film grain that do not depend on where it is computed: the
// noise value of a source pixel (a pure function of its position and the
// source size, so grain does not crawl when the view moves), the roughness
// curve and the key of a cached noise map.
#pragma once

#include <cstdint>
#include <string>

#include "core/Types.h"

namespace vusk {

// The noise of source pixel (x, y) of a width x height source, in [0, 1):
// an integer hash of y * width + x (unsigned, wrapping) split into quotient
// and remainder by width, then sin_hash.
float getRnd(int x, int y, int width, int height);
// The integer hash getRnd starts from.
std::uint32_t grainSeedHash(std::uint32_t seed);
// fract(sin(a / width * 12.9898 + b / height * 78.233) * 43758.5453), in
// single precision, the sine rounded once from double.
float sin_hash(int a, int b, int width, int height);

// The roughness curve: x within [0, 1] is bent about 0.5 with exponent
// 1 + |v| (its inverse for v <= 0); what lies outside [0, 1] is added back
// unchanged. v = 0 is the identity.
float nonDestructiveContrast(float x, float v);

// The blend of channel value c with shaped grain g by amount: soft light
// ((1 - 2g)c + 2g)c mixed into c. Grain 0.5 leaves c, 0 gives c^2 and 1
// gives 2c - c^2.
inline float blendGrain(float c, float g, float amount) {
    const float softLight = ((1.0f - 2.0f * g) * c + 2.0f * g) * c;
    return c + (softLight - c) * amount;
}

// How a processed image samples the noise of the source region it shows:
// sx, sy source pixels per processed pixel; averaging when the region is
// larger than the processed image on either axis.
struct GrainSampling {
    GrainSampling(_Size<int> processedSize, _Size<int> sourceSize, const _Rect<int>& region);
    // The noise of processed pixel (px, py): one source sample, or the mean of
    // the source pixels it covers (at least one on each axis).
    float at(int px, int py) const;

    float sx = 1.0f;
    float sy = 1.0f;
    bool averaging = false;
    _Size<int> source;
    _Rect<int> region;
};

// "(w:W h:H)(w:Ws h:Hs)(x:X y:Y w:Wr h:Hr)": processed size, source size, region.
std::string makeGrainKey(_Size<int> size, _Size<int> sourceSize, const _Rect<int>& region);

}  // namespace vusk
