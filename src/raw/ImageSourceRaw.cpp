/*
 * Loads a raw picture in stages and lets other threads read the newest one meanwhile. The
 * constructor opens the file with LibRaw and picks a route: a deferred load that it runs to the
 * end itself, or, with THUMBNAIL_FIRST, an async one that goes on after it returns. loadTask wraps
 * loadStages and turns its exceptions into an error code or a try with the DNG reader. Metadata
 * reaches readers through adoptMetadata and pictures through publish, both under stateLock_.
 * Waiters block on the load task or on the promises in loading, which are settled after the state
 * they announce is in place.
 */
#include "raw/ImageSourceRaw.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <libraw/libraw.h>

#include "color/ImageDataResample.h"
#include "core/ImageProcessingStatus.h"
#include "core/StopFlag.h"
#include "frame/Log.h"
#include "io/SupportedFormats.h"
#include "io/ThumbnailReaders.h"
#include "io/UpdateListeners.h"
#include "raw/DngImageRead.h"
#include "raw/RawImageDevelop.h"
#include "raw/RawImageLibRaw.h"
#include "raw/RawOutputSize.h"

namespace vusk {

namespace {

constexpr int kDevelopPreviewWidth = 512;

// A promise fulfilled once: a later attempt, from any thread, keeps the
// first value.
template <typename P, typename... V>
void settle(P& promise, V... value) {
    try {
        // A second set_value throws future_error; swallowing it lets settleSignals run at any
        // point without asking which signals are already set. The pack is empty for a promise of
        // void.
        promise.set_value(value...);
    } catch (const std::future_error&) {
    }
}

}  // namespace

void developRawImage(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, const SarvikExifData& record,
                     bool option) {
    // The preview height below divides by the width, so an empty image has to leave first.
    if (image->width() <= 0 || image->height() <= 0) return;
    RawImageDevelop develop;
    develop.settings.temperature = record.WBTemperature;
    develop.settings.tint = record.WBTint;
    develop.settings.spareFlag = option;
    // Keeps the aspect ratio, rounded down: 6000 x 4000 gives 4000 * 512 / 6000 = 341. The product
    // is taken in long long because height * 512 passes a 32-bit int from a height of 4194304.
    const int previewHeight =
        static_cast<int>(static_cast<long long>(image->height()) * kDevelopPreviewWidth / image->width());
    std::shared_ptr<const _ImageData<PixelRGB<float>>> preview =
        resized(*image, {kDevelopPreviewWidth, previewHeight}, {}, true);
    if (!preview) preview = image;
    develop.develop(image, image, preview, record, 1.0f, {}, false);
}

// get_future may be called once per promise, so the shared futures are taken here for any number
// of waiters. Members are initialised in declaration order: each promise must stay declared before
// the future taken from it.
ImageSourceRaw::FullImageFuture::FullImageFuture()
    : quarterReady(quarterDone.get_future().share()), metadataReady(metadataDone.get_future().share()) {}

// A null cancel is replaced by a flag of the object's own, so the destructor and the load can use
// cancelFlag without a check.
ImageSourceRaw::ImageSourceRaw(std::string path, ImageReaderOpenFlag flags, std::shared_ptr<bool> cancel,
                               StageObserver beforeStage)
    : filePath(std::move(path)),
      openFlags(flags),
      cancelFlag(cancel ? std::move(cancel) : std::make_shared<bool>(false)),
      beforeStage_(std::move(beforeStage)),
      libRaw(std::make_shared<LibRaw>(0)) {
    // Both must exist before construct: fail settles the signals in loading, and adoptMetadata
    // reads the held record. The empty record also keeps metadata() from returning null before the
    // real one arrives.
    loading = std::make_shared<FullImageFuture>();
    imageMetadata = std::make_shared<const ImageMetadata>(SarvikExifData{}, nullptr);
    try {
        construct();
    } catch (const std::exception& e) {
        LogCriticalError("%s", "ImageSourceRaw proceed exception");
        LogFileNote(LogMessageType::Error, e.what());
        fail(UNKNOWN_ERROR);
        // Only an exception skips initDetection; an opening that construct ended with an error
        // code still reaches it.
        return;
    } catch (...) {
        LogCriticalError("%s", "ImageSourceRaw proceed exception");
        fail(UNKNOWN_ERROR);
        return;
    }
    initDetection();
}

void ImageSourceRaw::construct() {
    const int rc = libRaw->open_file(filePath.c_str(), kRawBufferedStreamLimit);
    if (rc == LIBRAW_FILE_UNSUPPORTED && hasDngExtension(filePath)) {
        // LibRaw takes no mosaic with a side under 22 sites; the raw opening
        // reads those from our decoder, and hands what it cannot take to
        // the DNG reader. The size is the opening's; there is no preview.
        loading->loadTask = std::async(std::launch::deferred, [this] { loadTask(true); }).share();
        // A deferred task runs inside the first wait, here on the constructing thread. loadTask
        // stays a valid, finished future, so later waits return at once.
        loading->loadTask.wait();
        return;
    }
    if (rc != LIBRAW_SUCCESS) {
        // No task will run, so the future of loadDone stands in for it and waitForFullRaw needs no
        // special case. settleSignals below makes it ready.
        loading->loadTask = loading->loadDone.get_future().share();
        {
            const std::lock_guard<std::mutex> lock(stateLock_);
            readerError = UNKNOWN_ERROR;
        }
        settleSignals();
        return;
    }
    // Written without the lock because the load task has not started yet.
    imageSize = rawOutputSize(*libRaw);
    if (!hasFlag(openFlags, THUMBNAIL_FIRST)) {
        loading->loadTask = std::async(std::launch::deferred, [this] { loadTask(true); }).share();
        loading->loadTask.wait();
        return;
    }
    ThumbnailReaderRAW reader(libRaw, {});
    reader.setCancelFlag(cancelFlag);
    std::shared_ptr<_ImageData<PixelRGB<float>>> thumbnail = reader.readThumbnail();
    // Published before the task starts; later, the thumbnail could replace a rendering that is
    // already better.
    if (thumbnail) publish(thumbnail, THUMBNAIL);
    // The task opens filePath anew through RawImageLibRaw and leaves libRaw alone, so the two
    // threads share no LibRaw object.
    loading->loadTask = std::async(std::launch::async, [this] { loadTask(false); }).share();
    if (thumbnail) {
        const std::lock_guard<std::mutex> lock(stateLock_);
        readerError = OK;
        return;
    }
    // Nothing to show yet: the quarter image is the first picture.
    if (loading->quarterReady.get()) {
        const std::lock_guard<std::mutex> lock(stateLock_);
        // The full stage may already have ended badly and marked the picture LOAD_ERROR; its error
        // code must then stand.
        if (currentImage && currentImage->getLoadState() != LOAD_ERROR) readerError = OK;
        return;
    }
    // The quarter was skipped, failed or cancelled, so only the end of the load can bring a
    // picture or an error.
    loading->loadTask.wait();
}

ImageSourceRaw::~ImageSourceRaw() {
    // The task captures this, so it has to end before the members go; the flag shortens that wait.
    // When the caller passed the flag, everything else sharing it is stopped too.
    setStopRequest(*cancelFlag, true);
    if (std::uncaught_exceptions() > 0) LogError("ImageSourceRaw::~ImageSourceRaw: std::uncaught_exception happens");
    try {
        // get, unlike wait, rethrows what left the task. None of it may leave a destructor, so the
        // handlers only log it.
        if (loading && loading->loadTask.valid()) loading->loadTask.get();
    } catch (const ImageProcessingStatus::cancelException&) {
        LogComment("%s", "ImageSourceRaw processing canceled");
    } catch (const std::exception& e) {
        LogWarning("ImageSourceRaw processing exception: %s", e.what());
    } catch (...) {
        LogError("ImageSourceRaw processing unknown exception");
    }
}

bool ImageSourceRaw::canceled() const { return isStopRequested(cancelFlag.get()); }

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageSourceRaw::current() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    // The copied pointer keeps the picture alive for the caller while the load puts another in its
    // place.
    return currentImage;
}

ImageReaderErrorCode ImageSourceRaw::errorCode() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    return readerError;
}

void ImageSourceRaw::publish(std::shared_ptr<_ImageData<PixelRGB<float>>> image, ImageLoadState state) {
    // Set before the picture becomes visible, so no reader finds it with an earlier state.
    image->setLoadState(state);
    const std::lock_guard<std::mutex> lock(stateLock_);
    // Read before the move below empties image.
    profileType = image->colorProfileType();
    currentImage = std::move(image);
}

// Unlike fail, this leaves readerError and the signals alone; runDngFallback has stored the DNG
// reader's own code by then.
void ImageSourceRaw::markCurrentFailed() {
    const std::lock_guard<std::mutex> lock(stateLock_);
    if (currentImage) currentImage->setLoadState(LOAD_ERROR);
}

void ImageSourceRaw::loadTask(bool skipQuarter) {
    try {
        loadStages(skipQuarter);
    } catch (const DngIsNotRaw&) {
        runDngFallback();
        // The fallback has no quarter stage and may end without metadata; this releases the
        // waiters for both.
        settleSignals();
    } catch (const ImageProcessingStatus::cancelException&) {
        fail(CANCELLED);
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Error, e.what());
        fail(UNKNOWN_ERROR);
    } catch (...) {
        fail(UNKNOWN_ERROR);
    }
    // Only the stages need the decoded raw. Dropping it here frees it while the source lives on
    // with its picture.
    rawImage.reset();
}

void ImageSourceRaw::loadStages(bool skipQuarter) {
    rawImage = std::make_shared<RawImageLibRaw>(cancelFlag);
    rawImage->open(filePath, hasFlag(openFlags, RAW_IMPORT_OPTION), true);
    const RawImageData& data = *rawImage->rawData;
    _Rect<int> crop = data.cropRect;
    // An all-zero crop stands for the whole plane.
    if (crop == _Rect<int>{}) crop = {0, 0, data.width, data.height};
    {
        // A file LibRaw did not identify got no size from it.
        const std::lock_guard<std::mutex> lock(stateLock_);
        if (imageSize == _Size<int>{}) imageSize = crop.size();
    }
    // Done before any rendering, so those waiting in fullMetadata do not wait for pixels.
    adoptMetadata(std::make_shared<ImageMetadata>(rawImage->metadata));
    const int reduction = rawImage->previewScale();
    // At a reduction of 1 the quarter would be as large as the full image and cost the same work
    // twice.
    if (reduction == 1) skipQuarter = true;
    if (canceled()) return fail(CANCELLED);
    if (!skipQuarter) {
        // Integer division drops the remainder: 6001 x 4001 at a reduction of 4 gives 1500 x 1000.
        const _Size<int> quarter{imageSize.width / reduction, imageSize.height / reduction};
        const Rendering rendering = renderStage(quarter, crop, QUARTER_LOADED);
        // renderStage has already called fail, so there is nothing left to settle.
        if (rendering == Rendering::Cancelled) return;
        // A failed quarter has already said false and changed nothing to show.
        if (rendering == Rendering::Done) {
            // Comes after renderStage has published, so a waiter woken by true finds the quarter
            // image in place.
            settle(loading->quarterDone, true);
            notifyUpdateListeners(listeners);
        }
    } else {
        // Said at once, so that waiters turn to the full image instead of blocking on a stage that
        // will not come.
        settle(loading->quarterDone, false);
    }
    if (canceled()) return fail(CANCELLED);
    const Rendering full = renderStage(imageSize, crop, FULL_LOADED);
    if (full == Rendering::Done) {
        const std::lock_guard<std::mutex> lock(stateLock_);
        readerError = OK;
    } else if (full == Rendering::Failed) {
        fail(UNKNOWN_ERROR);
    }
    // Reached whether the full stage was done, failed or cancelled, so listeners learn of a bad
    // end too.
    notifyUpdateListeners(listeners);
}

ImageSourceRaw::Rendering ImageSourceRaw::renderStage(_Size<int> size, const _Rect<int>& crop, ImageLoadState state) {
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(size, TOLVA_RGB);
    try {
        // Inside the try, so that an exception from the observer takes the same path as one from
        // the rendering.
        if (beforeStage_) beforeStage_(state);
        rawImage->developInto(crop, image.get(), hasFlag(openFlags, RAW_RENDER_OPTION_A),
                              hasFlag(openFlags, RAW_RENDER_OPTION_B), hasFlag(openFlags, RAW_RENDER_OPTION_C),
                              &rawImage->metadata.cameraRecord.lensCorrection);
    } catch (...) {
        LogError("Cannot render raw image with size: %ix%i", size.width, size.height);
        if (state == QUARTER_LOADED) {
            // The picture shown before stays; the full stage still follows.
            settle(loading->quarterDone, false);
            return Rendering::Failed;
        }
        // The image is shown even though its pixels may be incomplete: it replaces the earlier
        // picture and makes status() report LOAD_ERROR.
        publish(image, LOAD_ERROR);
        // Taken only after publish, which locks the same non-recursive mutex itself.
        const std::lock_guard<std::mutex> lock(stateLock_);
        readerError = UNKNOWN_ERROR;
        return Rendering::Failed;
    }
    // A cancel seen now discards the finished rendering; the picture shown before stays, marked as
    // failed by fail.
    if (canceled()) {
        fail(CANCELLED);
        return Rendering::Cancelled;
    }
    // Develops in place while this thread alone holds the image; after publish, readers could see
    // half-changed pixels.
    if (hasFlag(openFlags, DEVELOP))
        developRawImage(image, rawImage->metadata.cameraRecord, hasFlag(openFlags, DEVELOP_OPTION));
    publish(image, state);
    return Rendering::Done;
}

// Ends the load with code, whether cancelled or failed. A picture already held stays readable, but
// its state becomes LOAD_ERROR.
void ImageSourceRaw::fail(ImageReaderErrorCode code) {
    LogComment("%s", "Fast raw opening canceled.");
    {
        const std::lock_guard<std::mutex> lock(stateLock_);
        readerError = code;
        if (currentImage) currentImage->setLoadState(LOAD_ERROR);
    }
    // Last, and outside the lock: a woken waiter finds the code set and can take stateLock_ at
    // once.
    settleSignals();
}

void ImageSourceRaw::settleSignals() {
    settle(loading->loadDone);
    // Changes nothing when the quarter was already reported as shown, since the first value stays.
    settle(loading->quarterDone, false);
    settle(loading->metadataDone);
}

void ImageSourceRaw::runDngFallback() {
    // Carries the cancel flag into the DNG reader, so the destructor's stop request reaches this
    // route as well.
    const ImageProcessingStatus stop(cancelFlag);
    auto [code, image, metadata] = dngImageRead(filePath, nullptr, &stop);
    {
        const std::lock_guard<std::mutex> lock(stateLock_);
        readerError = code;
    }
    if (code != OK || !image || !metadata) {
        markCurrentFailed();
        return;
    }
    adoptMetadata(std::move(metadata));
    {
        // The DNG reader's rendering, cropped and turned, sets the size, not
        // the raw importer's reading of the file.
        const std::lock_guard<std::mutex> lock(stateLock_);
        // Has to precede publish, which takes the image over.
        imageSize = image->size();
    }
    publish(std::move(image), FULL_LOADED);
    notifyUpdateListeners(listeners);
}

void ImageSourceRaw::adoptMetadata(std::shared_ptr<ImageMetadata> next) {
    SarvikExifData& record = next->cameraRecord;
    {
        // One lock spans reading the held record and replacing it. Lens results and the HDR mark
        // found on the held record are carried over; where it has none, the new record keeps its
        // own.
        const std::lock_guard<std::mutex> lock(stateLock_);
        const SarvikExifData& held = imageMetadata->cameraRecord;
        if (held.lensCorrection.autoDetected.distortion)
            record.lensCorrection.autoDetected.distortion = held.lensCorrection.autoDetected.distortion;
        if (held.lensCorrection.autoDetected.ca)
            record.lensCorrection.autoDetected.ca = held.lensCorrection.autoDetected.ca;
        if (held.isHDR) record.isHDR.set();
        // The reader's develop rule applies here, before the record is shown,
        // so nobody marks a placeholder that is about to be replaced.
        record.isDeveloped.store(hasFlag(openFlags, DEVELOP) || !record.isRaw);
        imageMetadata = std::move(next);
    }
    // Settled after the swap, so fullMetadata returns the new record. On a second adoption, by the
    // DNG fallback, this does nothing.
    settle(loading->metadataDone);
}

ImageSource::ImageDataPtr ImageSourceRaw::getImageData() const { return current(); }

// Needs a fullSize without zero sides; the callers check that. Example: from 6000 x 4000 to 1500 x
// 1000 the scale is 0.25, so {101, 50, 203, 99} becomes {25, 12, 50, 24}, or {25, 12, 51, 25} with
// roundSize (50.75 + 0.5 and 24.75 + 0.5, truncated).
_Rect<int> scaleFullSizeRect(const _Rect<int>& rect, _Size<int> imageSize, _Size<int> fullSize, bool roundSize) {
    const float sx = static_cast<float>(imageSize.width) / static_cast<float>(fullSize.width);
    const float sy = static_cast<float>(imageSize.height) / static_cast<float>(fullSize.height);
    const float rounding = roundSize ? 0.5f : 0.0f;
    return {static_cast<int>(rect.x * sx), static_cast<int>(rect.y * sy), static_cast<int>(rect.width * sx + rounding),
            static_cast<int>(rect.height * sy + rounding)};
}

_Rect<int> ImageSourceRaw::adjustRect(const _Rect<int>& rect) const {
    const auto image = current();
    const _Size<int> full = size();
    if (!image || full.width <= 0 || full.height <= 0) return rect;
    return scaleFullSizeRect(rect, image->size(), full, true);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> ImageSourceRaw::createImage(const _Size<int>& size, const _Rect<int>& rect,
                                                                         bool) const {
    // A scaled copy of a thumbnail or quarter image would be a poor
    // stand-in for the picture asked for.
    waitForFullRaw();
    const auto image = current();
    const _Size<int> full = this->size();
    if (!image || full.width <= 0 || full.height <= 0) return nullptr;
    // An empty rectangle asks for the whole picture, as does one that covers it; neither needs a
    // crop.
    if (rect == _Rect<int>{} || rect == _Rect<int>{0, 0, full.width, full.height})
        return resized(*image, size, {}, true);
    return resized(*image, size, scaleFullSizeRect(rect, image->size(), full, false), true);
}

ImageSource::ImageDataPtr ImageSourceRaw::fullImage() const {
    const auto image = current();
    if (!image) return nullptr;
    // Does not wait for the load: a thumbnail or quarter image held now is scaled to the full
    // size.
    if (const _Size<int> full = size(); image->size() != full) return resized(*image, full, {}, true);
    return image;
}

ImageDataColorProfileType ImageSourceRaw::colorProfileType() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    return currentImage ? currentImage->colorProfileType() : static_cast<ImageDataColorProfileType>(7);
}

std::shared_ptr<const ImageMetadata> ImageSourceRaw::metadata() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    return imageMetadata;
}

_Size<int> ImageSourceRaw::size() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    return imageSize;
}

void ImageSourceRaw::setUpdateCallback(Listener listener) const { addUpdateListener(listeners, std::move(listener)); }

void ImageSourceRaw::waitForFullRaw() const {
    // loadTask is invalid when construct threw before making one, and waiting on an invalid future
    // is undefined. Not to be called from the stage observer, which runs inside the task and would
    // wait for itself.
    if (loading->loadTask.valid()) loading->loadTask.wait();
}

std::shared_ptr<const ImageMetadata> ImageSourceRaw::fullMetadata() const {
    // A load that failed before its metadata also settles this signal; the caller then gets the
    // empty record from the constructor.
    loading->metadataReady.wait();
    return metadata();
}

ImageLoadState ImageSourceRaw::status() const {
    const std::lock_guard<std::mutex> lock(stateLock_);
    return currentImage ? currentImage->getLoadState() : LOAD_ERROR;
}

ImageSource::ImageDataPtr ImageSourceRaw::develop(ImageDataPtr image) const {
    // The thumbnail is the camera's own rendering, not linear raw output, so it is not developed.
    if (!image || image->getLoadState() == THUMBNAIL) return image;
    // White balance comes from the record, so the real one must have arrived, not the placeholder.
    const auto held = fullMetadata();
    if (held->cameraRecord.isDeveloped) return image;
    // The picture is shared with other readers and developRawImage works in place, so a copy is
    // developed.
    auto copy = image->copy({});
    developRawImage(copy, held->cameraRecord, hasFlag(openFlags, DEVELOP_OPTION));
    return copy;
}

void ImageSourceRaw::waitQuarter() const {
    if (loading->quarterReady.valid() && loading->quarterReady.get()) return;
    // No quarter image came. A held thumbnail is enough to go on with; without any picture, only
    // the end of the load can help.
    if (!getImageData()) waitForFullRaw();
}

}  // namespace vusk
