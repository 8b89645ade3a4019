/*
 * Renders one source mask through the layer transform and crop into three cached pictures: the
 * full result, a thumbnail and a preview. The getters render on first use and keep the picture
 * until changed settings, a mask update or resetCache drops it. After painting, the update methods
 * redraw just the affected rectangle of an existing picture and gather the changed area, which the
 * take methods hand out once and clear. Settings must be in place before a getter is called, as
 * sizes and regions come from them.
 */
#include "processing/MaskComputeUnit.h"

#include <algorithm>
#include <cmath>

namespace vusk {

_Rect<int> uniteUpdateRect(_Rect<int> held, _Rect<int> r) {
    // An empty held rectangle is replaced, not united, or its zero origin would stretch the union
    // to the corner. {10, 10, 20, 20} with {50, 0, 10, 10} gives {10, 0, 50, 30}. An empty r is
    // not tested for; the update methods pass only non-empty ones.
    if (held.isEmptyRect()) return r;
    const int x = std::min(held.x, r.x), y = std::min(held.y, r.y);
    const int right = std::max(held.x + held.width, r.x + r.width);
    const int bottom = std::max(held.y + held.height, r.y + r.height);
    return {x, y, right - x, bottom - y};
}

MaskComputeUnit::MaskComputeUnit(_Size<int> size) : source_(std::make_shared<MaskImage>(size, 1.0f)) {}

MaskComputeUnit::MaskComputeUnit(std::shared_ptr<MaskImage> mask) : source_(std::move(mask)) {}

// The copy shares the source mask but not the rendered pictures, which it renders anew on demand.
MaskComputeUnit::MaskComputeUnit(const MaskComputeUnit& other) : source_(other.source_), settings_(other.settings_) {}

_Rect<float> canvasRectFor(const ImageTransformSettings& settings) {
    const _Rect<int> crop = settings.crop.getCropRect();
    if (!(settings.crop == CropDescription()))
        return {0.0f, 0.0f, static_cast<float>(crop.width), static_cast<float>(crop.height)};
    return {0.0f, 0.0f, static_cast<float>(settings.canvasSize.width), static_cast<float>(settings.canvasSize.height)};
}

_Size<int> thumbnailSizeFor(const ImageTransformSettings& settings) {
    const _Rect<float> c = canvasRectFor(settings);
    const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
    // A quarter of the canvas width, at most 120: 1000 x 600 gives 120 x 72. Below a width of 4
    // the size is {0, 0} and no thumbnail is rendered.
    const int tw = std::min(w / 4, 120);
    if (tw == 0 || w == 0) return {0, 0};
    return {tw, static_cast<int>(std::round(static_cast<float>(tw) / static_cast<float>(w) * static_cast<float>(h)))};
}

_Rect<float> MaskComputeUnit::canvasRect() const { return canvasRectFor(settings_); }

_Size<int> MaskComputeUnit::thumbnailSize() const { return thumbnailSizeFor(settings_); }

_Size<int> MaskComputeUnit::previewSize() const {
    const _Rect<float> c = canvasRect();
    if (c.width <= 0.0f || c.height <= 0.0f) return {0, 0};
    // The larger side becomes 500, also for small canvases: 1000 x 600 gives 500 x 300, 250 x 100
    // gives 500 x 200.
    const float s = std::min(500.0f / c.width, 500.0f / c.height);
    return {static_cast<int>(std::round(c.width * s)), static_cast<int>(std::round(c.height * s))};
}

void MaskComputeUnit::renderTransformedInto(MaskImage& target, _Rect<float> area, _Rect<int> targetRect) const {
    if (!source_) return;
    const AffineTransform crop = settings_.crop.getAffineTransform();
    AffineTransform m = crop;
    if (settings_.transformKind == 1) {
        // The layer transform acts first, the crop second.
        m = settings_.affineTransform();
        m.append(crop);
    } else if (settings_.transformKind != 0) {
        // Another kind leaves target as it was; a fresh one from renderTransformed stays 0.
        return;
    }
    // The renderer takes the base class's pointer; the alias does not own.
    std::shared_ptr<_ImageData<float>> dst(std::shared_ptr<_ImageData<float>>{}, &target);
    source_->copyAffineTransformedTo(dst, area, m, targetRect);
}

std::shared_ptr<MaskImage> MaskComputeUnit::renderTransformed(_Size<int> size, _Rect<float> area) const {
    if (!source_ || size.width <= 0 || size.height <= 0) return nullptr;
    auto out = std::make_shared<MaskImage>(size, 0.0f);
    renderTransformedInto(*out, area, {});
    return out;
}

std::shared_ptr<MaskImage> MaskComputeUnit::getFullResult() {
    if (!fullResult_) {
        fullResult_ = renderTransformed(settings_.outputSize, settings_.regionRect);
        updateRect_ = fullResult_ ? fullResult_->rect() : _Rect<int>{};
    }
    return fullResult_;
}

std::shared_ptr<MaskImage> MaskComputeUnit::getThumbnail() {
    if (!thumbnail_) thumbnail_ = renderTransformed(thumbnailSize(), canvasRect());
    return thumbnail_;
}

std::shared_ptr<MaskImage> MaskComputeUnit::getPreview() {
    if (!preview_) {
        preview_ = renderTransformed(previewSize(), canvasRect());
        previewUpdateRect_ = preview_ ? preview_->rect() : _Rect<int>{};
    }
    return preview_;
}

void MaskComputeUnit::setTransformSettings(const ImageTransformSettings& settings) {
    if (!(settings == settings_)) {
        fullResult_.reset();
        thumbnail_.reset();
        updateRect_ = {};
    }
    // Only a change of where the source lies invalidates the preview; sizes
    // and regions do not enter it.
    if (settings.transformKind != settings_.transformKind || !(settings.affineTransform() == settings_.affineTransform()) ||
        !(settings.crop == settings_.crop)) {
        preview_.reset();
        previewUpdateRect_ = {};
    }
    // Assigned last, because both comparisons above need the old settings.
    settings_ = settings;
}

_Rect<int> MaskComputeUnit::mapSourceRectToTarget(_Rect<int> r, _Rect<float> area, _Size<int> size) const {
    _Rect<float> q{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                   static_cast<float>(r.height)};
    if (!(settings_.crop == CropDescription())) q = settings_.crop.roiForWorkingRoi(q);
    // Widened by one canvas unit on each side so that target pixels at the border are redrawn too.
    // Without a crop, {21, 11, 10, 6} becomes {20, 10, 12, 8}; an area of 100 x 100 at the origin
    // and a size of 50 x 50 then give {10, 5, 6, 4}.
    q = {q.x - 1.0f, q.y - 1.0f, q.width + 2.0f, q.height + 2.0f};
    const float left = std::max(q.x, area.x), top = std::max(q.y, area.y);
    const float width = std::min(q.x + q.width, area.x + area.width) - left;
    const float height = std::min(q.y + q.height, area.y + area.height) - top;
    if (!(width > 0.0f) || !(height > 0.0f) || area.width <= 0.0f || area.height <= 0.0f) return {};
    const float sx = static_cast<float>(size.width) / area.width, sy = static_cast<float>(size.height) / area.height;
    const int w = static_cast<int>(std::ceil(width * sx)), h = static_cast<int>(std::ceil(height * sy));
    if (w < 1 || h < 1) return {};
    const int x = static_cast<int>(std::floor((left - area.x) * sx)), y = static_cast<int>(std::floor((top - area.y) * sy));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, size.width), y1 = std::min(y + h, size.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Only the size of mask is looked at: redrawing reads source_, so the new values must already be
// in it when an update method is called.
bool MaskComputeUnit::acceptsUpdate(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r) const {
    return source_ && mask && mask->size() == source_->size() && r.x >= 0 && r.y >= 0 &&
           r.x + r.width <= source_->width() && r.y + r.height <= source_->height();
}

void MaskComputeUnit::updateFullResultInRect(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r) {
    if (!acceptsUpdate(mask, r)) return;
    const _Rect<int> f = mapSourceRectToTarget(r, settings_.regionRect, settings_.outputSize);
    if (!f.isEmptyRect()) {
        if (fullResult_) renderTransformedInto(*fullResult_, settings_.regionRect, f);
        updateRect_ = uniteUpdateRect(updateRect_, f);
    }
    // Dropped even when f is empty, as the thumbnail shows the whole canvas and not just
    // regionRect.
    thumbnail_.reset();
}

void MaskComputeUnit::updateSourceInRect(const std::shared_ptr<const MaskImage>& mask, _Rect<int> r) {
    if (!acceptsUpdate(mask, r)) return;
    const _Rect<int> p = mapSourceRectToTarget(r, canvasRect(), previewSize());
    if (p.isEmptyRect()) return;
    if (preview_) renderTransformedInto(*preview_, canvasRect(), p);
    // The rectangle grows even while no preview exists; the first getPreview then replaces it with
    // the whole picture.
    previewUpdateRect_ = uniteUpdateRect(previewUpdateRect_, p);
}

_Rect<int> MaskComputeUnit::takeUpdateRect() {
    const _Rect<int> r = updateRect_;
    updateRect_ = {};
    return r;
}

_Rect<int> MaskComputeUnit::takePreviewUpdateRect() {
    const _Rect<int> r = previewUpdateRect_;
    previewUpdateRect_ = {};
    return r;
}

// The update rectangles stay as they are; the next render of the full result or the preview sets
// its rectangle anew.
void MaskComputeUnit::resetCache() {
    thumbnail_.reset();
    preview_.reset();
    fullResult_.reset();
}

}  // namespace vusk
