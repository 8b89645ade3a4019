// The image codec library behind the common file formats, as the library
// calls it. Its calls live in a module (libvusk_magick.so) that the library
// loads from its own folder when a file first needs it: a run that only
// decodes and encodes JPEG files through libjpeg never loads it, nor the many
// libraries behind it. No type of the codec library appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "core/Types.h"
#include "io/ImageReaderTypes.h"

namespace vusk {

struct ExportParameters;
struct ImageMetadata;
struct ImageProcessingStatus;

// The accounts of the codec library that the library's own JPEG road keeps
// to, so that it takes and refuses exactly the pictures the full road does.
enum class CodecResource { Area, Width, Height, Memory };

// A picture held by the codec library (a preview being turned and scaled).
class CodecPicture {
public:
    virtual ~CodecPicture() = default;
    virtual std::size_t columns() const = 0;
    virtual std::size_t rows() const = 0;
    // Clockwise by degrees.
    virtual void rotate(double degrees) = 0;
    // Top to bottom; flop: left to right.
    virtual void flip() = 0;
    virtual void flop() = 0;
    virtual void transpose() = 0;
    virtual void transverse() = 0;
    // To exactly width x height: by the codec library's scaling, or by
    // sampling single pixels.
    virtual void scale(std::size_t width, std::size_t height) = 0;
    virtual void sample(std::size_t width, std::size_t height) = 0;
    // The 16-bit RGB samples over the size of out, each times 1/65535,
    // without colour management; out must not be larger than the picture.
    virtual void copySamples(ImageDataRGBf& out) const = 0;
    // columns() x rows() RGB floats, sample / 65535, into out.
    virtual void copyFloatSamples(float* out) = 0;
    // The ICC profile the picture carries; empty when none.
    virtual std::string iccProfile() const = 0;
};

// What the codec library made of a file or of bytes.
struct CodecDecoded {
    ImageReaderErrorCode code = UNKNOWN_ERROR;
    std::shared_ptr<ImageDataRGBf> data;
    std::shared_ptr<ImageMetadata> metadata;
    std::string damage;         // the decoder's message when it kept what it could
    std::string failureReason;  // why it failed, in words
};

// What the header of a file says (the codec library's ping).
struct CodecHeader {
    bool valid = false;  // a picture's header was read
    std::size_t columns = 0, rows = 0, depth = 0;
    long orientation = 0;
    std::string warning;  // the codec library's warning, whole
    std::string error;    // its error, whole; empty when it raised none
};

// The packed form's JPEG decoded: its samples (one a pixel when grey, else
// three), or failure in words.
struct CodecPackedJpeg {
    std::vector<std::uint16_t> samples;
    bool grey = false;
    std::string failure;
};

class CodecLibrary {
public:
    virtual ~CodecLibrary() = default;

    // Starts the codec library for the process (see initImageMagick); called
    // once, when the module is loaded.
    virtual void start() const = 0;
    // The coder the first bytes of the file name, else the coder of its
    // extension; empty when neither names one (see magickCoderOf).
    virtual std::string coderOf(const std::string& path) const = 0;
    virtual std::string coderOf(const void* data, std::size_t length) const = 0;
    // The program name the codec library starts its messages with.
    virtual std::string clientName() const = 0;
    // The limit of the account, the library's own and a system policy's.
    virtual std::uint64_t resourceLimit(CodecResource resource) const = 0;
    // Whether the codec library's JPEG coder optimises the Huffman tables of
    // a true-colour picture of this size written from a fresh pixel cache.
    virtual bool optimisesJpegCoding(int width, int height) const = 0;

    // ImageMagickReader::openImage past the JPEG road: the file decoded by
    // the coder (a supported one), scaled to size as openImage says, turned
    // upright by metadata's orientation (read from the file when null) and
    // converted into TolvaRGB. stop (may be null) is asked at each progress
    // report of the read and of the steps after it; once it says stop, the
    // code is CANCELLED and no picture is given.
    virtual CodecDecoded readFile(const std::string& path, const std::string& coder, _Size<int> size,
                                  std::shared_ptr<ImageMetadata> metadata, const ImageProcessingStatus* stop) const = 0;
    // Bytes of a supported coder decoded into sRGB floats without colour
    // management (ImageReader::open of a buffer).
    virtual CodecDecoded readBytes(const void* data, std::size_t length, const std::string& coder) const = 0;
    // The header of the file name (a "CODER:" prefix and all).
    virtual CodecHeader ping(const std::string& name) const = 0;
    // The pictures of encoded bytes, warnings ignored, errors thrown: the
    // header only, or the whole picture.
    virtual std::unique_ptr<CodecPicture> pingBytes(const void* data, std::size_t length) const = 0;
    virtual std::unique_ptr<CodecPicture> readPicture(const void* data, std::size_t length) const = 0;
    // width x height pixels of packed 8-bit RGB.
    virtual std::unique_ptr<CodecPicture> pictureOfRGB8(std::size_t width, std::size_t height,
                                                        const void* rgb) const = 0;

    // ImageMagickReader's writers (the export without safeWrite).
    virtual bool writeSamples(const ImageDataRGBf& image, const std::string& path) const = 0;
    virtual bool writeExport(const std::shared_ptr<const ImageDataRGBf>& image,
                             const std::shared_ptr<ExportParameters>& params) const = 0;
    virtual bool writeFrames(const std::list<std::shared_ptr<const ImageDataRGBf>>& images,
                             const std::shared_ptr<ExportParameters>& params) const = 0;
    virtual bool writeFloatSamples(const ImageDataRGBf& image, const std::string& path) const = 0;

    // The packed form of a picture (its best JPEG) and back.
    virtual std::vector<unsigned char> packJpeg(const ImageDataRGBf& image) const = 0;
    virtual CodecPackedJpeg unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width,
                                       std::uint32_t height) const = 0;
};

// The name of the module and of its entry, a function that takes the
// library's calls (const CodecLibraryCalls*, io/CodecLibraryCalls.h) and
// returns the module's const CodecLibrary*.
inline constexpr const char* kCodecLibraryModule = "libvusk_magick.so";
inline constexpr const char* kCodecLibraryEntry = "vuskCodecLibrary";

// The codec library, loaded and started on the first call; null when its
// module cannot be loaded, which the log file then says once.
const CodecLibrary* codecLibrary();
// The codec library for a caller that cannot go on without it: throws
// std::runtime_error kNoCodecLibrary when its module cannot be loaded.
const CodecLibrary& loadedCodecLibrary();
// Why a file that needs the codec library fails without its module.
inline constexpr const char* kNoCodecLibrary = "the image codec library is not available";
// The codec library when an earlier call has loaded it; never loads it.
const CodecLibrary* startedCodecLibrary();

// The limit of the account as the started codec library has it: its own
// answer once it is loaded; before that, the library's own limit lowered by
// the first system policy file that sets the account (policy.xml in the
// folders of MAGICK_CONFIGURE_PATH, the codec library's configuration folder,
// then ~/.config/ImageMagick), read the way the codec library reads it.
std::uint64_t codecResourceLimit(CodecResource resource);
// CodecLibrary::optimisesJpegCoding, answered without loading the codec
// library while it is not loaded (its accounts then hold nothing).
bool codecOptimisesJpegCoding(int width, int height);

// The two answers above as they are before the codec library is loaded: the
// library's own limit lowered by the policy's, and the coder's question on
// accounts that hold nothing.
std::uint64_t codecLimitOfPolicy(CodecResource resource);
bool jpegCodingOptimisedOnEmptyAccounts(int width, int height);

// A policy's size value ("256MiB", "16KP", "1GP", "4096") as the codec
// library reads it: decimal prefixes k/K, M, G, T, P, E, binary ones with a
// following 'i', anything after the prefix ignored; none when no number
// starts it.
std::optional<std::uint64_t> codecPolicySize(const std::string& value);
// The value the policy file's text sets for the resource ("memory",
// "width"...); none when it sets none (a comment does not count).
std::optional<std::string> codecPolicyValue(const std::string& policyXml, const std::string& resource);

}  // namespace vusk
