/*
 * Turns 8-bit and 16-bit bitmaps in memory into float images, and opens or writes files through
 * ImageMagickReader. copyBitmapToImage and imageFromRGB8 only settle the pixel type and the
 * stride; copyBitmapToVuskImage does the checks and converts the rows in parallel, and wrapImage
 * puts the finished buffer behind an Image handle. The caller's bitmap is read only during the
 * call, since its samples are copied.
 */
#include "io/ImageBitmapBridge.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Guard.h"
#include "io/ImageMagickReader.h"
#include "io/ImageSource.h"

namespace vusk {

namespace {

// Declared without a body, so a pixel with another sample type fails to compile instead of being
// scaled wrongly.
template <typename T>
struct SampleScale;
template <>
struct SampleScale<unsigned char> {
    // About 1/255: 255 becomes 1 and 128 about 0.502.
    static constexpr float value = 0.003921569f;
};
template <>
struct SampleScale<unsigned short> {
    static constexpr float value = 1.0f / 65535.0f;
};

// Channels are read by name, which puts BGR pixels into RGB order without a separate swap; a
// fourth channel is dropped.
template <typename Pixel>
PixelRGB<float> toFloat(const Pixel& p) {
    using Sample = decltype(p.r);
    constexpr float s = SampleScale<Sample>::value;
    return {static_cast<float>(p.r) * s, static_cast<float>(p.g) * s, static_cast<float>(p.b) * s};
}

std::shared_ptr<Image> wrapImage(std::shared_ptr<const ImageDataRGBf> data,
                                 std::shared_ptr<const ImageMetadata> metadata) {
    return std::make_shared<Image>(std::make_shared<const ImageSource>(std::move(data), std::move(metadata)));
}

}  // namespace

template <typename T>
std::shared_ptr<Image> copyBitmapToVuskImage(const T* data, int width, int height, int stride,
                                             std::shared_ptr<const ImageMetadata> metadata) {
    if (!data || width <= 0 || height <= 0) {
        VUSK_GUARD("Bitmap data is NULL or empty!");
        return nullptr;
    }
    // Reported but not refused: each row then starts before the previous one in memory, so data
    // must point at the image's first row, not at the lowest address.
    if (stride < 0) VUSK_GUARD("Stride value is negative!");
    // Rows shorter than their pixels would read into the next row and, on the
    // last one, past the bitmap.
    if (static_cast<std::int64_t>(std::abs(static_cast<std::int64_t>(stride))) <
        static_cast<std::int64_t>(width) * static_cast<std::int64_t>(sizeof(T))) {
        // For 100 pixels of 3 bytes each, strides of 299 and -299 end here, while 300 and -300
        // pass.
        VUSK_GUARD("Stride value is smaller than a row of pixels!");
        return nullptr;
    }
    auto out = std::make_shared<ImageDataRGBf>(_Size<int>{width, height}, SRGB);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Each range writes only its own rows, so no lock is needed, and the call returns only when
    // all rows are done.
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y < r.end(); ++y) {
            // The product is taken in 64 bits: row 50000 at a stride of 60000 starts 3000000000
            // bytes in, beyond a 32-bit int.
            const unsigned char* in = bytes + static_cast<std::int64_t>(y) * stride;
            PixelRGB<float>* dst = out->row(y);
            // Copied out byte-wise: a host's stride need not keep 16-bit samples aligned.
            for (int x = 0; x < width; ++x) {
                T pixel;
                std::memcpy(&pixel, in + static_cast<std::size_t>(x) * sizeof(T), sizeof(T));
                dst[x] = toFloat(pixel);
            }
        }
    });
    return wrapImage(std::move(out), std::move(metadata));
}

// The template's body is in this file, so other files link to the instantiations listed here; a
// further pixel type used elsewhere needs its own line.
template std::shared_ptr<Image> copyBitmapToVuskImage(const PixelBGR<unsigned char>*, int, int, int,
                                                      std::shared_ptr<const ImageMetadata>);
template std::shared_ptr<Image> copyBitmapToVuskImage(const PixelBGR<unsigned short>*, int, int, int,
                                                      std::shared_ptr<const ImageMetadata>);
template std::shared_ptr<Image> copyBitmapToVuskImage(const PixelBGRA<unsigned char>*, int, int, int,
                                                      std::shared_ptr<const ImageMetadata>);
template std::shared_ptr<Image> copyBitmapToVuskImage(const PixelRGB<unsigned short>*, int, int, int,
                                                      std::shared_ptr<const ImageMetadata>);

std::shared_ptr<Image> copyBitmapToImage(int format, const void* data, int width, int height, int stride,
                                         std::shared_ptr<const ImageMetadata> metadata) {
    switch (format) {
        case BITMAP_BGR16:
            return copyBitmapToVuskImage(static_cast<const PixelBGR<unsigned short>*>(data), width, height, stride,
                                         std::move(metadata));
        case BITMAP_BGRA8:
            return copyBitmapToVuskImage(static_cast<const PixelBGRA<unsigned char>*>(data), width, height, stride,
                                         std::move(metadata));
        case BITMAP_RGB16:
            return copyBitmapToVuskImage(static_cast<const PixelRGB<unsigned short>*>(data), width, height, stride,
                                         std::move(metadata));
        // Any other value, an unknown one included, is read as 8-bit BGR.
        default:
            return copyBitmapToVuskImage(static_cast<const PixelBGR<unsigned char>*>(data), width, height, stride,
                                         std::move(metadata));
    }
}

std::shared_ptr<Image> imageFromRGB8(const void* data, int width, int height,
                                     std::shared_ptr<const ImageMetadata> metadata) {
    // The row's byte count must fit the stride's int; a wider row is refused
    // there, as a stride shorter than its row.
    const std::int64_t rowBytes = std::int64_t{width} * 3;
    // 715827882 pixels give 2147483646 bytes, which fits; one pixel more gives 2147483649 and so
    // stride 0. A width of zero or less is refused by the width check, whatever stride comes out
    // here.
    const int stride = rowBytes > INT32_MAX ? 0 : static_cast<int>(rowBytes);
    return copyBitmapToVuskImage(static_cast<const PixelRGB<unsigned char>*>(data), width, height, stride,
                                 std::move(metadata));
}

ImageReaderErrorCode openWithImageMagick(const std::string& path, std::shared_ptr<Image>& out, _Size<int> size) {
    ImageMagickReader reader;
    const ImageReaderErrorCode code = reader.openImage(path, size);
    // A failed open also clears whatever out held before.
    out = code == OK ? reader.getOpenedImage() : nullptr;
    return code;
}

bool writeToFile(std::shared_ptr<const ImageDataRGBf> image, const std::string& path) {
    return ImageMagickReader::writeImageToFile(std::move(image), path);
}

}  // namespace vusk
