/*
 * Forwards what a picture handle is asked to the shared ImageSource behind it; the handle itself
 * holds nothing but that pointer. Setters such as setIsHDR can be const for this reason: they act
 * on the source, which every copy of the handle shares. Pixels come by two routes: imageData asks
 * the source for its full image or a rendering, while resize and copy work on the source's current
 * image data.
 */
#include "io/Image.h"

#include <iostream>

#include "color/ImageDataResample.h"
#include "io/ImageSource.h"

namespace vusk {

BaseImage::BaseImage(const std::shared_ptr<const ImageSource>& imageSource) : source_(imageSource) {
    // The forwarding calls rely on this check and do not test source_ again. It holds after a move
    // too: the declared copy members leave the class without move operations, so a moved-from
    // handle keeps its pointer.
    if (!source_) throw VuskException("[BaseImage::BaseImage] invalid parameter _imageSource");
}

_Size<int> BaseImage::size() const { return source_->size(); }
ImageDataColorProfileType BaseImage::colorProfileType() const { return source_->colorProfileType(); }
std::shared_ptr<const ImageMetadata> BaseImage::metadata() const { return source_->metadata(); }
std::shared_ptr<const ImageMetadata> BaseImage::fullMetadata() const { return source_->fullMetadata(); }
ImageLoadState BaseImage::status() const { return source_->status(); }
DistortionCorrectionType BaseImage::distortionCorrectionType() const { return source_->distortionCorrectionType(); }

void Image::setUpdateCallback(Listener listener) const { source()->setUpdateCallback(listener); }
void Image::waitForFullRaw() const { source()->waitForFullRaw(); }
void Image::setIsHDR(float value) const { source()->setIsHDR(value); }
DetectedFaces Image::getFaces() const { return source()->getFaces(); }
SkyDetectionResult Image::getSky() const { return source()->getSky(); }

std::shared_ptr<const _ImageData<PixelRGB<float>>> Image::imageData(_Size<int> size, _Rect<int> rect, bool flag) const {
    // Both must be empty: a size of 800 by 600 with an empty rectangle goes to createImage. flag
    // has no effect on this path.
    if (size == _Size<int>() && rect.isEmptyRect()) return source()->fullImage();
    return source()->createImage(size, rect, flag);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> Image::resize(_Size<int> size, const _Rect<int>& rect, bool flag) const {
    const _Rect<int> adjusted = source()->adjustRect(rect);
    std::shared_ptr<_ImageData<PixelRGB<float>>> result;
    resizeInto(*source()->getImageData(), result, size, flag, adjusted);
    return result;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> Image::copy(const _Rect<int>& rect) const {
    return source()->getImageData()->copy(rect);
}

void Image::copyAffineTransformedTo(std::shared_ptr<_ImageData<PixelRGB<float>>>& destination, _Rect<float> sourceRect,
                                    const AffineTransform& transform, _Rect<int> destinationRect) const {
    std::cerr << "Bad vusk using #10" << std::endl;
    // Without a full image, destination is left as it was.
    if (const auto full = imageData({}, {}, true))
        copyAffineTransformed(*full, destination, sourceRect, transform, destinationRect);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> NpImage::copy() {
    if (!image_) return nullptr;
    return image_->copy({});
}

}  // namespace vusk
