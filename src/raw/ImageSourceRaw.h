// The image source of a raw file opened on the fast path: it shows the
// camera's embedded thumbnail at once (when asked), then a quarter-size
// rendering, then the full rendering, telling its update listeners after each,
// and answers pixel requests from the best image it holds meanwhile.
#pragma once

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/ImageData.h"
#include "core/Listener.h"
#include "io/ImageMetadata.h"
#include "io/ImageReaderTypes.h"
#include "io/ImageSource.h"

class LibRaw;

namespace vusk {

class RawImageLibRaw;

// Develops image in place at the record's white balance; option is kept in
// the develop settings. Statistics come from a 512-pixel-wide preview.
void developRawImage(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, const SarvikExifData& record,
                     bool option);

// rect of a full-size picture mapped onto an image of imageSize pixels; with
// roundSize the width and height are rounded, else truncated like the origin.
_Rect<int> scaleFullSizeRect(const _Rect<int>& rect, _Size<int> imageSize, _Size<int> fullSize, bool roundSize);

class ImageSourceRaw final : public ImageSource {
public:
    // The load task and its one-shot signals; every signal is settled once
    // the opening ends, however it ends, so no waiter blocks for ever.
    struct FullImageFuture {
        FullImageFuture();
        std::shared_future<void> loadTask;
        std::promise<void> loadDone;
        std::promise<bool> quarterDone;
        std::shared_future<bool> quarterReady;
        std::promise<void> metadataDone;
        std::shared_future<void> metadataReady;
    };

    // Called on the loading thread with a stage's load state before that stage
    // renders; whatever it throws counts as that rendering's failure. Lets a
    // caller hold or fail a stage that no file can make fail on its own.
    using StageObserver = std::function<void(ImageLoadState)>;

    // Returns with a thumbnail, a quarter image, the full image or an error
    // (see errorCode()); cancel and beforeStage may be null.
    ImageSourceRaw(std::string path, ImageReaderOpenFlag flags, std::shared_ptr<bool> cancel,
                   StageObserver beforeStage = {});
    // Stops a running load and waits for it; never throws.
    ~ImageSourceRaw() override;

    ImageReaderErrorCode errorCode() const;

    ImageDataPtr getImageData() const override;
    // Maps a full-size rectangle onto the image held now.
    _Rect<int> adjustRect(const _Rect<int>& rect) const override;
    // Waits for the full image when a size is asked for, then scales from it.
    std::shared_ptr<_ImageData<PixelRGB<float>>> createImage(const _Size<int>& size, const _Rect<int>& rect,
                                                             bool flag) const override;
    ImageDataPtr fullImage() const override;
    ImageDataColorProfileType colorProfileType() const override;
    std::shared_ptr<const ImageMetadata> metadata() const override;
    _Size<int> size() const override;
    void setUpdateCallback(Listener listener) const override;
    void waitForFullRaw() const override;
    std::shared_ptr<const ImageMetadata> fullMetadata() const override;
    ImageLoadState status() const override;

protected:
    ImageDataPtr develop(ImageDataPtr image) const override;
    void waitQuarter() const override;

private:
    void construct();
    // The load: the stages, the exceptions they end with, the raw reader's release.
    void loadTask(bool skipQuarter);
    void loadStages(bool skipQuarter);
    enum class Rendering { Done, Failed, Cancelled };
    // Cancelled: the cancel flag was seen after the rendering, and the
    // opening has already ended as cancelled.
    Rendering renderStage(_Size<int> size, const _Rect<int>& crop, ImageLoadState state);
    void fail(ImageReaderErrorCode code);
    void settleSignals();
    void runDngFallback();
    void adoptMetadata(std::shared_ptr<ImageMetadata> next);
    void publish(std::shared_ptr<_ImageData<PixelRGB<float>>> image, ImageLoadState state);
    void markCurrentFailed();
    bool canceled() const;
    std::shared_ptr<_ImageData<PixelRGB<float>>> current() const;

    std::shared_ptr<RawImageLibRaw> rawImage;
    std::shared_ptr<FullImageFuture> loading;
    ImageReaderErrorCode readerError = UNKNOWN_ERROR;
    std::shared_ptr<_ImageData<PixelRGB<float>>> currentImage;
    std::string filePath;
    ImageReaderOpenFlag openFlags;
    std::shared_ptr<bool> cancelFlag;
    StageObserver beforeStage_;
    std::shared_ptr<LibRaw> libRaw;
    mutable std::list<Listener> listeners;

    // Guards currentImage, imageMetadata, readerError, profileType and
    // imageSize (set anew by the DNG fallback, and by the load of a file
    // LibRaw did not identify), which the load task replaces
    // while host threads read them.
    mutable std::mutex stateLock_;
};

}  // namespace vusk
