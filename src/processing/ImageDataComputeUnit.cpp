/*
 * Renders a mask, a float RGB raster or an Image into the working canvas as thumbnail, preview and
 * full result. One template holds the logic, and the small overloads at the top hold what differs
 * between the three forms. The getters render on first request, and setTransformSettings drops the
 * products that new settings make stale. For raster sources, a local change is mapped from source
 * to product coordinates and just that part is rendered again. The changed areas add up in two
 * update rectangles, one for the preview and one for the full result, which the take methods hand
 * out and clear.
 */
#include "processing/ImageDataComputeUnit.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "color/ImageDataResample.h"
#include "core/Guard.h"
#include "io/Image.h"

namespace vusk {

namespace {

// What differs between the three forms: how a raster of the product type is
// made, and how the source is resized and affinely rendered.

std::shared_ptr<MaskImage> asMask(const std::shared_ptr<_ImageData<float>>& plane) {
    // Null passes through, so a failed resize or crop reaches the caller as null.
    return plane ? std::make_shared<MaskImage>(plane->data(), plane->size()) : nullptr;
}

// Starts at zero, so whatever the render leaves unwritten reads as 0.
std::shared_ptr<MaskImage> newRaster(const MaskImage&, _Size<int> size) {
    return std::make_shared<MaskImage>(size, 0.0f);
}

std::shared_ptr<ImageDataRGBf> newRaster(const ImageDataRGBf& source, _Size<int> size) {
    auto raster = std::make_shared<ImageDataRGBf>(size, source.colorProfileType());
    raster->setLoadState(source.getLoadState());
    return raster;
}

// The load state of the pixels the image currently holds (a raw image may
// still hold its thumbnail), which the products carry on.
ImageLoadState pixelsState(const Image& source) {
    const auto pixels = source.imageData({}, {}, false);
    return pixels ? pixels->getLoadState() : LOAD_ERROR;
}

std::shared_ptr<ImageDataRGBf> newRaster(const Image& source, _Size<int> size) {
    auto raster = std::make_shared<ImageDataRGBf>(size, source.colorProfileType());
    raster->setLoadState(pixelsState(source));
    return raster;
}

std::shared_ptr<MaskImage> resizeSource(const MaskImage& source, _Size<int> size, _Rect<int> roi) {
    return asMask(resized(source, size, roi, true));
}

std::shared_ptr<ImageDataRGBf> resizeSource(const ImageDataRGBf& source, _Size<int> size, _Rect<int> roi) {
    return resized(source, size, roi, true);
}

// The product is const because it may be the image's own pixel buffer, which others read too.
std::shared_ptr<const ImageDataRGBf> resizeSource(const Image& source, _Size<int> size, _Rect<int> roi) {
    // The image's pixels at their own size are the product: they never
    // change, so the layer reads them where they are instead of in a copy.
    if (auto pixels = source.imageData({}, {}, false);
        pixels && size == pixels->size() && (roi.isEmptyRect() || roi == pixels->rect()))
        return pixels;
    // A resized raster is new and needs the load state set on it; the buffer returned above
    // already carries its own.
    auto resized = source.resize(size, roi, true);
    if (resized) resized->setLoadState(pixelsState(source));
    return resized;
}

std::shared_ptr<MaskImage> cropRaster(const MaskImage& raster, _Rect<int> roi) { return asMask(raster.copy(roi)); }

std::shared_ptr<ImageDataRGBf> cropRaster(const ImageDataRGBf& raster, _Rect<int> roi) { return raster.copy(roi); }

void renderAffine(const MaskImage& source, std::shared_ptr<MaskImage>& target, _Rect<float> area,
                  const AffineTransform& m, _Rect<int> roi) {
    // The render works through a base-class pointer to the same raster, so the pixels land in
    // target while target itself is never reseated.
    std::shared_ptr<_ImageData<float>> plane = target;
    copyAffineTransformed(source, plane, area, m, roi);
}

void renderAffine(const ImageDataRGBf& source, std::shared_ptr<ImageDataRGBf>& target, _Rect<float> area,
                  const AffineTransform& m, _Rect<int> roi) {
    copyAffineTransformed(source, target, area, m, roi);
}

void renderAffine(const Image& source, std::shared_ptr<ImageDataRGBf>& target, _Rect<float> area,
                  const AffineTransform& m, _Rect<int> roi) {
    // The current pixels of the image's source, rendered by the buffer itself.
    const auto pixels = source.imageData({}, {}, false);
    // Without pixels the target keeps what it holds.
    if (pixels) copyAffineTransformed(*pixels, target, area, m, roi);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, where a bare cast would cut both to
// 2 and -2.
int roundHalfAway(float v) { return static_cast<int>(std::round(v)); }

}  // namespace

// The bounding box of both, which may take in area that neither covers: {0, 0, 10, 10} and {20, 5,
// 10, 10} give {0, 0, 30, 15}. An empty a is the start of a new collection and yields b alone. b
// is not tested, so it should not be empty; the update methods below return or skip before adding
// an empty one.
_Rect<int> uniteRects(_Rect<int> a, _Rect<int> b) {
    if (a.isEmptyRect()) return b;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {x, y, right - x, bottom - y};
}

// Decides both the canvas size and whether the crop's matrix is applied, so that the two switch
// together. A rotation without a crop rectangle counts as well.
template <class In, class Out>
bool ImageDataComputeUnit<In, Out>::carriesCrop() const {
    return !isFloatEqual(settings_.crop.getRotation(), 0.0f) || !settings_.crop.getCropRect().isEmptyRect();
}

// The origin stays at 0, 0 even for a crop that starts elsewhere: a crop of {100, 50, 400, 300}
// gives {0, 0, 400, 300}. Areas handed to the renderer are thus measured within the crop.
template <class In, class Out>
_Rect<float> ImageDataComputeUnit<In, Out>::canvasRect() const {
    if (carriesCrop()) {
        const _Rect<int> crop = settings_.crop.getCropRect();
        return {0.0f, 0.0f, static_cast<float>(crop.width), static_cast<float>(crop.height)};
    }
    return {0.0f, 0.0f, static_cast<float>(settings_.canvasSize.width),
            static_cast<float>(settings_.canvasSize.height)};
}

template <class In, class Out>
_Size<int> ImageDataComputeUnit<In, Out>::thumbnailSize() const {
    const _Rect<float> c = canvasRect();
    return defaultThumbnailSize({static_cast<int>(c.width), static_cast<int>(c.height)});
}

// Fits the canvas into 500 x 500 with its proportions kept, enlarging small ones too: 4000 x 3000
// gives 500 x 375, and 200 x 100 gives 500 x 250. A very thin canvas can round to a side of 0, for
// which renderTransformed returns null.
template <class In, class Out>
_Size<int> ImageDataComputeUnit<In, Out>::previewSize() const {
    const _Rect<float> c = canvasRect();
    // Keeps the divisions below from a zero side; written negated, it also stops NaN.
    if (!(c.width > 0.0f) || !(c.height > 0.0f)) return {0, 0};
    const float s = std::min(500.0f / c.width, 500.0f / c.height);
    return {roundHalfAway(c.width * s), roundHalfAway(c.height * s)};
}

template <class In, class Out>
_Rect<int> ImageDataComputeUnit<In, Out>::previewRectForSourceRect(_Rect<int> r) const {
    return mapSourceRectToTarget(r, canvasRect(), previewSize());
}

template <class In, class Out>
_Rect<int> ImageDataComputeUnit<In, Out>::fullResultRectForSourceRect(_Rect<int> r) const {
    return mapSourceRectToTarget(r, settings_.regionRect, settings_.outputSize);
}

// Renders the part of the canvas given by area into an existing raster, so that a full render and
// a partial update share one path. renderTransformed passes an empty targetRect for the whole
// raster; the update methods pass just the changed part.
template <class In, class Out>
void ImageDataComputeUnit<In, Out>::renderTransformedInto(std::shared_ptr<Raster>& target, _Rect<float> area,
                                                          _Rect<int> targetRect) const {
    if (!source_ || !target) return;
    const AffineTransform crop = carriesCrop() ? settings_.crop.getAffineTransform() : AffineTransform::identity();
    if (settings_.transformKind == 0) {
        renderAffine(*source_, target, area, crop, targetRect);
    } else if (settings_.transformKind == 1) {
        // The layer transform acts on the source first, the crop second.
        AffineTransform m = settings_.affineTransform();
        m.append(crop);
        renderAffine(*source_, target, area, m, targetRect);
    }
    // Any other kind renders nothing: the target keeps what it holds.
}

template <class In, class Out>
std::shared_ptr<Out> ImageDataComputeUnit<In, Out>::renderTransformed(_Size<int> size, _Rect<float> area) const {
    if (!source_ || size.width <= 0 || size.height <= 0) return nullptr;
    // Taken when neither side is enlarged: an area of 4000 x 3000 at 500 x 375 goes to the
    // resampler, while 200 x 100 at 500 x 250 is rendered affinely. Equal sizes count as a
    // reduction, which is how the Image form gets to hand out the image's own pixels.
    if (isPlain() && area.width >= static_cast<float>(size.width) && area.height >= static_cast<float>(size.height)) {
        // A plain reduction: the resampler's area average beats per-pixel rendering.
        const _Rect<int> roi{static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                             static_cast<int>(area.height)};
        return resizeSource(*source_, size, roi);
    }
    auto raster = newRaster(*source_, size);
    renderTransformedInto(raster, area, {});
    return raster;
}

// A null result is not remembered, here and in the two getters below: the next call tries again.
template <class In, class Out>
std::shared_ptr<Out> ImageDataComputeUnit<In, Out>::getThumbnail() {
    if (!thumbnail_) thumbnail_ = renderTransformed(thumbnailSize(), canvasRect());
    return thumbnail_;
}

template <class In, class Out>
std::shared_ptr<Out> ImageDataComputeUnit<In, Out>::getPreview() {
    if (!preview_) {
        preview_ = renderTransformed(previewSize(), canvasRect());
        // A new preview is changed all over, so its whole rectangle replaces whatever partial
        // areas were collected before.
        previewUpdateRect_ = preview_ ? preview_->rect() : _Rect<int>{};
    }
    return preview_;
}

template <class In, class Out>
std::shared_ptr<Out> ImageDataComputeUnit<In, Out>::getFullResult() {
    if (!fullResult_) {
        fullResult_ = renderTransformed(settings_.outputSize, settings_.regionRect);
        updateRect_ = fullResult_ ? fullResult_->rect() : _Rect<int>{};
    }
    return fullResult_;
}

// Fills transformed_ with the source at canvas size, anew on each call. Where it gives up early,
// transformed_ keeps its previous value.
template <class In, class Out>
void ImageDataComputeUnit<In, Out>::createTransformedImage() requires isRasterSource<In> {
    // clang 14 instantiates constrained members in the explicit instantiation
    // of the Image form as well; the body is left out of that one.
    if constexpr (isRasterSource<In>) {
        const _Size<int> canvas = settings_.canvasSize;
        if (canvas.width <= 0 || canvas.height <= 0 || !source_ || source_->width() <= 0 || source_->height() <= 0) {
            VUSK_GUARD("Can't create transformed image with these canvas and/or image sizes!");
            return;
        }
        if (!isPlain()) {
            transformed_ = renderTransformed(
                canvas, {0.0f, 0.0f, static_cast<float>(canvas.width), static_cast<float>(canvas.height)});
            return;
        }
        if (source_->size() == canvas) {
            // Shared, not copied: later changes to the source's pixels show here as well.
            transformed_ = source_;
            return;
        }
        const float sw = static_cast<float>(source_->width()), sh = static_cast<float>(source_->height());
        // The larger ratio fills the canvas, and the overhang is cut off evenly on both sides. A
        // source of 800 x 400 on a canvas of 200 x 200 takes 0.5 over 0.25, is scaled to 400 x 200
        // and is cropped from x = 100.
        const float s = std::max(static_cast<float>(canvas.width) / sw, static_cast<float>(canvas.height) / sh);
        const _Size<int> scaled{static_cast<int>(sw * s), static_cast<int>(sh * s)};
        const auto resized = resizeSource(*source_, scaled, {});
        if (!resized) return;
        transformed_ = cropRaster(*resized, {static_cast<int>(static_cast<float>(scaled.width - canvas.width) * 0.5f),
                                             static_cast<int>(static_cast<float>(scaled.height - canvas.height) * 0.5f),
                                             canvas.width, canvas.height});
    }
}

// The products fall in two groups: a move of the region alone drops the full result and the
// thumbnail but leaves the preview standing.
template <class In, class Out>
void ImageDataComputeUnit<In, Out>::setTransformSettings(const ImageTransformSettings& settings) {
    if (!(settings == settings_)) {
        transformed_.reset();
        fullResult_.reset();
        thumbnail_.reset();
        // The collected area was in pixels of the dropped raster; getFullResult sets it to the
        // whole of the next one.
        updateRect_ = {};
    }
    // The preview shows the whole canvas at its own size: only where the
    // source lies in the canvas enters it, not the region or result size.
    if (settings.transformKind != settings_.transformKind ||
        !(settings.affineTransform() == settings_.affineTransform()) || !(settings.crop == settings_.crop)) {
        preview_.reset();
        previewUpdateRect_ = {};
    }
    // Stored last, since both comparisons above need the old settings.
    settings_ = settings;
}

// The update rectangles can stay: when the preview or full result is rendered again, its getter
// sets the rectangle to the whole raster.
template <class In, class Out>
void ImageDataComputeUnit<In, Out>::clearCache() {
    thumbnail_.reset();
    transformed_.reset();
    preview_.reset();
    fullResult_.reset();
}

// Reading clears, so a changed area is reported once; a second reader would find it empty.
template <class In, class Out>
_Rect<int> ImageDataComputeUnit<In, Out>::takeUpdateRect() {
    const _Rect<int> r = updateRect_;
    updateRect_ = {};
    return r;
}

template <class In, class Out>
_Rect<int> ImageDataComputeUnit<In, Out>::takePreviewUpdateRect() {
    const _Rect<int> r = previewUpdateRect_;
    previewUpdateRect_ = {};
    return r;
}

template <class In, class Out>
void ImageDataComputeUnit<In, Out>::addUpdatedRect(_Rect<int> r) {
    updateRect_ = uniteRects(updateRect_, r);
}

template <class In, class Out>
void ImageDataComputeUnit<In, Out>::addPreviewUpdatedRect(_Rect<int> r) {
    previewUpdateRect_ = uniteRects(previewUpdateRect_, r);
}

// Finds which pixels of a product of the given size, showing area, a change in r touches. Without
// a crop, r = {101, 101, 48, 48} grows to {100, 100, 50, 50}; with an area of 1000 x 1000 shown at
// 500 x 500 the result is {50, 50, 25, 25}. Empty means that the change does not show.
template <class In, class Out>
_Rect<int> ImageDataComputeUnit<In, Out>::mapSourceRectToTarget(_Rect<int> r, _Rect<float> area,
                                                                _Size<int> size) const {
    _Rect<float> q{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                   static_cast<float>(r.height)};
    // area is measured within the crop, so r has to be brought into that frame before the two are
    // intersected.
    if (carriesCrop()) q = settings_.crop.roiForWorkingRoi(q);
    // One pixel of margin for the resampler's footprint.
    q = {q.x - 1.0f, q.y - 1.0f, q.width + 2.0f, q.height + 2.0f};
    const float left = std::max(q.x, area.x), top = std::max(q.y, area.y);
    const float width = std::min(q.x + q.width, area.x + area.width) - left;
    const float height = std::min(q.y + q.height, area.y + area.height) - top;
    if (!(width > 0.0f) || !(height > 0.0f)) return {};
    const float sx = static_cast<float>(size.width) / area.width;
    const float sy = static_cast<float>(size.height) / area.height;
    // Rounding up keeps small changes alive: one source pixel with its margin is 3 wide, which at
    // a scale of 0.125 is 0.375 and still becomes one target pixel.
    const int w = static_cast<int>(std::ceil(width * sx)), h = static_cast<int>(std::ceil(height * sy));
    if (w < 1 || h < 1) return {};
    const int x = static_cast<int>(std::floor((left - area.x) * sx));
    const int y = static_cast<int>(std::floor((top - area.y) * sy));
    // Rounding can carry the rectangle past the raster's edge, so it is clamped again in target
    // pixels.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, size.width), y1 = std::min(y + h, size.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The gate for both update methods. image is checked for its size here and not rendered from: the
// renders read source_, which must therefore hold the changed pixels by the time of the call.
// Without a source, a copy of image is adopted and false returned, so nothing is rendered in that
// call.
template <class In, class Out>
bool ImageDataComputeUnit<In, Out>::acceptSourceChange(const std::shared_ptr<const In>& image,
                                                       _Rect<int> r) requires isRasterSource<In> {
    if constexpr (!isRasterSource<In>) {
        return false;
    } else {
        if (!source_) {
            std::cout << "Should not be here." << std::endl;
            if (image) source_ = std::make_shared<In>(*image);
            return false;
        }
        // The changed rectangle must lie wholly inside the source; one that reaches over an edge
        // is refused, not clipped.
        return image && image->width() == source_->width() && image->height() == source_->height() && r.x >= 0 &&
               r.y >= 0 && r.x + r.width <= source_->width() && r.y + r.height <= source_->height();
    }
}

// Brings just the preview up to date; the full result and the thumbnail follow through
// updateFullResultInRect, so a change meant for all three needs both calls. Raster sources only:
// an Image's product may be the image's own pixels, which must not be written.
template <class In, class Out>
void ImageDataComputeUnit<In, Out>::updateSourceInRect(std::shared_ptr<const In> image,
                                                       _Rect<int> r) requires isRasterSource<In> {
    if constexpr (isRasterSource<In>) {
        if (!acceptSourceChange(image, r)) return;
        const _Rect<int> p = previewRectForSourceRect(r);
        if (p.isEmptyRect()) return;
        // A preview not made yet is left to getPreview, which renders all of it from the current
        // source.
        if (preview_) renderTransformedInto(preview_, canvasRect(), p);
        addPreviewUpdatedRect(p);
    }
}

template <class In, class Out>
void ImageDataComputeUnit<In, Out>::updateFullResultInRect(std::shared_ptr<const In> image,
                                                           _Rect<int> r) requires isRasterSource<In> {
    if constexpr (isRasterSource<In>) {
        if (!acceptSourceChange(image, r)) return;
        const _Rect<int> f = fullResultRectForSourceRect(r);
        if (!f.isEmptyRect()) {
            // Rendered in place, so holders of the full result's pointer see the new pixels
            // without asking again.
            if (fullResult_) renderTransformedInto(fullResult_, settings_.regionRect, f);
            addUpdatedRect(f);
        }
        // The thumbnail is cheap to make again and has no update rectangle.
        thumbnail_.reset();
    }
}

// The member templates are defined in this file, so other files can link just the forms
// instantiated here. A further form needs a line here and its own overloads of the helpers at the
// top.
template class ImageDataComputeUnit<MaskImage, MaskImage>;
template class ImageDataComputeUnit<ImageDataRGBf, ImageDataRGBf>;
template class ImageDataComputeUnit<Image, const ImageDataRGBf>;

}  // namespace vusk
