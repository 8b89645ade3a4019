// One source raster of a layer (a mask, an RGB image or an Image) with the
// transform settings that place it in the working canvas, and the source
// rendered into that canvas at three scales: a thumbnail, a preview fitted
// into 500 x 500 (scaled up as well as down) and the full result at the
// processing size. Each product is rendered on first use and held until the
// settings or the source change; a change of the source inside a rectangle
// re-renders only the affected part of the held products and records it in an
// update rectangle that the owner takes to learn what to redraw.
#pragma once

#include <memory>
#include <type_traits>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

// Forms that render from a raster of their own kind (masks and RGB images)
// can adopt and patch sources; the Image form only forwards to its image.
// A namespace-scope constant: clang 14 matches the out-of-line definitions'
// requires-clauses only when they name no class member.
template <class In>
inline constexpr bool isRasterSource = std::is_base_of_v<_ImageData<float>, In> || std::is_same_v<In, ImageDataRGBf>;

template <class In, class Out>
class VUSK_API ImageDataComputeUnit {
public:
    explicit ImageDataComputeUnit(std::shared_ptr<In> source) : source_(std::move(source)) {}
    // Shares the other unit's source and copies its settings; no products.
    ImageDataComputeUnit(const ImageDataComputeUnit& other) : source_(other.source_), settings_(other.settings_) {}
    ImageDataComputeUnit& operator=(const ImageDataComputeUnit&) = delete;
    ~ImageDataComputeUnit() = default;

    std::shared_ptr<In> getSource() const { return source_; }

    std::shared_ptr<Out> getThumbnail();
    std::shared_ptr<Out> getPreview();
    std::shared_ptr<Out> getFullResult();
    bool hasThumbnail() const { return thumbnail_ != nullptr; }
    bool hasPreview() const { return preview_ != nullptr; }
    bool hasFullResult() const { return fullResult_ != nullptr; }
    // Products made elsewhere (a replayed brush queue) are held as they are.
    void setThumbnail(std::shared_ptr<Out> product) { thumbnail_ = std::move(product); }
    void setFullResult(std::shared_ptr<Out> product) { fullResult_ = std::move(product); }

    // The source fitted to the canvas size, filling it (centred).
    void createTransformedImage() requires isRasterSource<In>;
    std::shared_ptr<Out> getTransformed() const { return transformed_; }

    ImageTransformSettings transformSettings() const { return settings_; }
    void setTransformSettings(const ImageTransformSettings& settings);

    // {0, 0} and the crop size when the settings carry a crop, else the canvas size.
    _Rect<float> canvasRect() const;
    _Size<int> thumbnailSize() const;
    _Size<int> previewSize() const;
    _Rect<int> previewRectForSourceRect(_Rect<int> r) const;
    _Rect<int> fullResultRectForSourceRect(_Rect<int> r) const;

    // Drops the four products; settings and update rectangles stay.
    void clearCache();

    _Rect<int> takeUpdateRect();
    _Rect<int> takePreviewUpdateRect();
    // The held rectangle grows to the bounding box with r (r itself when none is held).
    void addUpdatedRect(_Rect<int> r);
    void addPreviewUpdatedRect(_Rect<int> r);

    // The caller changed the source in place inside r (source pixels) and
    // passes the raster it changed: the preview part, respectively the
    // full-result part, is re-rendered and recorded. A raster of another size
    // or a rectangle outside the source is ignored.
    void updateSourceInRect(std::shared_ptr<const In> image, _Rect<int> r) requires isRasterSource<In>;
    void updateFullResultInRect(std::shared_ptr<const In> image, _Rect<int> r) requires isRasterSource<In>;

protected:
    bool carriesCrop() const;
    bool isPlain() const { return !carriesCrop() && settings_.transformKind == 0; }
    std::shared_ptr<Out> renderTransformed(_Size<int> size, _Rect<float> area) const;
    // The writable raster a product is rendered into (the Image form's
    // products are read-only once made: they may be the image's own pixels).
    using Raster = std::remove_const_t<Out>;
    void renderTransformedInto(std::shared_ptr<Raster>& target, _Rect<float> area, _Rect<int> targetRect) const;
    _Rect<int> mapSourceRectToTarget(_Rect<int> r, _Rect<float> area, _Size<int> size) const;
    // False (after adopting a copy when there is no source) when r must not be applied.
    bool acceptSourceChange(const std::shared_ptr<const In>& image, _Rect<int> r) requires isRasterSource<In>;

    std::shared_ptr<In> source_;
    std::shared_ptr<Out> thumbnail_;
    std::shared_ptr<Out> transformed_;
    std::shared_ptr<Out> preview_;
    std::shared_ptr<Out> fullResult_;
    _Rect<int> updateRect_{};
    _Rect<int> previewUpdateRect_{};
    ImageTransformSettings settings_{};
};

// The bounding box of a and b; b itself when a is the empty rectangle.
VUSK_API _Rect<int> uniteRects(_Rect<int> a, _Rect<int> b);

extern template class ImageDataComputeUnit<MaskImage, MaskImage>;
extern template class ImageDataComputeUnit<ImageDataRGBf, ImageDataRGBf>;

// The RGB form, used directly by the clone-and-stamp controller.
using RGBComputeUnit = ImageDataComputeUnit<ImageDataRGBf, ImageDataRGBf>;

}  // namespace vusk
