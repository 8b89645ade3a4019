// The front door of image input: opens files and memory buffers as Images,
// and answers questions about a file without opening it (thumbnail, size,
// colour depth, as-shot white balance, metadata). The file's extension picks
// the path: common formats are decoded at once by ImageMagick, camera raw
// files go through the raw importer.
#pragma once

#include <cstddef>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"
#include "io/ImageMetadata.h"
#include "io/ImageReaderTypes.h"

namespace Exiv2 {
class ExifData;
}

namespace vusk {

class VUSK_API ImageReader {
public:
    // Made on first use, destroyed when the library is unloaded.
    static ImageReader& instance();

    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Opens a file. size (0, 0) and (-1, -1) keep the decoded size; one side
    // of -1 follows the other by the image's aspect. A missing file gives
    // FILE_NOT_FOUND without touching a decoder. The cancel flag may be null.
    virtual ImageResult open(const std::string& path, _Size<int> size, ImageReaderOpenFlag flag,
                             std::shared_ptr<bool> cancel);
    // Decodes an image held in memory into sRGB floats, without metadata.
    // Bytes the decoder cannot read give READ_FAILED, a format that is not
    // supported UNSUPPORTED_FORMAT.
    static ImageResult open(const void* buffer, std::size_t length);

    static ImageResult readRaw(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel);
    // Exceptions of the decoder reach the caller.
    static ImageResult readNonRaw(const std::string& path);

    // Waits for the background opens; every open runs on the caller's
    // thread, so there are none. A task is waited for once: a second call
    // returns at once. Safe to call from several threads.
    static void waitForAllTasks();

    static std::set<std::string> allSupportedFormats();
    static std::set<std::string> rawSupportedFormats();
    static bool isRawImageFile(std::string path);
    static bool isDngImageFile(std::string path);
    static bool isHEIC(std::string path);

    // An upright sRGB thumbnail: the cheap readers first (scaled JPEG decode,
    // embedded raw preview), the full open when they give nothing. A size of
    // (-1, -1) means 512 pixels wide. metadata may be null; otherwise it
    // receives the file's metadata. Empty when nothing could be read.
    std::shared_ptr<_ImageData<PixelRGB<float>>> getThumbnail(const std::string& path, _Size<int> size,
                                                              std::shared_ptr<const ImageMetadata>* metadata,
                                                              std::shared_ptr<bool> cancel);
    // (size, -1).
    std::shared_ptr<_ImageData<PixelRGB<float>>> getThumbnail(const std::string& path, int size,
                                                              std::shared_ptr<const ImageMetadata>* metadata,
                                                              std::shared_ptr<bool> cancel);
    std::shared_ptr<_ImageData<PixelRGB<float>>> getThumbnailQuickly(const std::string& path, _Size<int> size,
                                                                     std::shared_ptr<const ImageMetadata>* metadata,
                                                                     std::shared_ptr<bool> cancel);
    std::shared_ptr<_ImageData<PixelRGB<float>>> getThumbnailHardly(const std::string& path, _Size<int> size,
                                                                    std::shared_ptr<const ImageMetadata>* metadata,
                                                                    std::shared_ptr<bool> cancel);

    // The size of the picture as displayed (after the EXIF orientation);
    // (0, 0) when the file cannot be read.
    static _Size<int> getImageSize(const std::string& path);
    // Bits per sample, 0 when unknown; getColorDepth rounds up to whole bytes.
    static int getPreciseColorDepth(const std::string& path);
    static int getColorDepth(const std::string& path);
    // The camera's as-shot white balance of a raw file; false (outputs
    // untouched) for any other file or when it cannot be found.
    static bool getTemperatureAndTint(float& temperature, float& tint, const std::string& path);

    static std::shared_ptr<const ImageMetadata> readMetadata(const std::string& path);
    static std::shared_ptr<const Exiv2::ExifData> readExif(const std::string& path);
    // The record's defaults; the file is not read.
    static std::shared_ptr<const SarvikExifData> readSarvikExif(const std::string& path);

    // Writes a float image as an HDR file: converted to linear sRGB for
    // ".exr" (any case), to sRGB otherwise.
    static void writeHDRImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, const std::string& path);

    // Files above this size are read through LibRaw's large-file stream.
    static constexpr long long kRawBufferedStreamLimit = vusk::kRawBufferedStreamLimit;

private:
    ImageReader() = default;
    virtual ~ImageReader();

    // The two opens, keeping what the pool handed out for them.
    static ImageResult openFile(const std::string& path, _Size<int> size, ImageReaderOpenFlag flag,
                                std::shared_ptr<bool> cancel);
    static ImageResult decodeBuffer(const void* buffer, std::size_t length);
    static ImageResult readImage(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel);
    // The two raw reading paths; each fills result's image and returns its code.
    static ImageReaderErrorCode readRawProgressive(ImageResult& result, const std::string& path,
                                                   ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel);
    static ImageReaderErrorCode readRawSynchronous(ImageResult& result, const std::string& path,
                                                   ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel);

    struct PendingOpenTask {
        std::shared_future<ImageResult> result;
        std::string name;
        std::shared_ptr<void> handle;
    };
    static std::list<PendingOpenTask> pendingOpenTasks;
    static std::mutex pendingOpenTasksLock;
};

}  // namespace vusk
