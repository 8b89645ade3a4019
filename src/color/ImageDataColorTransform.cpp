#include "color/ImageDataColorTransform.h"

#include <cstring>
#include <type_traits>

#include "color/ColorTransform.h"
#include "core/Guard.h"

namespace vusk {

template <typename T>
void colorTransformInto(const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst) {
    if constexpr (!std::is_same_v<T, PixelRGB<float>>) {
        // The conversions read three floats per pixel; handing them any other
        // buffer would misread it.
        (void)src;
        (void)dst;
        VUSK_GUARD("Only RGB float images can be colour transformed");
    } else {
        if (!dst) {
            // A copy in this buffer's own space: its pixels are already there.
            dst = std::make_shared<_ImageData<T>>(src);
            return;
        }
        if (dst->width() != src.width() || dst->height() != src.height()) {
            VUSK_GUARD("Destination size doesn't match the source size");
            return;
        }
        if (dst->colorProfileType() == src.colorProfileType()) {
            // Same space on both sides: nothing to convert.
            if (dst.get() != &src && src.data()) std::memcpy(dst->data(), src.data(), src.sizeInBytes());
            return;
        }
        colorTransformIpp(src.data(), dst->data(), src.colorProfileType(), dst->colorProfileType(), IMAGE_DATA_TYPE_RGB,
                          src.size());
    }
}

template void colorTransformInto(const _ImageData<float>&, std::shared_ptr<_ImageData<float>>&);
template void colorTransformInto(const _ImageData<PixelRGB<unsigned char>>&,
                                 std::shared_ptr<_ImageData<PixelRGB<unsigned char>>>&);
template void colorTransformInto(const _ImageData<PixelRGB<float>>&, std::shared_ptr<_ImageData<PixelRGB<float>>>&);
template void colorTransformInto(const _ImageData<PixelRGBA<float>>&, std::shared_ptr<_ImageData<PixelRGBA<float>>>&);

}  // namespace vusk
