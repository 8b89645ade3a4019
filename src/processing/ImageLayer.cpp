/*
 * Turns the source image of a layer into its working pictures: the compute unit renders the source
 * into the canvas, lensCorrected runs the linked layer's effect on a copy, and rawDeveloped
 * develops what comes out. The comparison picture skips the middle step. Full size and thumbnail
 * go through separate chains with their own caches and process masks. The lens step leaves its
 * mask in a member that the develop step reads, so the corrected picture has to be asked for
 * first. setTransform drops a chain's pictures once the unit no longer holds the render they were
 * made from.
 */
#include "processing/ImageLayer.h"

#include "frame/EffectIds.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/PartialCanvasEffect.h"

namespace vusk {

namespace {

// Each field is cut on its own: {10.7, -0.5, 99.9, 50.2} becomes {10, 0, 99, 50}, which moves the
// right edge from 110.6 to 109.
_Rect<int> effectRegion(const ImageTransformSettings& settings) {
    // Truncated toward zero, as the effects address whole pixels.
    const _Rect<float>& r = settings.regionRect;
    return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
}

// Copies the settings, so what the effect holds does not follow later changes to the layer's
// transform.
std::shared_ptr<const EffectAdditionalSettings> additionalSettingsFor(const ImageTransformSettings& settings) {
    return std::make_shared<const EffectAdditionalSettings>(std::make_shared<const ImageTransformSettings>(settings),
                                                            true);
}

// The linked layer's lens-correction effect when it has work to do.
std::shared_ptr<Effect> activeLensCorrection(const std::shared_ptr<AdjustmentLayer>& layer) {
    if (!layer) return nullptr;
    auto effect = layer->effectAtIndex(0);
    // The cast of a null pointer gives null, so a layer without a first effect makes partial false
    // and effect is not dereferenced below.
    const bool partial = dynamic_cast<const PartialCanvasEffect*>(effect.get()) != nullptr;
    return partial && effect->isNeedProcessing() ? effect : nullptr;
}

}  // namespace

ImageLayer::ImageLayer(std::shared_ptr<Image> image)
    : imageUnit_(std::make_shared<ImageComputeUnit>(std::move(image))) {}

ImageLayer::ImageLayer(const ImageLayer& other)
    : BaseLayer(other),
      imageUnit_(other.imageUnit_ ? std::make_shared<ImageComputeUnit>(*other.imageUnit_) : nullptr) {}

ImageLayer::ImageLayer(const ImageLayer& other, std::shared_ptr<Image> image)
    : BaseLayer(other), imageUnit_(std::make_shared<ImageComputeUnit>(std::move(image))) {}

// The new unit is built before any member is written, so an exception while copying it leaves this
// layer as it was.
ImageLayer& ImageLayer::operator=(const ImageLayer& other) {
    if (this == &other) return *this;
    // A unit of its own, as in the copy: a shared one would take each layer's
    // transform and drop the other's caches, from whichever thread runs it.
    auto unit = other.imageUnit_ ? std::make_shared<ImageComputeUnit>(*other.imageUnit_) : nullptr;
    BaseLayer::operator=(other);
    imageUnit_ = std::move(unit);
    lensCorrectionLayer_ = other.lensCorrectionLayer_;
    processWorkingMask_ = other.processWorkingMask_;
    processMaskThumbnail_ = other.processMaskThumbnail_;
    workingImageWithRawDevelop_ = other.workingImageWithRawDevelop_;
    workingThumbnailWithRawDevelop_ = other.workingThumbnailWithRawDevelop_;
    workingImageWithLensCorrection_ = other.workingImageWithLensCorrection_;
    workingThumbnailWithLensCorrection_ = other.workingThumbnailWithLensCorrection_;
    workingImageForCompare_ = other.workingImageForCompare_;
    return *this;
}

ImageLayer::~ImageLayer() = default;

std::shared_ptr<BaseLayer> ImageLayer::copy() const { return std::make_shared<ImageLayer>(*this); }

void ImageLayer::clearCache() {
    if (imageUnit_) imageUnit_->clearCache();
}

std::shared_ptr<Image> ImageLayer::getSourceImage() const { return imageUnit_ ? imageUnit_->getImage() : nullptr; }

std::shared_ptr<const ImageDataRGBf> ImageLayer::getSourceThumbnail() {
    return imageUnit_ ? imageUnit_->getThumbnail() : nullptr;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingImage() {
    return imageUnit_ ? imageUnit_->getFullResult() : nullptr;
}

// The layer's own regionRect may cover just a part of the canvas, while the thumbnail shows all of
// it, so the effects need both fields replaced. Without a unit the settings are returned
// unchanged.
ImageTransformSettings ImageLayer::thumbnailSettings() const {
    ImageTransformSettings s = transformSettings_;
    if (imageUnit_) {
        s.regionRect = imageUnit_->canvasRect();
        s.outputSize = imageUnit_->thumbnailSize();
    }
    return s;
}

// Three outcomes: the input pointer itself when there is nothing to correct, a new picture when
// the effect ran, null when it was stopped. The caller must tell null from a result, since null is
// not to be cached.
std::shared_ptr<const ImageDataRGBf> ImageLayer::lensCorrected(std::shared_ptr<const ImageDataRGBf> input,
                                                               const ImageTransformSettings& settings,
                                                               std::shared_ptr<MaskImage>& processMask) {
    // Cleared before the early returns, so that a mask from an earlier run never accompanies an
    // uncorrected picture.
    processMask.reset();
    const std::shared_ptr<Effect> effect = activeLensCorrection(getLensCorrectionLayer());
    if (!effect || !input) return input;
    effect->setAdditionalSettings(additionalSettingsFor(settings));
    // The effect writes into a copy because the input is the unit's held render, which the
    // comparison picture also starts from.
    std::shared_ptr<ImageDataRGBf> output = input->copy({});
    EffectCallContext ctx(input, output, getSourceThumbnail(), effectRegion(settings), getSourceImage(), nullptr);
    // A run cut short by a stop request leaves a partial image: keep none of it.
    if (!effect->processImageWrapper(ctx)) return nullptr;
    // The reference cast cannot throw: activeLensCorrection returns an effect only after it has
    // passed the same type test.
    processMask = dynamic_cast<const PartialCanvasEffect&>(*effect).getWorkingMask();
    return output;
}

// Returns the input pointer itself when the source is not raw, has no metadata, or the input is
// still at the THUMBNAIL load state. The caller's cache then shares one picture with the step
// before.
std::shared_ptr<const ImageDataRGBf> ImageLayer::rawDeveloped(std::shared_ptr<const ImageDataRGBf> input,
                                                              const ImageTransformSettings& settings,
                                                              std::shared_ptr<const MaskImage> blendMask,
                                                              bool thumbnail) {
    const std::shared_ptr<Image> image = getSourceImage();
    if (!input || !image || !image->metadata() || !image->metadata()->cameraRecord.isRaw ||
        input->getLoadState() == THUMBNAIL)
        return input;
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    const std::shared_ptr<Effect> effect =
        EffectFactory::instance().makeEffectWithID(effect_id::VUSKRawDevelopEffect, context);
    if (!effect) return input;
    effect->setParametersContext(context);
    effect->setAdditionalSettings(additionalSettingsFor(settings));
    // Developed in a copy, so that a failed run leaves the undeveloped pixels.
    std::shared_ptr<ImageDataRGBf> output = input->copy({});
    // In a thumbnail run the input is itself the small picture, so no separate thumbnail is handed
    // to the effect.
    EffectCallContext ctx(input, output, thumbnail ? nullptr : getSourceThumbnail(), effectRegion(settings), image,
                          nullptr);
    if (!effect->processImageWrapper(ctx)) return input;
    // Where the mask is 0 the canvas has no developed source: keep the input there.
    if (blendMask) blendLayerImages(output, input, output, 1.0f, NORMAL, blendMask, {});
    return output;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingImageWithLensCorrection() {
    if (!workingImageWithLensCorrection_) {
        const auto input = getWorkingImage();
        workingImageWithLensCorrection_ = lensCorrected(input, transformSettings_, processWorkingMask_);
        // After a stopped run the uncorrected render is returned but not stored, so the next call
        // tries the correction again.
        if (!workingImageWithLensCorrection_) return input;
    }
    return workingImageWithLensCorrection_;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingThumbnailWithLensCorrection() {
    if (!workingThumbnailWithLensCorrection_) {
        const auto input = getSourceThumbnail();
        // The mask goes to the thumbnail's own member, as it matches the thumbnail's size and not
        // the full render's.
        workingThumbnailWithLensCorrection_ = lensCorrected(input, thumbnailSettings(), processMaskThumbnail_);
        if (!workingThumbnailWithLensCorrection_) return input;
    }
    return workingThumbnailWithLensCorrection_;
}

bool ImageLayer::releaseWorkingImageWithLensCorrection(const std::shared_ptr<const ImageDataRGBf>& image) {
    if (!image || image != workingImageWithLensCorrection_) return false;
    // A picture that is not raw is developed as itself: that cache is the same one.
    if (workingImageWithRawDevelop_ == image) workingImageWithRawDevelop_.reset();
    workingImageWithLensCorrection_.reset();
    return true;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingImageWithRawDevelop() {
    if (!workingImageWithRawDevelop_) {
        // Must come before processWorkingMask() is read: making the corrected picture sets or
        // clears processWorkingMask_, which then takes precedence over the coverage mask.
        auto input = getWorkingImageWithLensCorrection();
        workingImageWithRawDevelop_ = rawDeveloped(input, transformSettings_, processWorkingMask(), false);
    }
    return workingImageWithRawDevelop_;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingThumbnailWithRawDevelop() {
    if (!workingThumbnailWithRawDevelop_) {
        auto input = getWorkingThumbnailWithLensCorrection();
        workingThumbnailWithRawDevelop_ = rawDeveloped(input, thumbnailSettings(), processMaskThumbnail(), true);
    }
    return workingThumbnailWithRawDevelop_;
}

std::shared_ptr<const ImageDataRGBf> ImageLayer::getWorkingImageForCompare() {
    if (!workingImageForCompare_) {
        // The coverage mask is read from the unit directly, because processWorkingMask() could
        // return the lens effect's mask, which belongs to the corrected picture.
        std::shared_ptr<const MaskImage> coverage = imageUnit_ ? imageUnit_->getCoverageMask() : nullptr;
        workingImageForCompare_ = rawDeveloped(getWorkingImage(), transformSettings_, coverage, false);
    }
    return workingImageForCompare_;
}

// The process masks go together with the pictures, since the lens step produces both in one run.
// The unit keeps its own renders.
void ImageLayer::resetCachedImages() {
    workingImageWithLensCorrection_.reset();
    workingThumbnailWithLensCorrection_.reset();
    processWorkingMask_.reset();
    processMaskThumbnail_.reset();
    workingImageWithRawDevelop_.reset();
    workingThumbnailWithRawDevelop_.reset();
    workingImageForCompare_.reset();
}

void ImageLayer::setImage(std::shared_ptr<Image> image, bool removeMask) {
    // A callback given to setUpdateCallback went to the old unit, so it has to be set again for
    // the new one.
    imageUnit_ = std::make_shared<ImageComputeUnit>(std::move(image));
    resetCachedImages();
    if (removeMask) BaseLayer::removeMask();
    needProcessing_ = true;
}

// The link is weak: once the adjustment layer is destroyed, lock() gives null and the chain runs
// uncorrected.
void ImageLayer::setLensCorrectionLayer(std::shared_ptr<AdjustmentLayer> layer) { lensCorrectionLayer_ = layer; }

std::shared_ptr<AdjustmentLayer> ImageLayer::getLensCorrectionLayer() const { return lensCorrectionLayer_.lock(); }

void ImageLayer::setTransform(const ImageTransformSettings& settings) {
    BaseLayer::setTransform(settings);
    if (!imageUnit_) return;
    imageUnit_->setTransformSettings(settings);
    // The unit decides whether the new settings make its render stale. While it still holds the
    // full result, the pictures derived from it remain valid and are kept.
    if (!imageUnit_->hasFullResult()) {
        workingImageWithRawDevelop_.reset();
        workingImageWithLensCorrection_.reset();
        workingImageForCompare_.reset();
        // A new render means a new correction run, and with it a new mask, so the layer has to be
        // processed and blended again.
        if (activeLensCorrection(getLensCorrectionLayer())) {
            needReblend_ = true;
            needProcessing_ = true;
        }
    }
    if (!imageUnit_->hasThumbnail()) {
        workingThumbnailWithRawDevelop_.reset();
        workingThumbnailWithLensCorrection_.reset();
    }
}

// A mask means that the layer does not fill the canvas, so it has to be blended even where the
// base class sees no need.
bool ImageLayer::isNeedBlend() const { return BaseLayer::isNeedBlend() || processWorkingMask() != nullptr; }

std::shared_ptr<const MaskImage> ImageLayer::processWorkingMask() const {
    if (processWorkingMask_) return processWorkingMask_;
    return imageUnit_ ? imageUnit_->getCoverageMask() : nullptr;
}

std::shared_ptr<const MaskImage> ImageLayer::processMaskThumbnail() const {
    if (processMaskThumbnail_) return processMaskThumbnail_;
    return imageUnit_ ? imageUnit_->getCoverageMaskThumbnail() : nullptr;
}

void ImageLayer::setUpdateCallback(Listener listener) {
    if (imageUnit_) imageUnit_->setUpdateCallback(std::move(listener));
}

// A layer without a unit has nothing to load and reports LOAD_ERROR.
ImageLoadState ImageLayer::getLoadState() const { return imageUnit_ ? imageUnit_->status() : LOAD_ERROR; }

DistortionCorrectionType ImageLayer::distortionCorrectionType() const {
    return imageUnit_ ? imageUnit_->distortionCorrectionType() : DistortionCorrectionType{};
}

bool ImageLayer::hasSky() const { return imageUnit_ && imageUnit_->hasSky(); }

}  // namespace vusk
