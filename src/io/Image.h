// What the host and the layers hold for a picture: a light, copyable handle
// on a shared ImageSource. Copying an Image copies the handle, not the pixels.
// The handles live with the sources they reach into.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Export.h"
#include "core/AffineTransform.h"
#include "core/Detections.h"
#include "core/ImageData.h"
#include "core/Listener.h"

namespace vusk {

class ImageSource;
struct ImageMetadata;
enum DistortionCorrectionType : std::int32_t;

class VUSK_API IImage {
public:
    IImage() = default;
    IImage(const IImage&) = default;
    IImage& operator=(const IImage&) = default;
    virtual ~IImage() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual _Rect<int> rect() const = 0;
    virtual _Size<int> size() const = 0;
};

class VUSK_API BaseImage : public IImage {
public:
    // Throws VuskException for an empty source.
    explicit BaseImage(const std::shared_ptr<const ImageSource>& imageSource);
    BaseImage(const BaseImage&) = default;
    BaseImage& operator=(const BaseImage&) = default;
    ~BaseImage() override = default;

    int width() const override { return size().width; }
    int height() const override { return size().height; }
    _Rect<int> rect() const override { return {0, 0, width(), height()}; }
    _Size<int> size() const override;

    ImageDataColorProfileType colorProfileType() const;
    std::shared_ptr<const ImageMetadata> metadata() const;
    std::shared_ptr<const ImageMetadata> fullMetadata() const;
    ImageLoadState status() const;
    // May wait for the automatic distortion estimate.
    DistortionCorrectionType distortionCorrectionType() const;

protected:
    const std::shared_ptr<const ImageSource>& source() const { return source_; }

private:
    std::shared_ptr<const ImageSource> source_;
};

class VUSK_API Image : public BaseImage {
public:
    explicit Image(const std::shared_ptr<const ImageSource>& imageSource) : BaseImage(imageSource) {}
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;
    ~Image() override = default;

    // The zero size with the empty rectangle gives the source's full image
    // itself; anything else is rendered by the source into a new buffer.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> imageData(_Size<int> size, _Rect<int> rect, bool flag) const;
    // rect (full-size coordinates) of the current pixels resampled to size.
    std::shared_ptr<_ImageData<PixelRGB<float>>> resize(_Size<int> size, const _Rect<int>& rect, bool flag) const;
    // A new copy of rect of the current pixels; the empty rectangle copies all.
    std::shared_ptr<_ImageData<PixelRGB<float>>> copy(const _Rect<int>& rect) const;
    // Kept for old callers; it warns on every use.
    void copyAffineTransformedTo(std::shared_ptr<_ImageData<PixelRGB<float>>>& destination, _Rect<float> sourceRect,
                                 const AffineTransform& transform, _Rect<int> destinationRect) const;

    void setUpdateCallback(Listener listener) const;
    void waitForFullRaw() const;
    void setIsHDR(float value) const;

    // These wait for the source's detection to finish.
    DetectedFaces getFaces() const;
    bool hasFaces() const { return !getFaces().first.empty(); }
    SkyDetectionResult getSky() const;
    bool hasSky() const { return getSky().coverage > kSkyCoverageThreshold; }

    static constexpr float kSkyCoverageThreshold = 0.05f;
};

// The minimal family for hosts that only need pixel copies. Objects of it are
// made inside shared pointers that remember their concrete type.
class VUSK_API PxBase {
public:
    PxBase() = default;
    PxBase(const PxBase&) = default;
    PxBase(PxBase&&) = default;
    PxBase& operator=(const PxBase&) = default;
    PxBase& operator=(PxBase&&) = default;

protected:
    ~PxBase() = default;
};

class VUSK_API PxImage : public PxBase {
public:
    virtual std::shared_ptr<_ImageData<PixelRGB<float>>> copy() = 0;

protected:
    ~PxImage() = default;
};

class VUSK_API NpImage final : public PxImage {
public:
    explicit NpImage(std::shared_ptr<Image> image) : image_(std::move(image)) {}
    ~NpImage() = default;

    // A new buffer with all pixels of the current data; empty without an image.
    std::shared_ptr<_ImageData<PixelRGB<float>>> copy() override;

private:
    std::shared_ptr<Image> image_;
};

}  // namespace vusk
