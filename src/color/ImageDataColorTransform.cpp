// _ImageData::colorTransform lives with the colour toolkit it calls, so the
// image buffer itself does not depend on Little CMS.
#include <cstring>
#include <type_traits>

#include "color/ColorTransform.h"
#include "core/Guard.h"
#include "core/ImageData.h"

namespace vusk {

template <typename T>
void _ImageData<T>::colorTransform(std::shared_ptr<_ImageData>& dst) const {
    if constexpr (!std::is_same_v<T, PixelRGB<float>>) {
        // The conversions read three floats per pixel; handing them any other
        // buffer would misread it.
        (void)dst;
        VUSK_GUARD("Only RGB float images can be colour transformed");
    } else {
        if (!dst) {
            // A copy in this buffer's own space: its pixels are already there.
            dst = std::make_shared<_ImageData>(*this);
            return;
        }
        if (dst->width_ != width_ || dst->height_ != height_) {
            VUSK_GUARD("Destination size doesn't match the source size");
            return;
        }
        if (dst->profile_ == profile_) {
            // Same space on both sides: nothing to convert.
            if (dst.get() != this && pixels_) std::memcpy(dst->pixels_, pixels_, sizeInBytes());
            return;
        }
        colorTransformIpp(pixels_, dst->pixels_, profile_, dst->profile_, IMAGE_DATA_TYPE_RGB, size());
    }
}

template void _ImageData<float>::colorTransform(std::shared_ptr<_ImageData<float>>&) const;
template void _ImageData<PixelRGB<unsigned char>>::colorTransform(
    std::shared_ptr<_ImageData<PixelRGB<unsigned char>>>&) const;
template void _ImageData<PixelRGB<float>>::colorTransform(std::shared_ptr<_ImageData<PixelRGB<float>>>&) const;
template void _ImageData<PixelRGBA<float>>::colorTransform(std::shared_ptr<_ImageData<PixelRGBA<float>>>&) const;

}  // namespace vusk
