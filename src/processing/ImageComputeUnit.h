// A layer's source Image placed in the working canvas at thumbnail, preview
// and output size, and, while the layer's additional transform leaves part of
// the canvas uncovered, a mask of the covered part.
#pragma once

#include <memory>

#include "core/Export.h"
#include "io/Image.h"
#include "processing/ImageDataComputeUnit.h"
#include "processing/MaskComputeUnit.h"

namespace vusk {

extern template class ImageDataComputeUnit<Image, const ImageDataRGBf>;

// Its products are read-only: at the image's own size the full result is the
// image's pixels themselves.
class VUSK_API ImageComputeUnit : public ImageDataComputeUnit<Image, const ImageDataRGBf> {
public:
    explicit ImageComputeUnit(std::shared_ptr<Image> image) : ImageDataComputeUnit(std::move(image)) {}
    // Shares the image and copies the settings; no products, no coverage mask.
    ImageComputeUnit(const ImageComputeUnit& other) : ImageDataComputeUnit(other) {}
    ImageComputeUnit& operator=(const ImageComputeUnit&) = delete;

    std::shared_ptr<Image> getImage() const { return getSource(); }

    // The template's rule, then a coverage mask exactly while some canvas
    // corner falls outside the image.
    void setTransformSettings(const ImageTransformSettings& settings);

    // The coverage mask's products; null while the image covers the canvas.
    std::shared_ptr<MaskImage> getCoverageMask() const;
    std::shared_ptr<MaskImage> getCoverageMaskThumbnail() const;
    std::shared_ptr<MaskImage> getCoverageMaskPreview() const;

    void setUpdateCallback(Listener listener) const;
    ImageLoadState getLoadState() const;
    ImageLoadState status() const { return getLoadState(); }
    DistortionCorrectionType distortionCorrectionType() const;
    bool hasSky() const;

private:
    std::shared_ptr<MaskComputeUnit> coverageMask_;
};

}  // namespace vusk
