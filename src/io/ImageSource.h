// The polymorphic provider behind every Image: the decoded pixels of one
// picture, its metadata, its full size and colour space, and the face and sky
// detections, each computed once, on the thread that first asks for it.
#pragma once

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "core/Detections.h"
#include "core/ImageData.h"
#include "core/Listener.h"
#include "io/ImageMetadata.h"

namespace vusk {

enum DistortionCorrectionType : std::int32_t {
    NO_DISTORTION_CORRECTION = 0,
    LENS_PROFILE_DISTORTION_CORRECTION = 1,
    AUTO_DISTORTION_CORRECTION = 2,
};

class ImageSource {
public:
    using ImageDataPtr = std::shared_ptr<const _ImageData<PixelRGB<float>>>;

    struct DetectionFuture {
        std::shared_future<DetectedFaces> faces;
        std::shared_future<SkyDetectionResult> sky;
    };

    class ImageSourceException : public std::exception {
    public:
        explicit ImageSourceException(const std::string& detail)
            : message_("std::exception: Unknown exception: ImageSourceException: " + detail) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // Both must be given; the size and colour space are taken from the image.
    ImageSource(ImageDataPtr imageData, std::shared_ptr<const ImageMetadata> metadata);
    // Waits for the background estimates that share this source's metadata.
    virtual ~ImageSource();

    // The held pixels, or those read once from the swap file.
    virtual ImageDataPtr getImageData() const;
    // Maps a full-size rectangle onto the pixels of getImageData().
    virtual _Rect<int> adjustRect(const _Rect<int>& rect) const;
    // A new buffer of rect rendered at size; the empty size copies the whole image.
    virtual std::shared_ptr<_ImageData<PixelRGB<float>>> createImage(const _Size<int>& size, const _Rect<int>& rect,
                                                                     bool flag) const;
    virtual ImageDataPtr fullImage() const;
    virtual ImageDataColorProfileType colorProfileType() const;
    virtual std::shared_ptr<const ImageMetadata> metadata() const;
    virtual _Size<int> size() const;
    // A finished source never changes, so nobody is ever told.
    virtual void setUpdateCallback(Listener listener) const;
    virtual void waitForFullRaw() const;
    virtual std::shared_ptr<const ImageMetadata> fullMetadata() const;
    virtual ImageLoadState status() const;

    // Takes the other's pixels and metadata; face and sky results it has
    // already computed are shared, the detections it has not run yet are
    // made anew on this source, which may outlive the other.
    ImageSource& operator=(const ImageSource& other);

    // Wait for the detection and return a copy of its result; a failure of
    // the detection reaches every caller.
    DetectedFaces getFaces() const;
    SkyDetectionResult getSky() const;
    // Marks the shared metadata as HDR; the value is not used.
    void setIsHDR(float value) const;
    DistortionCorrectionType distortionCorrectionType() const;

protected:
    // Empty: a subclass fills its state and then calls initDetection().
    ImageSource();

    virtual ImageDataPtr develop(ImageDataPtr image) const;
    virtual void initFacesFuture();
    virtual void initSkyFuture();
    virtual void waitQuarter() const;

    void initDetection();

    // Pixels of imageSize read from swapFilePath. Samples the file does not
    // hold are zero and the image is then marked LOAD_ERROR.
    std::shared_ptr<_ImageData<PixelRGB<float>>> readSwapFile() const;

    std::string swapFilePath;
    // Filled lazily from the swap file by const readers, hence under a lock.
    mutable ImageDataPtr imageData;
    std::shared_ptr<const ImageMetadata> imageMetadata;
    _Size<int> imageSize;
    ImageDataColorProfileType profileType = SRGB;
    std::shared_ptr<DetectionFuture> detection;

private:
    ImageDataPtr cachedImage() const;

    mutable std::mutex imageLock_;
};

}  // namespace vusk
