/*
 * Builds one constant table of plain function pointers through which the codec module reaches the
 * library, and hands out the same table on every call. Entries that are already free functions or
 * static members go in by address, with a cast where an overload has to be picked. The others are
 * lambdas that capture nothing and so convert to plain pointers. Calls made through the table
 * therefore run on the library's own state.
 */
#include "io/CodecLibraryCalls.h"

#include "color/ColorProfiles.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "frame/Settings.h"
#include "io/CodecBands.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageReaderTypes.h"
#include "io/PngChunks.h"
#include "io/SupportedFormats.h"

namespace vusk {

const CodecLibraryCalls& codecLibraryCalls() {
    // Entries are matched to the struct's fields by position alone. Two of the same type, such as
    // isSupportedCoder and isHEIC, could be swapped without a compile error, and entries left off
    // the end would be null pointers, so the struct and this list must change together. The static
    // is initialised once, even when several threads call first.
    static const CodecLibraryCalls calls{
        [](_Size<int> size, ImageDataColorProfileType profile) {
            return std::make_shared<ImageDataRGBf>(size, profile);
        },
        [](const void* own, std::size_t ownSize, const std::string& path) {
            return std::shared_ptr<const DecodedSampleTransform>(
                codecbands::decodedToWorkingTransform(own, ownSize, path));
        },
        [](const DecodedSampleTransform& transform, const std::uint16_t* src, float* dst, std::size_t n) {
            // A pointer to a member function does not fit the table's plain pointer type, so the
            // object travels as the first argument.
            transform.convert(src, dst, n);
        },
        &MemoryManager::instance,
        [](MemoryManager& pool, std::uint64_t size, bool zeroFill) { return pool.allocate(size, zeroFill); },
        [](MemoryManager& pool, unsigned char* block) { return pool.freeIfManaged(block); },
        &settings,
        &verboseLevel,
        &LogFileNote,
        &LogConsoleLine,
        &guardMessage,
        &codecbands::requireImage,
        &codecbands::exifOrientation,
        &codecbands::writesWhileConverting,
        static_cast<std::shared_ptr<ImageMetadata> (*)(const std::string&)>(&getMetadata),
        &readJpegHeader,
        &magickPath,
        static_cast<std::string (*)(const std::string&)>(&magickCoderOf),
        static_cast<std::string (*)(const void*, std::size_t)>(&magickCoderOf),
        &decoderMessage,
        &imageMagickStartPath,
        &getFileExtension,
        &isSupportedCoder,
        static_cast<bool (*)(const std::string&)>(&isHEIC),
        static_cast<bool (*)(const void*, std::size_t)>(&pngChunkRunsPastTheEnd),
        static_cast<bool (*)(const std::string&)>(&pngChunkRunsPastTheEnd),
        &requestedImageSize,
        &getEmbeddedColorProfile,
        &createCmsTransform,
        static_cast<bool (*)(const void*, void*, ImageDataColorProfileType, ImageDataColorProfileType, ImageDataType,
                             _Size<int>)>(&colorTransformIpp),
        static_cast<bool (*)(const void*, PixelRGB<unsigned char>*, ImageDataColorProfileType,
                             ImageDataColorProfileType, ImageDataType, _Size<int>)>(&colorTransformIpp),
        static_cast<bool (*)(const void*, PixelRGB<unsigned short>*, ImageDataColorProfileType,
                             ImageDataColorProfileType, ImageDataType, _Size<int>)>(&colorTransformIpp),
    };
    return calls;
}

}  // namespace vusk
