// The library's calls this module makes, each defined with the library's own
// declaration as a pass to the table the library handed the module when it
// loaded it (io/CodecLibraryCalls.h): the module's code calls them as any
// file of the library does, and reaches the one copy of the library in the
// process, whether a shared library or a program holds it.
#include <cstdlib>
#include <cstdio>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/CodecBands.h"
#include "io/CodecLibraryCalls.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageReaderTypes.h"
#include "io/JpegStream.h"
#include "io/PngChunks.h"
#include "io/SupportedFormats.h"
#include "MagickParts.h"

namespace vusk {

namespace {

// Forwards the module's calls into the library through one table of calls. takeLibraryCalls stores
// the table's address here, and each function below fetches it through library(), passes its
// arguments on and returns the result. Nothing is cached or checked on the way, so results,
// failures and ownership are those of the table's function. The pointer has no lock, so it must be
// set before other threads call in.
const CodecLibraryCalls* handed = nullptr;

const CodecLibraryCalls& library() {
    if (!handed) {
        // Only the entry hands the table over, before any call of the module.
        std::fputs("the codec module was called before the library handed it its calls\n", stderr);
        std::abort();
    }
    return *handed;
}

}  // namespace

namespace magick {

// Keeps the address, not a copy, so the table must outlive every later call. A null pointer brings
// back the state in which library() aborts.
void takeLibraryCalls(const CodecLibraryCalls* calls) { handed = calls; }

// The size and profile go through unchanged, and the image comes back under shared ownership, so
// the module may drop its reference at any time.
std::shared_ptr<ImageDataRGBf> newImage(_Size<int> size, ImageDataColorProfileType profile) {
    return library().newImage(size, profile);
}

std::shared_ptr<const DecodedSampleTransform> decodedToWorkingTransform(const void* own, std::size_t ownSize,
                                                                        const std::string& path) {
    return library().decodedToWorkingTransform(own, ownSize, path);
}

}  // namespace magick

// A member function defined here for a class the library declares: the object itself goes along as
// the first argument, so the library's code works on the same instance.
void DecodedSampleTransform::convert(const std::uint16_t* src, float* dst, std::size_t n) const {
    library().convertSamples(*this, src, dst, n);
}

// The manager is the library's own object, not a second one in this module. A block allocated here
// is therefore known to the same manager that freeIfManaged asks.
MemoryManager* MemoryManager::instance() { return library().memoryManager(); }
unsigned char* MemoryManager::allocate(std::uint64_t size, bool zeroFill) {
    return library().allocate(*this, size, zeroFill);
}
// The result tells the caller whether the manager took the block; on false, it is still the
// caller's to release.
bool MemoryManager::freeIfManaged(unsigned char* block) { return library().freeIfManaged(*this, block); }

// Hands back a reference into the library, so the module reads the live settings instead of a
// snapshot.
const PropertyTree& settings() { return library().settings(); }
int verboseLevel() { return library().verboseLevel(); }
void LogFileNote(LogMessageType type, const std::string& text) { library().logFileNote(type, text); }
void LogConsoleLine(LogMessageType type, const std::string& text, bool standardError) {
    library().logConsoleLine(type, text, standardError);
}
// Both views are passed on without a copy, so their text has to stay alive until the call returns.
void guardMessage(std::string_view signature, std::string_view message) { library().guardMessage(signature, message); }

namespace codecbands {
bool requireImage(const std::shared_ptr<const ImageDataRGBf>& image) { return library().requireImage(image); }
long exifOrientation(const ImageMetadata& metadata) { return library().exifOrientation(metadata); }
bool writesWhileConverting(const ExportParameters& params) { return library().writesWhileConverting(params); }
}  // namespace codecbands

std::shared_ptr<ImageMetadata> getMetadata(const std::string& path) { return library().getMetadata(path); }
std::optional<JpegPicture> readJpegHeader(const std::string& path) { return library().readJpegHeader(path); }
std::string magickPath(const std::string& path) { return library().magickPath(path); }
// The two overloads go to differently named entries. A std::string is always taken as a path here;
// file content has to come as pointer and length.
std::string magickCoderOf(const std::string& path) { return library().magickCoderOfPath(path); }
std::string magickCoderOf(const void* data, std::size_t length) { return library().magickCoderOfBytes(data, length); }
std::string decoderMessage(const std::exception& e) { return library().decoderMessage(e); }
std::string imageMagickStartPath(const boost::property_tree::ptree& tree) {
    return library().imageMagickStartPath(tree);
}
std::string getFileExtension(const std::string& path) { return library().getFileExtension(path); }
bool isSupportedCoder(const std::string& coder) { return library().isSupportedCoder(coder); }
bool isHEIC(const std::string& path) { return library().isHEIC(path); }
// Split like magickCoderOf: this overload looks at bytes in memory, the one below takes a path.
bool pngChunkRunsPastTheEnd(const void* data, std::size_t length) {
    return library().pngChunkRunsPastTheEndOfBytes(data, length);
}
bool pngChunkRunsPastTheEnd(const std::string& path) { return library().pngChunkRunsPastTheEndOfFile(path); }
_Size<int> requestedImageSize(_Size<int> size, int width, int height) {
    return library().requestedImageSize(size, width, height);
}

// The pointer is passed on by reference, so the library can set the caller's variable; the size is
// the return value.
std::size_t getEmbeddedColorProfile(const void*& data, ImageDataColorProfileType type) {
    return library().getEmbeddedColorProfile(data, type);
}
// The input profile, its size and its type come first, then the same three for the output. Both
// halves have the same parameter types, so swapping them would still compile and convert the wrong
// way.
void* createCmsTransform(const void* inProfile, std::size_t inSize, cmsTransformType inType, const void* outProfile,
                         std::size_t outSize, cmsTransformType outType, ImageDataType layout, CmsTransformUse use) {
    return library().createCmsTransform(inProfile, inSize, inType, outProfile, outSize, outType, layout, use);
}
// The type of dst alone picks among the three overloads. Pointers to 8-bit and 16-bit PixelRGB
// match the two below exactly; any other object pointer converts to void* and lands here, to be
// written as float. A raw unsigned char* would therefore take this path, not the 8-bit one.
bool colorTransformIpp(const void* src, void* dst, ImageDataColorProfileType from, ImageDataColorProfileType to,
                       ImageDataType layout, _Size<int> size) {
    return library().colorTransformToFloat(src, dst, from, to, layout, size);
}
bool colorTransformIpp(const void* src, PixelRGB<unsigned char>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size) {
    return library().colorTransformTo8(src, dst, from, to, layout, size);
}
// Room is needed for size's width times height pixels of three 16-bit samples: 100x50 takes 30000
// bytes, against 15000 for the 8-bit overload.
bool colorTransformIpp(const void* src, PixelRGB<unsigned short>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size) {
    return library().colorTransformTo16(src, dst, from, to, layout, size);
}

}  // namespace vusk
