// Blend modes and the blending of a layer's result (top) over the image the
// layers below produced (base), by mode, opacity and an optional mask.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

// The value a layer stores as its blend mode; any other value is refused.
enum BlendModeType : std::int32_t {
    NORMAL = 0,
    MULTIPLY = 1,
    COLOR_BURN = 2,
    SCREEN = 3,
    OVERLAY = 4,
    SOFT_LIGHT = 5,
    DARKEN = 6,
    HARD_LIGHT = 7,
    LIGHTEN = 8,
    DIFFERENCE = 9,
    SUBTRACT = 10,
    LUMINOSITY = 11,
    HUE = 12,
    COLOR = 13,
};

// One channel of one pixel, before opacity is applied.
using BlendChannelFunction = float (*)(float top, float base);
// One whole pixel including the opacity mix; the per-pixel modes ignore the
// channel function.
using BlendPixelFunction = void (*)(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out,
                                    float alpha, BlendChannelFunction channelFunction);

// Blends top over base into result. A null result is created as a copy of top
// (pixels outside rect keep top's values); a given result is written in place
// and must have base's type. The empty rect means the whole image; any other
// rect is clipped to the image. Bad arguments are reported as guard messages
// and nothing is blended.
VUSK_API void blendImages(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                          std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<const ImageDataFloat> mask,
                          float opacity, BlendModeType mode, _Rect<int> rect = {});

// The layers' entry: a plain copy of top when nothing is to be blended (NORMAL,
// opacity exactly 1, no mask), otherwise blendImages.
VUSK_API void blendLayerImages(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                               std::shared_ptr<ImageDataRGBf>& result, float opacity, BlendModeType mode,
                               std::shared_ptr<const ImageDataFloat> mask, _Rect<int> rect = {});

// The loops on raw pixel arrays. mask may be null; size is the image size; the
// empty rect (or the zero size) covers all pixelCount pixels. The rectangle
// must lie inside the image.
template <typename PixelT>
VUSK_API void blendLoop(const PixelT* top, const PixelT* base, PixelT* out, const float* mask, float opacity,
                        BlendModeType mode, std::uint64_t pixelCount, _Rect<int> rect, _Size<int> size);
VUSK_API void blendNormalLoop(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out,
                              const float* mask, float opacity, std::uint64_t pixelCount, _Rect<int> rect,
                              _Size<int> size);
// blendNormalLoop over a base of one colour everywhere, written into top: the
// same bits as blending over a picture filled with that colour.
void blendNormalOverColourInPlace(PixelRGB<float>* top, PixelRGB<float> base, const float* mask, float opacity,
                                  std::uint64_t pixelCount);

// out = (1 - alpha) * base + f(top, base) * alpha per channel. out may be top
// or base: each channel reads its inputs before it writes.
VUSK_API void blendPixel(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out, float alpha,
                         BlendChannelFunction f);

extern template void blendLoop<PixelRGB<float>>(const PixelRGB<float>*, const PixelRGB<float>*, PixelRGB<float>*,
                                                const float*, float, BlendModeType, std::uint64_t, _Rect<int>,
                                                _Size<int>);

}  // namespace vusk
