#include "io/ImageSource.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "color/ImageDataResample.h"
#include "core/ImageProcessingStatus.h"
#include "io/ImageDetectors.h"

namespace vusk {

namespace {

// Log lines of this file; they go to standard error until the library log is there.
template <typename... Args>
void logLine(const char* type, const char* format, Args... args) {
    std::fprintf(stderr, "[%s] ", type);
    std::fprintf(stderr, format, args...);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Waits for a background estimate so that it no longer runs against data the
// source shares; its result, or its failure, is of no further use here.
template <typename T>
void waitForEstimate(const std::shared_ptr<IFuture<T>>& estimate) noexcept {
    if (!estimate) return;
    try {
        if (estimate->valid()) (void)estimate->get();
    } catch (const ImageProcessingStatus::cancelException&) {
        logLine("Comment", "%s", "ImageSource processing canceled by the user");
    } catch (const std::exception& e) {
        logLine("Warning", "ImageSource processing exception: %s", e.what());
    } catch (...) {
        logLine("Comment", "%s", "ImageSource proceed exception");
    }
}

// A deferred task that has run: its result no longer needs its source.
template <typename T>
bool isFinished(const std::shared_future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

ImageSource::ImageSource() = default;

ImageSource::ImageSource(ImageDataPtr image, std::shared_ptr<const ImageMetadata> metadata) {
    if (!image || !metadata) {
        std::string detail;
        if (!image) detail = "imageData nullptr";
        if (!metadata) detail += detail.empty() ? "metadata nullptr" : " and metadata nullptr";
        throw ImageSourceException(detail);
    }
    imageSize = image->size();
    profileType = image->colorProfileType();
    imageData = std::move(image);
    imageMetadata = std::move(metadata);
    initDetection();
}

ImageSource::~ImageSource() {
    if (imageMetadata) {
        const SarvikExifData& record = imageMetadata->cameraRecord;
        waitForEstimate(record.lensCorrection.autoDetected.distortion);
        waitForEstimate(record.lensCorrection.autoDetected.ca);
        waitForEstimate(record.autoTone);
    }
}

ImageSource& ImageSource::operator=(const ImageSource& other) {
    if (this == &other) return *this;
    std::scoped_lock locks(imageLock_, other.imageLock_);
    swapFilePath = other.swapFilePath;
    imageData = other.imageData;
    imageMetadata = other.imageMetadata;
    imageSize = other.imageSize;
    profileType = other.profileType;
    // The other source's tasks work on that source, which may go first:
    // finished results are shared, the others run again on this one.
    const std::shared_ptr<DetectionFuture> theirs = other.detection;
    initDetection();
    if (theirs) {
        if (isFinished(theirs->faces)) detection->faces = theirs->faces;
        if (isFinished(theirs->sky)) detection->sky = theirs->sky;
    }
    return *this;
}

ImageSource::ImageDataPtr ImageSource::cachedImage() const {
    std::lock_guard<std::mutex> guard(imageLock_);
    return imageData;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageSource::readSwapFile() const {
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(imageSize, profileType);
    const std::uint64_t wanted = image->sizeInBytes();
    std::uint64_t got = 0;
    std::ifstream file(swapFilePath, std::ios::binary);
    if (file && wanted > 0) {
        file.read(reinterpret_cast<char*>(image->data()), static_cast<std::streamsize>(wanted));
        got = static_cast<std::uint64_t>(file.gcount());
    }
    if (got < wanted) {
        // Never hand out whatever the allocation held as if it were the picture.
        std::memset(reinterpret_cast<char*>(image->data()) + got, 0, wanted - got);
        image->setLoadState(LOAD_ERROR);
        logLine("Error", "ImageSource: swap file \"%s\" holds %llu of %llu bytes", swapFilePath.c_str(),
                static_cast<unsigned long long>(got), static_cast<unsigned long long>(wanted));
    }
    return image;
}

ImageSource::ImageDataPtr ImageSource::getImageData() const {
    std::lock_guard<std::mutex> guard(imageLock_);
    if (!imageData) imageData = readSwapFile();
    return imageData;
}

_Rect<int> ImageSource::adjustRect(const _Rect<int>& rect) const { return rect; }

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageSource::createImage(const _Size<int>& size, const _Rect<int>& rect,
                                                                      bool flag) const {
    ImageDataPtr image = cachedImage();
    _Rect<int> region = rect;
    if (image) {
        if (region == image->rect()) region = {};
    } else {
        // Read for this copy only; getImageData() is what keeps it.
        image = readSwapFile();
    }
    // The empty size, or the image's own, copies the whole image whatever
    // the rectangle.
    if (size == _Size<int>() || size == image->size()) return image->copy({});
    return resized(*image, size, region, flag);
}

ImageSource::ImageDataPtr ImageSource::fullImage() const {
    if (ImageDataPtr image = cachedImage()) return image;
    return createImage({}, {}, true);
}

ImageDataColorProfileType ImageSource::colorProfileType() const { return profileType; }

std::shared_ptr<const ImageMetadata> ImageSource::metadata() const { return imageMetadata; }

_Size<int> ImageSource::size() const { return imageSize; }

void ImageSource::setUpdateCallback(Listener) const {}

void ImageSource::waitForFullRaw() const {}

std::shared_ptr<const ImageMetadata> ImageSource::fullMetadata() const { return imageMetadata; }

ImageLoadState ImageSource::status() const { return FULL_LOADED; }

ImageSource::ImageDataPtr ImageSource::develop(ImageDataPtr image) const { return image; }

void ImageSource::waitQuarter() const {}

void ImageSource::initDetection() {
    detection = std::make_shared<DetectionFuture>();
    initFacesFuture();
    initSkyFuture();
}

// Both tasks are deferred: each runs once, on the thread of its first caller,
// and calls the overrides of the most derived source.
void ImageSource::initFacesFuture() {
    detection->faces = std::async(std::launch::deferred, [this] {
                           ImageDataPtr image = develop(fullImage());
                           return DetectedFaces(runFaceDetector(image), size());
                       }).share();
}

void ImageSource::initSkyFuture() {
    detection->sky = std::async(std::launch::deferred, [this] {
                         SkyDetectionResult result;
                         waitQuarter();
                         ImageDataPtr image = getImageData();
                         if (!image) return result;
                         return runSkyDetector(image, [this](ImageDataPtr reduced) { return develop(reduced); });
                     }).share();
}

DetectedFaces ImageSource::getFaces() const {
    if (!detection || !detection->faces.valid()) throw std::future_error(std::future_errc::no_state);
    return detection->faces.get();
}

SkyDetectionResult ImageSource::getSky() const {
    if (!detection || !detection->sky.valid()) throw std::future_error(std::future_errc::no_state);
    return detection->sky.get();
}

// Both go through metadata(): a loading source replaces its record under
// its own lock.
void ImageSource::setIsHDR(float) const {
    if (const auto held = metadata()) held->cameraRecord.isHDR.set();
}

DistortionCorrectionType ImageSource::distortionCorrectionType() const {
    const auto held = metadata();
    if (!held) return NO_DISTORTION_CORRECTION;
    const LensCorrectionData& lens = held->cameraRecord.lensCorrection;
    if (lens.lensMapper) return LENS_PROFILE_DISTORTION_CORRECTION;
    const auto estimate = lens.autoDetected.distortion;
    if (!estimate || !estimate->valid()) return NO_DISTORTION_CORRECTION;
    try {
        return estimate->get().amount > 0.01f ? AUTO_DISTORTION_CORRECTION : NO_DISTORTION_CORRECTION;
    } catch (...) {
        // A cancelled or failed estimate indicates no correction.
        return NO_DISTORTION_CORRECTION;
    }
}

}  // namespace vusk
