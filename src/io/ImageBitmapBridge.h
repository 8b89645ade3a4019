// Between host bitmaps and images: interleaved 8- or 16-bit pixel rows in,
// sRGB float images out (wrapped in an ImageSource and an Image), plus opening
// and writing a file in one call for hosts that do not keep a reader.
#pragma once

#include <memory>
#include <string>

#include "core/ImageData.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageReaderTypes.h"

namespace vusk {

// Host bitmap layouts taken by copyBitmapToImage.
enum BitmapFormat : int {
    BITMAP_BGR8 = 0,
    BITMAP_BGR16 = 1,
    BITMAP_BGRA8 = 3,  // alpha ignored
    BITMAP_RGB16 = 4,
};

// An sRGB float image of width x height pixels of T, whose rows start
// `stride` bytes apart; a negative stride (a bottom-up bitmap whose first
// row is the top one) steps backwards through memory, after a message.
// T is PixelBGR<unsigned char>, PixelBGR<unsigned short>,
// PixelBGRA<unsigned char> or PixelRGB<unsigned short>. Null, after a message,
// for no data, an empty size or rows shorter than a pixel row.
template <typename T>
std::shared_ptr<Image> copyBitmapToVuskImage(const T* data, int width, int height, int stride,
                                             std::shared_ptr<const ImageMetadata> metadata);

// copyBitmapToVuskImage for the layout `format` (BitmapFormat); other codes
// are taken as BITMAP_BGR8.
std::shared_ptr<Image> copyBitmapToImage(int format, const void* data, int width, int height, int stride,
                                         std::shared_ptr<const ImageMetadata> metadata);

// Tightly packed 8-bit RGB rows into an sRGB float image.
std::shared_ptr<Image> imageFromRGB8(const void* data, int width, int height,
                                     std::shared_ptr<const ImageMetadata> metadata);

// Opens the file with a new ImageMagickReader; `out` receives the image on
// OK and is emptied otherwise.
ImageReaderErrorCode openWithImageMagick(const std::string& path, std::shared_ptr<Image>& out, _Size<int> size);

// Writes the samples as 16-bit RGB through ImageMagickReader's path writer
// and returns its result.
bool writeToFile(std::shared_ptr<const ImageDataRGBf> image, const std::string& path);

}  // namespace vusk
