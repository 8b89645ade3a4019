// The layer that carries the source Image of a stack and turns it into the
// working images the processor starts from: the source in the canvas, that
// image lens-corrected by the linked lens-correction layer, raw-developed,
// and developed without lens correction for before/after comparison, each
// cached until something makes it stale.
#pragma once

#include <memory>

#include "core/Export.h"
#include "io/Image.h"
#include "processing/BaseLayer.h"
#include "processing/ImageComputeUnit.h"

namespace vusk {

class AdjustmentLayer;

class VUSK_API ImageLayer : public BaseLayer {
public:
    explicit ImageLayer(std::shared_ptr<Image> image);
    // Shares the source; no link, no process masks, no cached images.
    ImageLayer(const ImageLayer& other);
    // other's blending attributes on a new unit for image.
    ImageLayer(const ImageLayer& other, std::shared_ptr<Image> image);
    // A copy of the other layer's unit (the source shared, as in the copy
    // constructor); shares its link, process masks and cached images.
    ImageLayer& operator=(const ImageLayer& other);
    ~ImageLayer() override;

    void setTransform(const ImageTransformSettings& settings) override;
    bool isNeedBlend() const override;
    LayerType type() const override { return IMAGE_LAYER; }
    std::shared_ptr<BaseLayer> copy() const override;
    // Frees the unit's derived images; the layer's own caches stay.
    void clearCache() override;

    std::shared_ptr<Image> getSourceImage() const;
    std::shared_ptr<const ImageDataRGBf> getSourceThumbnail();
    std::shared_ptr<const ImageDataRGBf> getWorkingImage();
    std::shared_ptr<const ImageDataRGBf> getWorkingImageWithLensCorrection();
    std::shared_ptr<const ImageDataRGBf> getWorkingThumbnailWithLensCorrection();
    // Gives up the cached lens-corrected image when it is image (for a host
    // that writes into it); the next request makes it again. The process
    // masks stay. False, and nothing changes, when image is not that cache.
    bool releaseWorkingImageWithLensCorrection(const std::shared_ptr<const ImageDataRGBf>& image);
    std::shared_ptr<const ImageDataRGBf> getWorkingImageWithRawDevelop();
    std::shared_ptr<const ImageDataRGBf> getWorkingThumbnailWithRawDevelop();
    std::shared_ptr<const ImageDataRGBf> getWorkingImageForCompare();
    void resetCachedImages();

    // A new unit on image; the layer's settings reach it with the next setTransform.
    void setImage(std::shared_ptr<Image> image, bool removeMask);
    void setLensCorrectionLayer(std::shared_ptr<AdjustmentLayer> layer);
    std::shared_ptr<AdjustmentLayer> getLensCorrectionLayer() const;

    // The lens correction's mask, else the coverage mask of the source, or null.
    std::shared_ptr<const MaskImage> processWorkingMask() const;
    std::shared_ptr<const MaskImage> processMaskThumbnail() const;
    void setProcessWorkingMask(std::shared_ptr<MaskImage> mask) { processWorkingMask_ = std::move(mask); }
    void setProcessMaskThumbnail(std::shared_ptr<MaskImage> mask) { processMaskThumbnail_ = std::move(mask); }

    void setUpdateCallback(Listener listener);
    ImageLoadState getLoadState() const;
    DistortionCorrectionType distortionCorrectionType() const;
    bool hasSky() const;

private:
    // The thumbnail settings: the layer's, rendered over the canvas at thumbnail size.
    ImageTransformSettings thumbnailSettings() const;
    // Null when the effect reports failure (a stopped run): nothing is kept.
    std::shared_ptr<const ImageDataRGBf> lensCorrected(std::shared_ptr<const ImageDataRGBf> input,
                                                       const ImageTransformSettings& settings,
                                                       std::shared_ptr<MaskImage>& processMask);
    std::shared_ptr<const ImageDataRGBf> rawDeveloped(std::shared_ptr<const ImageDataRGBf> input,
                                                      const ImageTransformSettings& settings,
                                                      std::shared_ptr<const MaskImage> blendMask, bool thumbnail);

    std::shared_ptr<ImageComputeUnit> imageUnit_;
    std::weak_ptr<AdjustmentLayer> lensCorrectionLayer_;
    std::shared_ptr<MaskImage> processWorkingMask_;
    std::shared_ptr<MaskImage> processMaskThumbnail_;
    std::shared_ptr<const ImageDataRGBf> workingImageWithRawDevelop_;
    std::shared_ptr<const ImageDataRGBf> workingThumbnailWithRawDevelop_;
    std::shared_ptr<const ImageDataRGBf> workingImageWithLensCorrection_;
    std::shared_ptr<const ImageDataRGBf> workingThumbnailWithLensCorrection_;
    std::shared_ptr<const ImageDataRGBf> workingImageForCompare_;
};

}  // namespace vusk
