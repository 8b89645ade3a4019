// The steps of a compute unit's run: pushing a state for a later blend,
// running an adjustment layer's effects, developing and loading an image
// layer, and the cache entries the steps leave.
#include "processing/ImageProcessorComputeUnit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "color/ImageDataResample.h"
#include "core/Guard.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/DeferredBlends.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCasts.h"
#include "processing/LayerCompositing.h"
#include "processing/LayerStack.h"

namespace vusk {

namespace {

bool isEmptyImage(const std::shared_ptr<const ImageDataRGBf>& image) {
    return image && (image->width() < 1 || image->height() < 1);
}

// The raw develop effect comes with the raw development; until it is
// registered a raw image layer is loaded as it is.
std::shared_ptr<Effect> makeRawDevelopEffect(const std::shared_ptr<Image>& image) {
    const auto ids = EffectFactory::instance().supportedEffects();
    if (!std::binary_search(ids.begin(), ids.end(), std::string(effect_id::VUSKRawDevelopEffect))) return nullptr;
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    return EffectFactory::instance().makeEffectWithID(effect_id::VUSKRawDevelopEffect, context);
}

}  // namespace

void ImageProcessorComputeUnit::pushState(const Operation& o, const CachedOperation* c) {
    if (c && restoredImage_ && restoredThumbnail_) {
        stack_.push_back({restoredImage_, restoredThumbnail_, o.layer, std::nullopt});
        return;
    }
    // An export that gives up its working images pushes the fill colour the
    // run starts from as it is: a full-size picture of it is made only if
    // the blend needs one.
    if (settings_.exportMode && settings_.consumeSource && !partialRun_)
        if (const auto fill = working_.uniformRefill()) {
            stack_.push_back({nullptr, workingThumbnail_.share(), o.layer, fill});
            return;
        }
    // The pushed state stays read-only in the pair: the steps until its blend
    // write other buffers.
    stack_.push_back({working_.share(), workingThumbnail_.share(), o.layer, std::nullopt});
}

bool ImageProcessorComputeUnit::blendOverFillInPlace(const Operation& o, const PushedState& pushed,
                                                     bool effectAmountMode) {
    // Only a blend after which no step writes: nothing then reads the
    // unblended picture (the developed input of later effects).
    if (!pushed.fill || effectAmountMode || !settings_.exportMode || !settings_.consumeSource || partialRun_ ||
        !nothingRunsAfter(o))
        return false;
    const auto image = asImageLayer(o.layer);
    const auto& front = working_.front();
    if (!image || !front || !(front->size() == pushed.fill->size) ||
        front->colorProfileType() != pushed.fill->profile || o.layer->blendMode() != NORMAL)
        return false;
    // The layer's cached corrected picture becomes the result: the layer
    // makes it again when a later run asks for it.
    if (!image->releaseWorkingImageWithLensCorrection(front)) return false;
    const std::shared_ptr<ImageDataRGBf> top = working_.takeOverFront();
    return blendLayerOverColourInPlace(*top, pushed.fill->colour, *o.layer);
}

void ImageProcessorComputeUnit::applyBlend(const Operation& o, const CachedOperation* c, const _Rect<int>& rect,
                                           bool effectAmountMode) {
    if (stack_.empty()) {
        VUSK_GUARD("Nothing was pushed for this blend!");
        return;
    }
    PushedState pushed = stack_.back();
    stack_.pop_back();
    if (c) {
        restoreFromCache(*c);
        return;
    }
    if (blendOverFillInPlace(o, pushed, effectAmountMode)) {
        workingThumbnail_.ensureBack(partialRun_);
    } else {
        if (pushed.fill)
            pushed.image =
                std::make_shared<const ImageDataRGBf>(pushed.fill->size, pushed.fill->colour, pushed.fill->profile);
        ensureBackBuffers();
        blendLayer(working_.front(), pushed.image, working_.back, o.layer, rect, effectAmountMode);
        working_.swap();
    }
    blendLayerThumbnail(workingThumbnail_.front(), pushed.thumbnail, workingThumbnail_.back, o.layer, effectAmountMode);
    workingThumbnail_.swap();
    if (effectAmountMode)
        o.layer->setNeedProcessAmount(false);
    else
        o.layer->setNeedReblend(false);
    if (cacheEnabled_ && !isLastOperation(o)) appendCacheEntry(o, true, rect);
}

void ImageProcessorComputeUnit::applyCompute(const Operation& o, const CachedOperation* c) {
    const auto image = asImageLayer(o.layer);
    if (c) {
        restoreFromCache(*c);
    } else {
        bool changed = false;
        if (image) {
            loadImageLayer(o.layer);
            sourceImage_ = image->getSourceImage();
            additionalSettings_ = additionalSettingsFor(image->transformSettings(), true);
            ensureBackBuffersOutsideExport();
            changed = true;
        } else if (const auto adjustment = asAdjustmentLayer(o.layer)) {
            if (adjustment->level() == 0)
                additionalSettings_ = std::make_shared<EffectAdditionalSettings>(
                    additionalSettings_ ? additionalSettings_->transformSettings : nullptr, false);
            for (const auto& effect : effectsOf(*adjustment))
                if (runEffect(effect, o.layer)) changed = true;
        }
        o.layer->setNeedProcessing(false);
        if (cacheEnabled_) appendCacheEntry(o, changed, {});
    }
    if (image) {
        // What the effects above receive as the developed input is the image
        // layer's loaded image; when restoring, that is the restored state,
        // since the working image still holds the fill colour.
        if (c && restoredImage_)
            baseImage_ = restoredImage_;
        else if (working_.front())
            baseImage_ = working_.share();
        if (c && restoredThumbnail_)
            baseThumbnail_ = restoredThumbnail_;
        else if (workingThumbnail_.front())
            baseThumbnail_ = workingThumbnail_.share();
        if (effectContext_) effectContext_->inImageDeveloped = baseImage_;
    }
}

void ImageProcessorComputeUnit::applyDevelop(const Operation& o, const CachedOperation* c) {
    if (c) {
        restoreFromCache(*c);
        return;
    }
    const auto layer = asImageLayer(o.layer);
    if (!layer) {
        VUSK_GUARD("Only an image layer can be developed!");
        return;
    }
    const auto source = layer->getSourceImage();
    std::shared_ptr<Effect> develop = isRawImage(source) ? makeRawDevelopEffect(source) : nullptr;
    if (isRawImage(source) && !develop)
        LogWarning("%s", "Raw development is not available: the raw image layer is loaded undeveloped");
    if (develop) {
        if (const auto lensCorrected = layer->getWorkingImageWithLensCorrection()) working_.setShared(lensCorrected);
        const std::shared_ptr<ImageDataRGBf> image = working_.writableFront();
        develop->setAdditionalSettings(additionalSettingsFor(layer->transformSettings(), true));
        develop->setContext(effectContext_);
        std::shared_ptr<const ImageDataRGBf> thumbnail = layer->getWorkingThumbnailWithLensCorrection();
        // The develop step writes its input in place: a tiny picture's empty
        // thumbnail becomes none rather than the picture.
        if (isEmptyImage(thumbnail)) thumbnail.reset();
        EffectCallContext ctx(image, image, thumbnail, truncatedRect(layer->transformSettings().regionRect), source,
                              nullptr);
        // Called directly: the develop step reads no settings file, takes no
        // lock, and its result is not looked at.
        develop->processImage(ctx);
        workingThumbnail_.setOwned(thumbnailOf(*image, {}));
        baseImage_ = working_.share();
        baseThumbnail_ = workingThumbnail_.share();
    } else {
        loadImageLayer(o.layer);
    }
    sourceImage_ = source;
    additionalSettings_ = additionalSettingsFor(layer->transformSettings(), true);
    o.layer->setNeedProcessing(false);
    ensureBackBuffersOutsideExport();
    if (cacheEnabled_) appendCacheEntry(o, true, {});
}

void ImageProcessorComputeUnit::loadImageLayer(const std::shared_ptr<BaseLayer>& layer) {
    const auto image = asImageLayer(layer);
    if (!image) return;
    // The layer's images never change once made: the working images start
    // as them and are copied only if a step writes into them in place.
    if (const auto full = image->getWorkingImageWithLensCorrection()) working_.setShared(full);
    if (const auto thumb = image->getWorkingThumbnailWithLensCorrection()) workingThumbnail_.setShared(thumb);
    const auto source = image->getSourceImage();
    const auto metadata = source ? source->metadata() : nullptr;
    const bool developed = metadata && metadata->cameraRecord.isDeveloped;
    const auto& front = working_.front();
    if ((developed || (front && front->getLoadState() == THUMBNAIL)) && front && workingThumbnail_.front()) {
        baseImage_ = working_.share();
        baseThumbnail_ = workingThumbnail_.share();
    }
}

bool ImageProcessorComputeUnit::runEffect(const std::shared_ptr<Effect>& effect,
                                          const std::shared_ptr<BaseLayer>& layer) {
    bool ran = false;
    if (runsInThisPass(*effect) && working_.front() && workingThumbnail_.front()) {
        // The last effect of an export whose host gives up the source
        // writes into the picture it reads: no second full-size buffer.
        const bool inPlace = settings_.exportMode && settings_.consumeSource && effect == lastEffectOfRun_ &&
                             effect->writesInPlace() && !partialRun_;
        if (inPlace)
            workingThumbnail_.ensureBack(partialRun_);
        else
            ensureBackBuffers();
        const bool* stop = settings_.stopProcessing.get();
        const bool developsRaw = effect->id() == effect_id::VUSKRawDevelopCommonEffectID;
        // Tiny and thin pictures have an empty thumbnail: no effect is handed
        // one. The picture itself then stands in for it where an effect
        // analyses the thumbnail, and there is no thumbnail pass.
        const bool hasThumbnail = !isEmptyImage(workingThumbnail_.front());
        // An export reads only the full-size result, and the thumbnail only
        // as the analysis input of the effects that follow (levels, colour
        // statistics): after the last effect nothing reads it.
        const bool thumbnailRead = !settings_.exportMode || effect != lastEffectOfRun_;

        effectContext_->inImageDeveloped = baseImage_;
        effect->setContext(effectContext_);
        effect->setAdditionalSettings(additionalSettings_);
        const std::shared_ptr<ImageDataRGBf> output = inPlace ? working_.takeOverFront() : working_.back;
        EffectCallContext full(working_.front(), output, hasThumbnail ? workingThumbnail_.front() : working_.front(),
                               truncatedRect(settings_.processingROI), sourceImage_, stop);
        runEffectPass(*effect, full, inPlace ? nullptr : &working_);
        if (developsRaw) baseImage_ = working_.share();

        if (hasThumbnail && thumbnailRead) {
            // The thumbnail shows the whole (cropped) canvas at low resolution.
            const ImageTransformSettings t = layer->transformSettings();
            const bool cropped = !isFloatEqual(t.crop.getRotation(), 0.0f) || !t.crop.getCropRect().isEmptyRect();
            const _Size<int> shown = cropped ? t.crop.getCropRect().size() : t.canvasSize;
            effectContext_->inImageDeveloped = baseThumbnail_;
            effect->setContext(effectContext_);
            EffectCallContext thumb(workingThumbnail_.front(), workingThumbnail_.back, nullptr,
                                    {0, 0, shown.width, shown.height}, sourceImage_, stop);
            runEffectPass(*effect, thumb, &workingThumbnail_);
            if (developsRaw) baseThumbnail_ = workingThumbnail_.share();
        } else if (hasThumbnail) {
            thumbnailCurrent_ = false;
        }
        ran = true;
    }
    // An effect interrupted by a stop runs again in the next run.
    effect->setNeedRecompute(settings_.isStopRequested());
    return ran;
}

bool ImageProcessorComputeUnit::runsInThisPass(const Effect& effect) {
    return effect.isNeedProcessing() && effect.id() != effect_id::VUSKLensCorrectionEffect;
}

void ImageProcessorComputeUnit::runEffectPass(Effect& effect, EffectCallContext& ctx, ImageBufferPair* pair) {
    if (effect.processImageWrapper(ctx)) {
        // A pass in place (no pair) leaves its result where it read.
        if (pair) pair->swap();
        return;
    }
    // The run goes on from the input: what the failed pass left in back is
    // not used (a failed pass in place fails the run, as it is the last).
    if (failedEffect_.empty()) {
        failedEffect_ = effect.id();
        failureReason_ = effect.failureReason();
    }
}

void ImageProcessorComputeUnit::appendCacheEntry(const Operation& o, bool copy, _Rect<int> rect) {
    CachedOperation entry;
    if ((copy || cache_.empty()) && working_.front() && workingThumbnail_.front()) {
        entry.image = working_.front()->copy({});
        entry.thumbnail = workingThumbnail_.front()->copy({});
    }
    entry.sourceImage = sourceImage_;
    entry.additionalSettings = additionalSettings_;
    entry.layer = o.layer;
    entry.type = o.type;
    entry.baseImage = baseImage_;
    entry.baseThumbnail = baseThumbnail_;
    entry.rect = rect;
    cache_.push_back(std::move(entry));
}

void ImageProcessorComputeUnit::restoreFromCache(const CachedOperation& c) {
    if (c.image) restoredImage_ = c.image;
    if (c.thumbnail) restoredThumbnail_ = c.thumbnail;
    sourceImage_ = c.sourceImage;
    additionalSettings_ = c.additionalSettings;
    baseImage_ = c.baseImage;
    baseThumbnail_ = c.baseThumbnail;
}

void ImageProcessorComputeUnit::ensureBackBuffers() {
    for (ImageBufferPair* pair : {&working_, &workingThumbnail_}) pair->ensureBack(partialRun_);
}

void ImageProcessorComputeUnit::ensureBackBuffersOutsideExport() {
    // Every step that writes a back buffer makes it first. An export makes
    // them only then: a last effect that works in place needs no full-size
    // back buffer, and the pool block one would hold serves that effect's
    // own planes instead of fresh pages.
    if (!settings_.exportMode) ensureBackBuffers();
}

bool ImageProcessorComputeUnit::nothingRunsAfter(const Operation& o) const {
    auto it = std::find_if(operations_.begin(), operations_.end(), [&](const Operation& x) { return &x == &o; });
    if (it == operations_.end()) return false;
    for (++it; it != operations_.end(); ++it) {
        const auto adjustment = asAdjustmentLayer(it->layer);
        if (it->type != OPERATION_COMPUTE || !adjustment) return false;
        for (const auto& effect : effectsOf(*adjustment))
            if (runsInThisPass(*effect)) return false;
    }
    return true;
}

bool ImageProcessorComputeUnit::isLastOperation(const Operation& o) const {
    return !operations_.empty() && &operations_.back() == &o;
}

}  // namespace vusk
