/*
 * Places a source image in a working canvas and renders it at output and thumbnail size. Both
 * products come from renderTransformed, are made on first request and are kept until the settings
 * change or the cache is cleared. With transformKind 0 the pixels come from transformed(), a
 * raster scaled and cropped to the canvas; with kind 1 they come straight from the image, and the
 * layer's matrix does the placing. setTransformSettings has to run before the getters, since the
 * default settings describe no particular canvas. It also decides whether a coverage mask exists.
 */
#include "processing/ImageComputeUnit.h"

#include <cmath>

#include "core/Guard.h"

namespace vusk {

ImageComputeUnit::ImageComputeUnit(std::shared_ptr<Image> image) : image_(std::move(image)) {}

// Neither the rendered products nor the coverage mask come along: the copy renders its own, and
// its mask getters return null until its setTransformSettings has run.
ImageComputeUnit::ImageComputeUnit(const ImageComputeUnit& other) : image_(other.image_), settings_(other.settings_) {}

_Rect<float> ImageComputeUnit::canvasRect() const { return canvasRectFor(settings_); }

_Size<int> ImageComputeUnit::thumbnailSize() const { return thumbnailSizeFor(settings_); }

// Scales the image to fill the canvas and cuts off what sticks out. A failure returns null and
// stores nothing, so the next call tries again.
std::shared_ptr<const ImageDataRGBf> ImageComputeUnit::transformed() {
    if (transformed_ || !image_) return transformed_;
    const _Size<int> canvas = settings_.canvasSize;
    const _Size<int> source = image_->size();
    if (canvas.width <= 0 || canvas.height <= 0 || source.width <= 0 || source.height <= 0) {
        VUSK_GUARD("Can't create transformed image with these canvas and/or image sizes!");
        return nullptr;
    }
    if (source == canvas) {
        transformed_ = image_->imageData({}, {}, false);
        return transformed_;
    }
    // The larger ratio fills the canvas both ways. A 400 x 200 source on a 100 x 100 canvas has
    // ratios 0.25 and 0.5; 0.5 gives 200 x 100, and the cut below starts at x = 50, y = 0.
    const float s = std::max(static_cast<float>(canvas.width) / static_cast<float>(source.width),
                             static_cast<float>(canvas.height) / static_cast<float>(source.height));
    const _Size<int> scaled{static_cast<int>(static_cast<float>(source.width) * s),
                            static_cast<int>(static_cast<float>(source.height) * s)};
    const auto resized = image_->resize(scaled, {}, true);
    if (!resized) return nullptr;
    transformed_ = resized->copy({static_cast<int>(static_cast<float>(scaled.width - canvas.width) * 0.5f),
                                  static_cast<int>(static_cast<float>(scaled.height - canvas.height) * 0.5f),
                                  canvas.width, canvas.height});
    return transformed_;
}

std::shared_ptr<ImageDataRGBf> ImageComputeUnit::renderTransformed(_Size<int> size, _Rect<float> area) {
    if (!image_ || size.width <= 0 || size.height <= 0) return nullptr;
    const AffineTransform crop = settings_.crop.getAffineTransform();
    std::shared_ptr<const ImageDataRGBf> source;
    AffineTransform m = crop;
    // A kind other than 0 or 1 leaves source null, so nothing is rendered and the caller gets
    // null.
    if (settings_.transformKind == 0) {
        source = transformed();
    } else if (settings_.transformKind == 1) {
        // The layer transform acts on the source first, the crop second.
        source = image_->imageData({}, {}, false);
        m = settings_.affineTransform();
        m.append(crop);
    }
    if (!source) return nullptr;
    auto out = std::make_shared<ImageDataRGBf>(size, source->colorProfileType());
    out->setLoadState(source->getLoadState());
    source->copyAffineTransformedTo(out, area, m, {});
    return out;
}

std::shared_ptr<ImageDataRGBf> ImageComputeUnit::getFullResult() {
    if (!fullResult_) fullResult_ = renderTransformed(settings_.outputSize, settings_.regionRect);
    return fullResult_;
}

std::shared_ptr<ImageDataRGBf> ImageComputeUnit::getThumbnail() {
    if (!thumbnail_) thumbnail_ = renderTransformed(thumbnailSize(), canvasRect());
    return thumbnail_;
}

void ImageComputeUnit::setTransformSettings(const ImageTransformSettings& settings) {
    // Equal settings keep the products, but the coverage test below runs on every call.
    if (!(settings == settings_)) {
        transformed_.reset();
        fullResult_.reset();
        thumbnail_.reset();
    }
    settings_ = settings;
    bool uncovered = false;
    if (settings.transformKind != 0 && image_) {
        const float w = static_cast<float>(settings.canvasSize.width), h = static_cast<float>(settings.canvasSize.height);
        const _Rect<int> r = image_->rect();
        for (const _Point<float> corner : {_Point<float>{0, 0}, {0, h}, {w, h}, {w, 0}}) {
            // The canvas corners are taken back into image coordinates. Under an affine map the
            // canvas stays convex, so four corners inside the image rectangle mean the whole
            // canvas is inside.
            const _Point<float> p = settings.inverseTransformPoint(corner);
            // Edges count as covered. The test is negated so that a NaN coordinate, for which each
            // comparison is false, counts as uncovered.
            if (!(p.x >= static_cast<float>(r.x) && p.x <= static_cast<float>(r.x + r.width) &&
                  p.y >= static_cast<float>(r.y) && p.y <= static_cast<float>(r.y + r.height)))
                uncovered = true;
        }
    }
    if (uncovered) {
        // The mask unit is made once at the image's size and reused while a corner stays
        // uncovered; new settings are passed to it each time.
        if (!coverage_) coverage_ = std::make_shared<MaskComputeUnit>(image_->size());
        coverage_->setTransformSettings(settings);
    } else {
        coverage_.reset();
    }
}

std::shared_ptr<MaskImage> ImageComputeUnit::getCoverageMask() const {
    return coverage_ ? coverage_->getFullResult() : nullptr;
}

std::shared_ptr<MaskImage> ImageComputeUnit::getCoverageMaskThumbnail() const {
    return coverage_ ? coverage_->getThumbnail() : nullptr;
}

// Settings and coverage mask stay, so the next getter renders the same products afresh.
void ImageComputeUnit::clearCache() {
    transformed_.reset();
    fullResult_.reset();
    thumbnail_.reset();
}

void ImageComputeUnit::setUpdateCallback(Listener listener) const {
    if (image_) image_->setUpdateCallback(std::move(listener));
}

ImageLoadState ImageComputeUnit::status() const { return image_ ? image_->status() : LOAD_ERROR; }

DistortionCorrectionType ImageComputeUnit::distortionCorrectionType() const {
    return image_ ? image_->distortionCorrectionType() : DistortionCorrectionType{};
}

bool ImageComputeUnit::hasSky() const { return image_ && image_->hasSky(); }

}  // namespace vusk
