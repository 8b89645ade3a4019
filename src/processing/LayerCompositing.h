// Putting a layer's result (top) on the image below it (base): the layer's
// masks are combined and the blend goes through blendLayerImages.
#pragma once

#include <memory>

#include "core/MaskImage.h"
#include "processing/BaseLayer.h"

namespace vusk {

// The product of two masks of one size, clamped to 0..1, over rect (the empty
// rectangle: all of it; clipped to the masks), 1 elsewhere. With a missing
// mask, or masks of different sizes, a (else b) itself is returned.
std::shared_ptr<const MaskImage> multiplyMasks(std::shared_ptr<const MaskImage> a, std::shared_ptr<const MaskImage> b,
                                               _Rect<int> rect = {});

// The regular blend by the layer's mode, opacity and masks, or with
// effectAmountPass the NORMAL blend at the layer's effect amount, unmasked.
void blendLayer(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<BaseLayer> layer, _Rect<int> rect,
                bool effectAmountPass);
// The regular blend of top over a base of one colour everywhere, written into
// top, with the same bits as blendLayer over a picture of that colour; false
// (top untouched) where that cannot be done so (a mode other than NORMAL, a
// mask of another size).
bool blendLayerOverColourInPlace(ImageDataRGBf& top, PixelRGB<float> base, const BaseLayer& layer);
// The same on the thumbnails, with the thumbnail masks, over the whole image.
void blendLayerThumbnail(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                         std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<BaseLayer> layer,
                         bool effectAmountPass);
// The regular blend of the full images and of the thumbnails.
void blendLayerAndThumbnail(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> topThumbnail,
                            std::shared_ptr<const ImageDataRGBf> base,
                            std::shared_ptr<const ImageDataRGBf> baseThumbnail, std::shared_ptr<ImageDataRGBf>& result,
                            std::shared_ptr<ImageDataRGBf>& resultThumbnail, std::shared_ptr<BaseLayer> layer);

}  // namespace vusk
