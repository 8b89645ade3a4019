// Image-level helpers of the tone and develop code: cutting an image into its
// in-range part and the excess above 1 and putting it back, and ratio maps
// and gains between two renderings of one image.
#pragma once

#include <memory>

#include "core/ImageData.h"

namespace vusk {

// Leaves the image clamped to 0..1 (undefined values as 0) and scaled by
// factor; returns what lay above 1, in an image of the same size and profile.
std::shared_ptr<_ImageData<PixelRGB<float>>> splitHighlightExcess(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                                                                  float factor);
// Undoes splitHighlightExcess with the same factor: image / factor + excess.
void mergeHighlightExcess(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                          std::shared_ptr<_ImageData<PixelRGB<float>>> excess, float factor);

// Per pixel (b + eps) / (a + eps) of the luma, of each channel, or of two
// planes, with negative and undefined values taken as 0, so black over black
// is 1. The maps have the size of a and the mask profile.
std::shared_ptr<_ImageData<float>> luminanceRatioMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> a,
                                                     std::shared_ptr<const _ImageData<PixelRGB<float>>> b);
// The same map from a's luma plane (as getLuminocityMask makes it) and b.
std::shared_ptr<_ImageData<float>> lumaPlaneRatioMap(const _ImageData<float>& aLuma,
                                                     const _ImageData<PixelRGB<float>>& b);
std::shared_ptr<_ImageData<PixelRGB<float>>> channelRatioMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> a,
                                                             std::shared_ptr<const _ImageData<PixelRGB<float>>> b);
std::shared_ptr<_ImageData<float>> planeRatioMap(std::shared_ptr<_ImageData<float>> a,
                                                 std::shared_ptr<_ImageData<float>> b);

// A gain of at least 1 from the luma ratio of a to b (both clamped to 0..1),
// scaled by strength: with strength up to 1 it is always 1.
float lumaRatioGain(const PixelRGB<float>& a, const PixelRGB<float>& b, float strength);
// The same gain from a's luma.
float lumaRatioGainOfLuma(float aLuma, const PixelRGB<float>& b, float strength);

std::shared_ptr<_ImageData<PixelRGB<float>>> copyImageData(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

}  // namespace vusk
