// What the parts of the codec module share: the reading and writing that the
// codec library's calls hand over to, and the samples of a decoded image.
#pragma once

#include <Magick++.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "io/CodecLibrary.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMetadata.h"

namespace vusk {
struct CodecLibraryCalls;
class DecodedSampleTransform;
}  // namespace vusk

namespace vusk::magick {

// The library's calls (LibraryCalls.cpp): the table the entry is handed, and
// the two whose objects the library makes and frees itself.
void takeLibraryCalls(const CodecLibraryCalls* calls);
std::shared_ptr<ImageDataRGBf> newImage(_Size<int> size, ImageDataColorProfileType profile);
std::shared_ptr<const DecodedSampleTransform> decodedToWorkingTransform(const void* own, std::size_t ownSize,
                                                                        const std::string& path);

// Reading (MagickRead.cpp).
// stop, when given, is asked at every progress report of the decoder; a
// stopped read gives CANCELLED and no picture.
CodecDecoded readFile(const std::string& path, const std::string& coder, _Size<int> size,
                      std::shared_ptr<ImageMetadata> metadata, const ImageProcessingStatus* stop);
CodecDecoded readBytes(const void* data, std::size_t length, const std::string& coder);
CodecPackedJpeg unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width, std::uint32_t height);
// The image's 16-bit RGB samples over the size of out, each times 1/65535,
void copyMagickSamples(const Magick::Image& image, ImageDataRGBf& out);

// Writing (MagickWrite.cpp).
bool writeSamples(const ImageDataRGBf& image, const std::string& path);
bool writeExport(const std::shared_ptr<const ImageDataRGBf>& image, const std::shared_ptr<ExportParameters>& params);
bool writeFrames(const std::list<std::shared_ptr<const ImageDataRGBf>>& images,
                 const std::shared_ptr<ExportParameters>& params);
bool writeFloatSamples(const ImageDataRGBf& image, const std::string& path);
std::vector<unsigned char> packJpeg(const ImageDataRGBf& image);

}  // namespace vusk::magick
