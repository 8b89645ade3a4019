/*
 * Serves pixel requests by passing them on to an image source. A null source is refused at
 * construction, while reading, resizing, copying and transforming leave the pixel work to the
 * source or to the image data it returns.
 */
#include "core/Image.h"

#include <iostream>

namespace vusk {

BaseImage::BaseImage(const std::shared_ptr<const ImageSource>& imageSource) : source_(imageSource) {
    if (!source_) throw VuskException("[BaseImage::BaseImage] invalid parameter _imageSource");
}

std::shared_ptr<const _ImageData<PixelRGB<float>>> Image::imageData(_Size<int> size, _Rect<int> rect,
                                                                    bool flag) const {
    // A default size together with an empty rectangle means the whole picture. That hands out the
    // source's full image and ignores flag; any other request goes to createImage.
    if (size == _Size<int>() && rect.isEmptyRect()) return source()->fullImage();
    return source()->createImage(size, rect, flag);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> Image::resize(_Size<int> size, const _Rect<int>& rect, bool flag) const {
    const _Rect<int> adjusted = source()->adjustRect(rect);
    std::shared_ptr<_ImageData<PixelRGB<float>>> result;
    source()->getImageData()->resizeTo(result, size, flag, adjusted);
    return result;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> Image::copy(const _Rect<int>& rect) const {
    return source()->getImageData()->copy(rect);
}

void Image::copyAffineTransformedTo(std::shared_ptr<_ImageData<PixelRGB<float>>>& destination,
                                    _Rect<float> sourceRect, const AffineTransform& transform,
                                    _Rect<int> destinationRect) const {
    std::cerr << "Bad vusk using #10" << std::endl;
    // Both default arguments select the full image. Without one, destination stays as it was.
    if (const auto full = imageData({}, {}, true))
        full->copyAffineTransformedTo(destination, sourceRect, transform, destinationRect);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> NpImage::copy() {
    if (!image_) return nullptr;
    return image_->copy({});
}

}  // namespace vusk
