// The raster of the library: width x height packed pixels of one type, tagged
// with their colour space and with how far the image they belong to is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/Export.h"
#include "core/Types.h"

namespace vusk {

enum ImageDataColorProfileType : std::int32_t {
    SRGB = 0,
    LINEAR_SRGB = 1,
    TOLVA_RGB = 2,
    PROPHOTO_RGB = 3,
    ADOBE_RGB_1998 = 4,
    XYZ_D65 = 5,
    DCI_P3 = 6,
    MASK_DATA = 7,
};

// Channel layout of a plain interleaved buffer handed to a colour transform;
// the sample type is given separately (cmsTransformType). Callers pass RGB.
enum ImageDataType : std::int32_t {
    IMAGE_DATA_TYPE_RGBA = 0,
    IMAGE_DATA_TYPE_ARGB = 1,
    IMAGE_DATA_TYPE_RGB = 2,
    IMAGE_DATA_TYPE_BGR = 3,
};

enum ImageLoadState : std::int32_t {
    LOAD_ERROR = 0,
    THUMBNAIL = 1,
    QUARTER_LOADED = 2,
    FULL_LOADED = 3,
};

template <typename T>
class VUSK_API _ImageData {
public:
    using PixelType = T;

    // Pixels are taken from the pool and left undefined.
    _ImageData(_Size<int> size, ImageDataColorProfileType profile);
    _ImageData(_Size<int> size, T fill, ImageDataColorProfileType profile);
    _ImageData(const _ImageData& other);
    _ImageData& operator=(const _ImageData& other);
    ~_ImageData();

    int width() const { return width_; }
    int height() const { return height_; }
    _Size<int> size() const { return {width_, height_}; }
    _Rect<int> rect() const { return {0, 0, width_, height_}; }
    unsigned long long area() const { return pixelCount(); }
    T* data() { return pixels_; }
    const T* data() const { return pixels_; }
    T* row(int y) { return pixels_ + static_cast<std::int64_t>(y) * width_; }
    const T* row(int y) const { return pixels_ + static_cast<std::int64_t>(y) * width_; }
    T& at(int x, int y) { return row(y)[x]; }
    const T& at(int x, int y) const { return row(y)[x]; }
    unsigned long long sizeInBytes() const { return pixelCount() * sizeof(T); }
    unsigned long long sizeInMBytes() const { return sizeInBytes() >> 20; }
    ImageDataColorProfileType colorProfileType() const { return profile_; }
    void setColorProfileType(ImageDataColorProfileType p) { profile_ = p; }
    ImageLoadState getLoadState() const { return loadState_; }
    void setLoadState(ImageLoadState s) { loadState_ = s; }
    // Same width, height and colour profile; the load state is not compared.
    bool isSameType(const _ImageData& other) const {
        return width_ == other.width_ && height_ == other.height_ && profile_ == other.profile_;
    }

    void fillRect(const T& value, _Rect<int> roi);
    void clamp();
    void selfCheck() const;
    std::shared_ptr<_ImageData> copy(_Rect<int> roi = {}) const;
    void copyTo(std::shared_ptr<_ImageData>& dst, _Rect<int> roi = {}) const;
    void copyPartTo(std::shared_ptr<_ImageData>& dst, _Rect<int> roi) const;
    // Only for PixelRGB<float>: a copy of roi with every channel saturated to 0..1.
    std::shared_ptr<_ImageData> copy_saturated(_Rect<int> roi, bool parallel) const;
    // Colour conversion and resampling are the colour area's
    // (color/ImageDataColorTransform.h, color/ImageDataResample.h).

private:
    unsigned long long pixelCount() const {
        return static_cast<unsigned long long>(static_cast<std::int64_t>(width_) * height_);
    }
    void allocatePixels();
    void releasePixels();

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    T* pixels_ = nullptr;
    ImageDataColorProfileType profile_ = SRGB;
    ImageLoadState loadState_ = FULL_LOADED;
};

using ImageDataFloat = _ImageData<float>;
using ImageDataRGB8 = _ImageData<PixelRGB<unsigned char>>;
using ImageDataRGBf = _ImageData<PixelRGB<float>>;
using ImageDataRGBAf = _ImageData<PixelRGBA<float>>;

// The default thumbnail size for a size: min(width / 4, 120) wide in integer
// division, the height in proportion rounded half away from zero; 0 x 0 when
// the width rule gives 0.
VUSK_API _Size<int> defaultThumbnailSize(_Size<int> size);

extern template class _ImageData<float>;
extern template class _ImageData<PixelRGB<unsigned char>>;
extern template class _ImageData<PixelRGB<float>>;
extern template class _ImageData<PixelRGBA<float>>;

}  // namespace vusk
