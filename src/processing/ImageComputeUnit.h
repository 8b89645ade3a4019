// A layer's source Image with the products derived from it for the layer's
// transform settings: the source placed in the canvas at the output size (the
// working image) and at thumbnail size, and, when an additional transform
// leaves part of the canvas uncovered, a mask of the covered part.
#pragma once

#include <memory>

#include "core/Image.h"
#include "processing/ImageTransformSettings.h"
#include "processing/MaskComputeUnit.h"

namespace vusk {

class ImageComputeUnit {
public:
    explicit ImageComputeUnit(std::shared_ptr<Image> image);
    // Shares the image and copies the settings; no products, no coverage mask.
    ImageComputeUnit(const ImageComputeUnit& other);
    ImageComputeUnit& operator=(const ImageComputeUnit&) = delete;

    std::shared_ptr<Image> getImage() const { return image_; }
    std::shared_ptr<ImageDataRGBf> getFullResult();
    std::shared_ptr<ImageDataRGBf> getThumbnail();
    bool hasFullResult() const { return fullResult_ != nullptr; }
    bool hasThumbnail() const { return thumbnail_ != nullptr; }

    ImageTransformSettings transformSettings() const { return settings_; }
    // Equal settings keep every product; the coverage mask follows the new settings.
    void setTransformSettings(const ImageTransformSettings& settings);
    _Rect<float> canvasRect() const;
    _Size<int> thumbnailSize() const;

    std::shared_ptr<MaskImage> getCoverageMask() const;
    std::shared_ptr<MaskImage> getCoverageMaskThumbnail() const;

    void clearCache();

    void setUpdateCallback(Listener listener) const;
    ImageLoadState status() const;
    DistortionCorrectionType distortionCorrectionType() const;
    bool hasSky() const;

private:
    // The source fitted to the canvas: scaled to fill it and centred.
    std::shared_ptr<const ImageDataRGBf> transformed();
    std::shared_ptr<ImageDataRGBf> renderTransformed(_Size<int> size, _Rect<float> area);

    std::shared_ptr<Image> image_;
    ImageTransformSettings settings_{};
    std::shared_ptr<const ImageDataRGBf> transformed_;
    std::shared_ptr<ImageDataRGBf> thumbnail_;
    std::shared_ptr<ImageDataRGBf> fullResult_;
    std::shared_ptr<MaskComputeUnit> coverage_;
};

}  // namespace vusk
