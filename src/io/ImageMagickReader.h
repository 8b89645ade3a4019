// The bridge to ImageMagick for the common file formats: decoding a file into
// an upright float TolvaRGB image with its metadata, and writing float RGB
// results, as they are or as an export with colour profile, bit depth,
// compression, resolution and orientation changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/Types.h"
#include "io/ImageReaderTypes.h"
#include "io/ImageMagickStart.h"
#include "io/StreamedJpegExport.h"

namespace vusk {

struct ImageMetadata;
struct ImageProcessingStatus;

// What an export writes; filled by the caller.
struct VUSK_API ExportParameters {
    std::string path;              // the file type follows its extension
    std::string colorProfilePath;  // ICC profile source when useColorProfileFile is set
    // Which extra options apply: 1, 2 and 3 take `quality`; 7 and 8 take
    // `compression`; other codes take neither.
    std::int32_t format = 0;
    std::int32_t bitDepth = 8;                      // 16 writes 16-bit samples, anything else 8-bit
    double quality = 0.0;                           // handed over truncated to an unsigned integer
    std::int32_t resolution = 0;                    // pixel density on both axes
    std::int32_t resolutionUnits = 0;               // 0: per inch; otherwise per centimetre
    std::int32_t compression = 0;                   // 1: run-length, 2: LZW, otherwise none
    ImageDataColorProfileType colorProfile = SRGB;  // output space when no profile file is used
    bool useColorProfileFile = false;
    float rotation = 0.0f;  // clockwise degrees, applied before the mirrors
    bool flipHorizontal = false;
    bool flipVertical = false;
    // Writes through a temporary file beside `path` that replaces it only
    // once it is complete and opens again at the size written (SafeOutput):
    // a failed write leaves `path` as it was and no temporary file behind.
    bool safeWrite = false;
    // The caller reads the image no more once it is handed over: a writer
    // that converts it band by band gives each band's pages back as soon as
    // it is converted. Such a write that fails on the way throws instead of
    // trying another road, whose picture would be gone.
    bool imageConsumed = false;
};

class VUSK_API ImageMagickReader {
public:
    using ImagePtr = std::shared_ptr<const ImageDataRGBf>;

    ImageMagickReader() = default;

    // Decodes the file into TolvaRGB floats, turned upright by its EXIF
    // orientation, with its metadata (plus "file_id", and "file_hash" when the
    // settings tree asks for "calculate_file_hash"). `size` applies to the
    // stored image before it is turned: (0, 0) keeps the decoded size, a -1
    // side follows the other by the aspect ratio, anything else is exact.
    // On failure a previously opened image stays in place. The file is
    // decoded by the coder its content names, and only when that is a
    // supported one (isSupportedCoder); others give UNSUPPORTED_FORMAT.
    // stop (may be null) is asked before each band a JPEG decodes, before
    // the codec library's read and at each of that read's progress reports
    // (a row or a band of rows for most coders): a stop gives CANCELLED.
    ImageReaderErrorCode openImage(const std::string& path, _Size<int> size,
                                   const ImageProcessingStatus* stop = nullptr);
    // The image of the last successful openImage, empty before one.
    std::shared_ptr<Image> getOpenedImage() const { return openedImage_; }
    // The decoder's message when the last openImage found the file damaged
    // and kept what it could decode; empty when it found no damage.
    const std::string& decoderWarning() const { return decoderWarning_; }
    // Why the last openImage failed, in words ("damaged: ...", "too large
    // (W × H)", "unsupported file format"); empty when it did not fail or
    // the code says all there is.
    const std::string& failureReason() const { return failureReason_; }

    // Every writer returns true exactly when the file is written; a warning
    // of the encoder is printed and does not fail the write, its errors
    // reach the caller as exceptions.

    // Samples clamped to [0, 1] as 16-bit RGB, no conversion and no profile.
    static bool writeImageToFile(ImagePtr image, const std::string& path);
    // The full export to params->path: converted into the output profile,
    // which is attached to the file (as a colour file even when every pixel
    // is grey, since the profile describes colour). With params->safeWrite
    // false is also the answer when the written file does not read back; the
    // reason goes to the log file.
    static bool writeImageToFile(ImagePtr image, std::shared_ptr<ExportParameters> params);
    // All images into one multi-image file at params->path, each converted to
    // params->colorProfile and tagged with it; params->safeWrite as above.
    static bool writeImageToFile(std::shared_ptr<std::list<ImagePtr>> images, std::shared_ptr<ExportParameters> params);
    // Float samples handed over unchanged and written uncompressed.
    static bool writeHDRImageToFile(ImagePtr image, const std::string& path);

private:
    // Hands the decoded image out as the opened one, with "file_id" (and
    // "file_hash") added to its metadata.
    ImageReaderErrorCode publish(const std::string& path, std::shared_ptr<ImageDataRGBf> data,
                                 std::shared_ptr<ImageMetadata> metadata, const std::string& damage);

    std::shared_ptr<Image> openedImage_;
    std::string decoderWarning_;
    std::string failureReason_;
};

// The path as ImageMagick is given it: a relative one starts with "./", so
// that a file name's leading "|" (a command), "@" (a list of files) or
// "name:" (a coder) is never taken as an instruction.
VUSK_API std::string magickPath(const std::string& path);

// The ImageMagick coder that the first bytes of a file name, read without
// decoding anything; for a file whose bytes name none, the coder of its
// extension. Empty when neither names one (a buffer has no extension).
VUSK_API std::string magickCoderOf(const std::string& path);
VUSK_API std::string magickCoderOf(const void* data, std::size_t length);

// The message of an ImageMagick exception without the program's name in front
// and the source location behind.
VUSK_API std::string decoderMessage(const std::exception& e);

// width x height x 3 bytes of 8-bit RGB, each channel clamped to [0, 1] and
// times 255, truncated.
VUSK_API void copyImageToRGB8(std::shared_ptr<const ImageDataRGBf> image, void* destination);

}  // namespace vusk
