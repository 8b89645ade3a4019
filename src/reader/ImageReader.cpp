#include "reader/ImageReader.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <libraw/libraw.h>

#include "color/ColorTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "io/Image.h"
#include "core/ImageProcessingStatus.h"
#include "core/MemoryManager.h"
#include "formats/TiffReader.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/ExifLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/CodecLibrary.h"
#include "io/ImageMagickStart.h"
#include "io/ImageSource.h"
#include "io/SupportedFormats.h"
#include "io/ThumbnailReaders.h"
#include "profiles/ChromaticAberration.h"
#include "raw/DngImageRead.h"
#include "raw/DngTagCheck.h"
#include "raw/ImageSourceRaw.h"
#include "raw/RawImporter.h"
#include "raw/RawOutputSize.h"

namespace vusk {

namespace {

// The fast raw path: asked for by the caller and not switched off.
bool isProgressiveRawOpening(ImageReaderOpenFlag flag) {
    return hasFlag(flag, FAST_RAW_OPENING) && getSetting<bool>("RAW.fastOpening", true);
}

// The open flags of the full open behind a thumbnail: DEVELOP and two bits
// that nothing tests.
constexpr auto kThumbnailOpenFlags = static_cast<ImageReaderOpenFlag>(0x61);
constexpr int kDefaultThumbnailWidth = 512;

std::shared_ptr<Image> imageOn(std::shared_ptr<const ImageDataRGBf> pixels,
                               std::shared_ptr<const ImageMetadata> metadata) {
    return std::make_shared<Image>(std::make_shared<const ImageSource>(std::move(pixels), std::move(metadata)));
}

// What the pool handed out since mark, the start of an open, goes back to the
// system once nothing needs it: at once when the open gives no picture, else
// when the last holder of the picture lets go. Until then the develop and
// export of the picture reuse the blocks its decoding left idle. An open
// inside a work of the pool (a bracket's frames) leaves them to the work.
ImageResult givingBackPoolBlocks(ImageResult result, std::uint64_t mark) {
    if (PoolWork::onThisThread()) return result;
    if (!result.image) {
        MemoryManager::instance()->releaseIdleBlocksHandedOutSince(mark);
        return result;
    }
    Image* const image = result.image.get();
    result.image = std::shared_ptr<Image>(image, [held = std::move(result.image), mark](Image*) mutable {
        held.reset();
        MemoryManager::instance()->releaseIdleBlocksHandedOutSince(mark);
    });
    return result;
}

// Opens a raw file for its identification only; false when LibRaw refuses it
// or the DNG check does (LibRaw's parse takes the tags on trust).
bool openRawProcessor(LibRaw& processor, const std::string& path) {
    if (!dngFileTagProblem(path).empty()) return false;
    return processor.open_file(path.c_str(), ImageReader::kRawBufferedStreamLimit) == LIBRAW_SUCCESS;
}

// A file of the JPEG decoder or the codec library; cancel (may be null) is
// read between the JPEG's bands and at the codec library's progress reports.
ImageResult readNonRawFile(const std::string& path, const std::shared_ptr<bool>& cancel) {
    ImageResult result{nullptr, UNKNOWN_ERROR};
    ImageMagickReader reader;
    const ImageProcessingStatus stop(cancel);
    result.errorCode = reader.openImage(path, {}, &stop);
    result.failureReason = reader.failureReason();
    if (result.errorCode == OK) {
        result.image = reader.getOpenedImage();
        result.decoderWarning = reader.decoderWarning();
    }
    return result;
}

}  // namespace

std::list<ImageReader::PendingOpenTask> ImageReader::pendingOpenTasks;
std::mutex ImageReader::pendingOpenTasksLock;

ImageReader& ImageReader::instance() {
    static ImageReader reader;
    return reader;
}

ImageReader::~ImageReader() {
    std::lock_guard<std::mutex> lock(pendingOpenTasksLock);
    pendingOpenTasks.clear();
}

// ---- opening

namespace {

// The code that says what the words say, whichever reader gave them: a
// format no reader takes, a picture beyond the size limits, a file the
// decoder could not read; the reader's own code otherwise.
ImageReaderErrorCode codeOfFailure(ImageReaderErrorCode code, const std::string& reason) {
    if (reason.rfind("unsupported file format", 0) == 0) return UNSUPPORTED_FORMAT;
    if (reason.rfind("too large", 0) == 0) return INVALID_SIZE;
    if (reason.rfind("damaged:", 0) == 0 || reason.rfind("not enough memory", 0) == 0) return READ_FAILED;
    return code;
}

}  // namespace

ImageResult ImageReader::open(const std::string& path, _Size<int> size, ImageReaderOpenFlag flag,
                              std::shared_ptr<bool> cancel) {
    const std::uint64_t mark = MemoryManager::instance()->handedOutSoFar();
    return givingBackPoolBlocks(openFile(path, size, flag, std::move(cancel)), mark);
}

ImageResult ImageReader::openFile(const std::string& path, _Size<int> size, ImageReaderOpenFlag flag,
                                  std::shared_ptr<bool> cancel) {
    ImageResult result{nullptr, UNKNOWN_ERROR};
    if (!fileExists(path)) {
        result.errorCode = FILE_NOT_FOUND;
        result.failureReason = "no such file";
        return result;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        result.errorCode = READ_FAILED;
        result.failureReason = "is a directory";
        return result;
    }
    ImageResult read = readImage(path, flag, std::move(cancel));
    result.errorCode = read.image ? read.errorCode : codeOfFailure(read.errorCode, read.failureReason);
    result.decoderWarning = read.decoderWarning;
    result.failureReason = read.failureReason;
    if (!read.image) return result;

    const _Size<int> decoded = read.image->size();
    const bool keepSize = (size.width == 0 && size.height == 0) || (size.width == -1 && size.height == -1);
    if (keepSize) {
        result.image = read.image;
        return result;
    }
    // Without both sides there is no aspect to scale by.
    if (decoded.width <= 0 || decoded.height <= 0) {
        result.errorCode = INVALID_SIZE;
        return result;
    }
    const _Size<int> target = requestedImageSize(size, decoded.width, decoded.height);
    if (target.width <= 0 || target.height <= 0) {
        result.errorCode = INVALID_SIZE;
        return result;
    }
    auto pixels = read.image->resize(target, {}, true);
    if (!pixels) {
        result.errorCode = INVALID_SIZE;
        return result;
    }
    result.image = imageOn(std::move(pixels), read.image->metadata());
    return result;
}

ImageResult ImageReader::readImage(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel) {
    const bool raw = vusk::isRawImageFile(path);
    // A progressive source marks its own record once the raw file is read:
    // what it holds now may be a placeholder about to be replaced.
    const bool progressive = raw && isProgressiveRawOpening(flag);
    const bool* stop = cancel.get();
    if (isStopRequested(stop)) return {nullptr, CANCELLED};
    ImageResult result = raw ? readRaw(path, flag, cancel) : readNonRawFile(path, cancel);
    // A stop asked after a road's last check (its last band, row or tile)
    // is answered here, and the picture it gave is dropped, as the roads
    // drop theirs. A progressive source answers a stop itself.
    if (!progressive && isStopRequested(stop)) return {nullptr, CANCELLED};
    if (result.errorCode == OK && result.image && !progressive) {
        if (auto metadata = result.image->metadata()) {
            // Every holder of the record sees the marking; the flag is
            // atomic, as background estimates may read the record meanwhile.
            const SarvikExifData& record = metadata->cameraRecord;
            record.isDeveloped.store(hasFlag(flag, DEVELOP) || !record.isRaw);
        }
    }
    if (hasFlag(flag, REDUCE_CHROMATIC_ABERRATION) && result.errorCode == OK && result.image) {
        // Estimated and reduced on a copy: the decoded image may be shared.
        if (auto pixels = result.image->copy({})) {
            const int w = pixels->size().width, h = pixels->size().height;
            float red = 0, green = 0, blue = 0;
            chromaticAberrationsEstimate(pixels->data(), w, h, red, green, blue);
            chromaticAberrationReduce(pixels->data(), w, h, red, green, blue);
            result.image = imageOn(std::move(pixels), result.image->metadata());
        }
    }
    return result;
}

ImageResult ImageReader::readNonRaw(const std::string& path) { return readNonRawFile(path, {}); }

ImageResult ImageReader::readRaw(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel) {
    ImageResult result{nullptr, UNKNOWN_ERROR};
    // LibRaw and the demosaics take a DNG's colour filter and profile tables
    // on trust: a file whose tags fail is refused before either sees it.
    if (const std::string problem = dngFileTagProblem(path); !problem.empty()) {
        LogFileNote(LogMessageType::Error, "DNG refused: " + problem);
        result.errorCode = READ_FAILED;
        result.failureReason = "damaged: " + problem;
        return result;
    }
    try {
        result.errorCode = isProgressiveRawOpening(flag) ? readRawProgressive(result, path, flag, cancel)
                                                         : readRawSynchronous(result, path, flag, cancel);
    } catch (const ImageSource::ImageSourceException& e) {
        LogError("%s", (std::string("ImageSource exception: ") + e.what()).c_str());
        result = {nullptr, UNKNOWN_ERROR};
    } catch (const ImageProcessingStatus::cancelException&) {
        result = {nullptr, CANCELLED};
    } catch (const DngIsNotRaw&) {
        std::string reason;
        const ImageProcessingStatus stop(cancel);
        auto [code, image, metadata] = dngImageRead(path, &reason, &stop);
        result = {nullptr, code};
        result.failureReason = reason;
        if (code == OK) result.image = std::make_shared<Image>(std::make_shared<const ImageSource>(image, metadata));
    } catch (const TiffError& e) {
        // The file's own structure breaks off before the importer reaches its data.
        LogFileNote(LogMessageType::Error, e.what());
        result = {nullptr, UNKNOWN_ERROR};
        result.failureReason = std::string("damaged: ") + e.what();
    } catch (const RawFileUnreadable& e) {
        // The log file keeps the importer's line; the caller shows the reason.
        LogFileNote(LogMessageType::Error, e.what());
        result = {nullptr, UNKNOWN_ERROR};
        result.failureReason = e.reason();
    } catch (const std::exception& e) {
        // The reason stays in the log file; the caller reports the code.
        LogFileNote(LogMessageType::Error, e.what());
        result = {nullptr, UNKNOWN_ERROR};
    } catch (...) {
        result = {nullptr, UNKNOWN_ERROR};
    }
    return result;
}

// The source loads in the background and keeps its record's develop marking
// itself; only a source with something to show becomes an image.
ImageReaderErrorCode ImageReader::readRawProgressive(ImageResult& result, const std::string& path,
                                                     ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel) {
    auto source = std::make_shared<ImageSourceRaw>(path, flag, std::move(cancel));
    const ImageReaderErrorCode code = source->errorCode();
    if (source->status() != LOAD_ERROR) result.image = std::make_shared<Image>(std::move(source));
    return code;
}

ImageReaderErrorCode ImageReader::readRawSynchronous(ImageResult& result, const std::string& path,
                                                     ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel) {
    RawReading read = readRawSynchronously(path, flag, std::move(cancel));
    auto source = std::make_shared<const ImageSource>(std::move(read.image), std::move(read.metadata));
    result.image = std::make_shared<Image>(source);
    return OK;
}

ImageResult ImageReader::open(const void* buffer, std::size_t length) {
    const std::uint64_t mark = MemoryManager::instance()->handedOutSoFar();
    return givingBackPoolBlocks(decodeBuffer(buffer, length), mark);
}

ImageResult ImageReader::decodeBuffer(const void* buffer, std::size_t length) {
    ImageResult result{nullptr, UNKNOWN_ERROR};
    if (buffer == nullptr || length == 0) return result;
    // Memory has no name to go by: only what the bytes say is decoded.
    const std::string coder = magickCoderOf(buffer, length);
    if (!isSupportedCoder(coder)) {
        result.errorCode = coder.empty() ? READ_FAILED : UNSUPPORTED_FORMAT;
        if (coder.empty() && !codecLibrary()) result.failureReason = kNoCodecLibrary;
        return result;
    }
    CodecDecoded decoded = codecLibrary()->readBytes(buffer, length, coder);
    result.decoderWarning = decoded.damage;
    result.errorCode = decoded.code;
    if (decoded.code != OK) return result;
    result.image = imageOn(std::move(decoded.data), std::make_shared<const ImageMetadata>());
    return result;
}

void ImageReader::waitForAllTasks() {
    // One caller waits at a time, so a second one returns only when the
    // tasks are done. The list is taken whole: a task is never waited for
    // twice, and opens may add new tasks while these are waited for.
    static std::mutex waiting;
    std::lock_guard<std::mutex> oneWaiter(waiting);
    std::list<PendingOpenTask> tasks;
    {
        std::lock_guard<std::mutex> lock(pendingOpenTasksLock);
        tasks.splice(tasks.end(), pendingOpenTasks);
    }
    for (PendingOpenTask& task : tasks) {
        if (!task.result.valid()) throw std::future_error(std::future_errc::no_state);
        ImageResult opened = task.result.get();
        if (opened.image) opened.image->waitForFullRaw();
    }
}

// ---- formats

std::set<std::string> ImageReader::allSupportedFormats() { return vusk::allSupportedFormats(); }
std::set<std::string> ImageReader::rawSupportedFormats() { return vusk::rawSupportedFormats(); }
bool ImageReader::isRawImageFile(std::string path) { return vusk::isRawImageFile(path); }
bool ImageReader::isDngImageFile(std::string path) { return vusk::isDngImageFile(path); }
bool ImageReader::isHEIC(std::string path) { return vusk::isHEIC(path); }

// ---- thumbnails

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageReader::getThumbnail(const std::string& path, _Size<int> size,
                                                                       std::shared_ptr<const ImageMetadata>* metadata,
                                                                       std::shared_ptr<bool> cancel) {
    auto thumbnail = getThumbnailQuickly(path, size, metadata, cancel);
    if (!thumbnail) thumbnail = getThumbnailHardly(path, size, metadata, cancel);
    return thumbnail;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageReader::getThumbnail(const std::string& path, int size,
                                                                       std::shared_ptr<const ImageMetadata>* metadata,
                                                                       std::shared_ptr<bool> cancel) {
    return getThumbnail(path, _Size<int>{size, -1}, metadata, std::move(cancel));
}

namespace {
_Size<int> thumbnailRequest(_Size<int> size) {
    return size.width == -1 && size.height == -1 ? _Size<int>{kDefaultThumbnailWidth, -1} : size;
}
}  // namespace

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageReader::getThumbnailQuickly(
    const std::string& path, _Size<int> size, std::shared_ptr<const ImageMetadata>* metadata,
    std::shared_ptr<bool> cancel) {
    size = thumbnailRequest(size);
    if (metadata != nullptr) *metadata = readMetadata(path);
    // A raw file's embedded preview is found by LibRaw's parse of its tags.
    if (!dngFileTagProblem(path).empty()) return {};
    try {
        auto reader = makeThumbnailReader(path, size);
        if (!reader) return {};
        // A raw reader lets LibRaw poll the flag while it opens the file.
        reader->setCancelFlag(std::move(cancel));
        return reader->readThumbnail();
    } catch (const ImageSource::ImageSourceException& e) {
        LogComment("ImageSource: ImageSourceException: %s", e.what());
    } catch (const ImageProcessingStatus::cancelException&) {
        LogComment("ImageProcessingStatus: cancelException");
    } catch (const std::exception& e) {
        LogWarning("%s", (std::string("ImageProcessingStatus: std::exception: ") + e.what()).c_str());
    } catch (...) {
        LogError("ImageReader: getThumbnailQuickly: exception unknown");
    }
    return {};
}

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageReader::getThumbnailHardly(
    const std::string& path, _Size<int> size, std::shared_ptr<const ImageMetadata>* metadata, std::shared_ptr<bool>) {
    size = thumbnailRequest(size);
    ImageResult opened = open(path, size, kThumbnailOpenFlags, {});
    if (opened.errorCode != OK || !opened.image) {
        VUSK_GUARD("Can't open image at path");
        return {};
    }
    if (metadata != nullptr) *metadata = opened.image->metadata();
    auto pixels = opened.image->imageData({}, {}, false);
    return pixels ? pixels->copy({}) : nullptr;
}

// ---- queries

_Size<int> ImageReader::getImageSize(const std::string& path) {
    if (vusk::isRawImageFile(path)) {
        if (hasDngExtension(path)) return dngImageGetSize(path);
        LibRaw processor;
        if (!openRawProcessor(processor, path)) return {0, 0};
        return rawOutputSize(processor);
    }
    // The header tells the size; only supported coders read it.
    const std::string coder = magickCoderOf(path);
    if (!isSupportedCoder(coder)) return {0, 0};
    const CodecHeader image = codecLibrary()->ping(coder + ":" + magickPath(path));
    if (!image.error.empty()) {
        LogConsoleLine(LogMessageType::Error, image.error);
        return {0, 0};
    }
    if (!image.warning.empty()) LogConsoleLine(LogMessageType::Warning, image.warning);
    if (image.columns > static_cast<std::size_t>(INT_MAX) || image.rows > static_cast<std::size_t>(INT_MAX))
        return {0, 0};
    int width = static_cast<int>(image.columns), height = static_cast<int>(image.rows);
    std::shared_ptr<const ImageMetadata> metadata = getMetadata(path);
    if (!metadata) metadata = std::make_shared<const ImageMetadata>();
    long orientation = 0;
    if (metadata->exif && !metadata->exif->empty()) {
        // EXIF data without the entry means no orientation at all.
        const std::optional<ExifEntryValue> entry = exifEntry(*metadata->exif, "Exif.Image.Orientation");
        if (entry) orientation = entry->integer;
    } else {
        orientation = image.orientation;
    }
    if (orientationSwapsSize(static_cast<int>(orientation))) std::swap(width, height);
    return {width, height};
}

int ImageReader::getPreciseColorDepth(const std::string& path) {
    if (vusk::isRawImageFile(path)) {
        LibRaw processor;
        openRawProcessor(processor, path);  // an unidentified file leaves the maximum at 0
        const double maximum = processor.imgdata.color.maximum;
        return static_cast<int>(std::ceil(std::log2(maximum + 1.0)));
    }
    const std::string coder = magickCoderOf(path);
    if (!isSupportedCoder(coder)) return 0;
    const CodecHeader image = codecLibrary()->ping(coder + ":" + magickPath(path));
    if (!image.warning.empty()) LogWarning("Image Magick warning: %s\n", image.warning.c_str());
    if (!image.error.empty()) LogConsoleLine(LogMessageType::Error, image.error);
    if (!image.valid) return 0;
    return static_cast<int>(image.depth);
}

int ImageReader::getColorDepth(const std::string& path) {
    const float depth = static_cast<float>(getPreciseColorDepth(path));
    return static_cast<int>(std::ceil(depth / 8.0f) * 8.0f);
}

bool ImageReader::getTemperatureAndTint(float& temperature, float& tint, const std::string& path) {
    if (!vusk::isRawImageFile(path) || !dngFileTagProblem(path).empty()) return false;
    return rawFileTemperatureAndTint(temperature, tint, path);
}

std::shared_ptr<const ImageMetadata> ImageReader::readMetadata(const std::string& path) { return getMetadata(path); }

std::shared_ptr<const Exiv2::ExifData> ImageReader::readExif(const std::string& path) { return getExif(path); }

std::shared_ptr<const SarvikExifData> ImageReader::readSarvikExif(const std::string&) {
    return std::make_shared<const SarvikExifData>();
}

void ImageReader::writeHDRImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, const std::string& path) {
    if (!image) {
        VUSK_GUARD("Image is NULL!");
        return;
    }
    const ImageDataColorProfileType target = getFileExtension(path) == "exr" ? LINEAR_SRGB : SRGB;
    auto converted = std::make_shared<ImageDataRGBf>(image->size(), target);
    // Uninitialised pixels must never reach the file.
    if (!colorTransformIpp(image->data(), converted->data(), image->colorProfileType(), target, IMAGE_DATA_TYPE_RGB,
                           image->size())) {
        VUSK_GUARD("Can't convert the image for writing");
        return;
    }
    ImageMagickReader::writeHDRImageToFile(converted, path);
}

}  // namespace vusk
