// The library's calls that the codec module makes, handed to it when it is
// loaded. The library exports only its public calls, and a program may hold
// the library's objects itself (a test program does): the module reaches the
// library's pool, colour transforms, log and settings through this table,
// whichever holds them, never through a second copy of the library. The
// module defines each of these calls with the library's own declaration, as
// a pass to the entry here (modules/magick/LibraryCalls.cpp), so its code
// calls them as any file of the library does.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "color/ColorTransform.h"
#include "core/ImageData.h"
#include "core/Types.h"
#include "frame/Log.h"
#include "io/JpegStream.h"

namespace vusk {

class DecodedSampleTransform;
class MemoryManager;
struct ExportParameters;
struct ImageMetadata;

struct CodecLibraryCalls {
    // Made and freed by the library: the module holds them only through these pointers.
    std::shared_ptr<ImageDataRGBf> (*newImage)(_Size<int> size, ImageDataColorProfileType profile);
    std::shared_ptr<const DecodedSampleTransform> (*decodedToWorkingTransform)(const void* own, std::size_t ownSize,
                                                                               const std::string& path);
    void (*convertSamples)(const DecodedSampleTransform& transform, const std::uint16_t* src, float* dst,
                           std::size_t n);

    MemoryManager* (*memoryManager)();
    unsigned char* (*allocate)(MemoryManager& pool, std::uint64_t size, bool zeroFill);
    bool (*freeIfManaged)(MemoryManager& pool, unsigned char* block);

    const boost::property_tree::ptree& (*settings)();
    int (*verboseLevel)();
    void (*logFileNote)(LogMessageType type, const std::string& text);
    void (*logConsoleLine)(LogMessageType type, const std::string& text, bool standardError);
    void (*guardMessage)(std::string_view signature, std::string_view message);

    bool (*requireImage)(const std::shared_ptr<const ImageDataRGBf>& image);
    long (*exifOrientation)(const ImageMetadata& metadata);
    bool (*writesWhileConverting)(const ExportParameters& params);
    std::shared_ptr<ImageMetadata> (*getMetadata)(const std::string& path);
    std::optional<JpegPicture> (*readJpegHeader)(const std::string& path);
    std::string (*magickPath)(const std::string& path);
    std::string (*magickCoderOfPath)(const std::string& path);
    std::string (*magickCoderOfBytes)(const void* data, std::size_t length);
    std::string (*decoderMessage)(const std::exception& e);
    std::string (*imageMagickStartPath)(const boost::property_tree::ptree& tree);
    std::string (*getFileExtension)(const std::string& path);
    bool (*isSupportedCoder)(const std::string& coder);
    bool (*isHEIC)(const std::string& path);
    bool (*pngChunkRunsPastTheEndOfBytes)(const void* data, std::size_t length);
    bool (*pngChunkRunsPastTheEndOfFile)(const std::string& path);
    _Size<int> (*requestedImageSize)(_Size<int> size, int width, int height);

    std::size_t (*getEmbeddedColorProfile)(const void*& data, ImageDataColorProfileType type);
    void* (*createCmsTransform)(const void* inProfile, std::size_t inSize, cmsTransformType inType,
                                const void* outProfile, std::size_t outSize, cmsTransformType outType,
                                ImageDataType layout, CmsTransformUse use);
    bool (*colorTransformToFloat)(const void* src, void* dst, ImageDataColorProfileType from,
                                  ImageDataColorProfileType to, ImageDataType layout, _Size<int> size);
    bool (*colorTransformTo8)(const void* src, PixelRGB<unsigned char>* dst, ImageDataColorProfileType from,
                              ImageDataColorProfileType to, ImageDataType layout, _Size<int> size);
    bool (*colorTransformTo16)(const void* src, PixelRGB<unsigned short>* dst, ImageDataColorProfileType from,
                               ImageDataColorProfileType to, ImageDataType layout, _Size<int> size);
};

// The table the library hands the codec module (its entry takes it).
const CodecLibraryCalls& codecLibraryCalls();

}  // namespace vusk
