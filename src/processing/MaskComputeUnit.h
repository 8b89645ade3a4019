// A layer's mask with the products derived from it for the layer's transform
// settings: the working mask at the output size, a thumbnail and a preview
// fitted into 500 x 500. Products are rendered on first use and held until the
// settings change or the cache is reset.
#pragma once

#include <memory>

#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class MaskComputeUnit {
public:
    // A new mask of size filled with 1.
    explicit MaskComputeUnit(_Size<int> size);
    // The unit works on mask itself (shared, not copied).
    explicit MaskComputeUnit(std::shared_ptr<MaskImage> mask);
    // Shares the source mask and copies the settings; no products.
    MaskComputeUnit(const MaskComputeUnit& other);
    MaskComputeUnit& operator=(const MaskComputeUnit&) = delete;

    std::shared_ptr<MaskImage> getImage() const { return source_; }

    std::shared_ptr<MaskImage> getFullResult();
    std::shared_ptr<MaskImage> getThumbnail();
    std::shared_ptr<MaskImage> getPreview();
    bool hasFullResult() const { return fullResult_ != nullptr; }
    bool hasThumbnail() const { return thumbnail_ != nullptr; }
    // Products made elsewhere (a replayed brush queue) are stored as they are.
    void setFullResult(std::shared_ptr<MaskImage> mask) { fullResult_ = std::move(mask); }
    void setThumbnail(std::shared_ptr<MaskImage> mask) { thumbnail_ = std::move(mask); }

    ImageTransformSettings transformSettings() const { return settings_; }
    // Settings equal to the held ones keep every product.
    void setTransformSettings(const ImageTransformSettings& settings);

    // {0, 0} and the canvas size, or the crop size when there is a crop.
    _Rect<float> canvasRect() const;
    _Size<int> thumbnailSize() const;
    _Size<int> previewSize() const;

    // The source changed inside r (source pixels): re-render that part of the
    // held full result (and drop the thumbnail), respectively of the preview,
    // and grow the matching update rectangle.
    void updateFullResultInRect(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r);
    void updateSourceInRect(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r);

    // The changed region since the previous call; resets it to the empty rectangle.
    _Rect<int> takeUpdateRect();
    _Rect<int> takePreviewUpdateRect();

    void resetCache();

private:
    std::shared_ptr<MaskImage> renderTransformed(_Size<int> size, _Rect<float> area) const;
    void renderTransformedInto(MaskImage& target, _Rect<float> area, _Rect<int> targetRect) const;
    _Rect<int> mapSourceRectToTarget(_Rect<int> r, _Rect<float> area, _Size<int> size) const;
    bool acceptsUpdate(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r) const;

    std::shared_ptr<MaskImage> source_;
    std::shared_ptr<MaskImage> thumbnail_;
    std::shared_ptr<MaskImage> preview_;
    std::shared_ptr<MaskImage> fullResult_;
    _Rect<int> updateRect_{};
    _Rect<int> previewUpdateRect_{};
    ImageTransformSettings settings_{};
};

// {0, 0} and the canvas size, or the crop size when the settings carry a crop.
_Rect<float> canvasRectFor(const ImageTransformSettings& settings);
// min(width / 4, 120) wide for the canvas rectangle, the height in proportion.
_Size<int> thumbnailSizeFor(const ImageTransformSettings& settings);

// Grows held (the empty rectangle: none yet) to the bounding box with r.
_Rect<int> uniteUpdateRect(_Rect<int> held, _Rect<int> r);

}  // namespace vusk
