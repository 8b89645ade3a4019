#include "processing/ImageProcessorComputeUnit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "color/ImageDataResample.h"
#include "core/Guard.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/DeferredBlends.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCasts.h"
#include "processing/LayerCompositing.h"

namespace vusk {

const PixelRGB<float> ImageProcessorComputeUnit::kFillColor{0.2f, 0.2f, 0.2f};

namespace {

bool isRawImage(const std::shared_ptr<Image>& image) {
    const auto metadata = image ? image->metadata() : nullptr;
    return metadata && metadata->cameraRecord.isRaw;
}

std::shared_ptr<EffectAdditionalSettings> additionalSettingsFor(const ImageTransformSettings& transform,
                                                                bool applyTransform) {
    return std::make_shared<EffectAdditionalSettings>(std::make_shared<const ImageTransformSettings>(transform),
                                                      applyTransform);
}

bool rectInside(const _Rect<int>& inner, const _Rect<int>& outer) {
    return outer.x <= inner.x && inner.x + inner.width <= outer.x + outer.width && outer.y <= inner.y &&
           inner.y + inner.height <= outer.y + outer.height;
}

_Rect<int> intersect(const _Rect<int>& a, const _Rect<int>& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool isPush(OperationType type) { return type == OPERATION_PUSH_BLEND || type == OPERATION_PUSH_BLEND_EFFECT_AMOUNT; }

bool isEmptyImage(const std::shared_ptr<const ImageDataRGBf>& image) {
    return image && (image->width() < 1 || image->height() < 1);
}

std::vector<std::shared_ptr<Effect>> effectsOf(const AdjustmentLayer& layer) {
    std::vector<std::shared_ptr<Effect>> effects;
    for (std::size_t i = 0; i < layer.effectsCount(); ++i) effects.push_back(layer.effectAtIndex(i));
    return effects;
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

// The settings of every effect that the operations from first on run,
// composed once from the settings tree and the per-effect files when the run
// starts, and handed back to the effects' own reading when it ends (also when
// an effect throws).
class ImageProcessorComputeUnit::RunSettings {
public:
    RunSettings(const OperationList& operations, OperationList::const_iterator first) {
        for (auto it = first; it != operations.end(); ++it) {
            if (it->type != OPERATION_COMPUTE) continue;
            const auto adjustment = asAdjustmentLayer(it->layer);
            if (!adjustment) continue;
            for (const auto& effect : effectsOf(*adjustment)) {
                if (!runsInThisPass(*effect)) continue;
                effect->useRunSettings(composeEffectSettings(vusk::settings(), effect->id(), std::string()));
                effects_.push_back(effect);
            }
        }
    }
    ~RunSettings() {
        for (const auto& effect : effects_) effect->endRunSettings();
    }
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    // The effect that runs last, or empty when none runs or it also runs
    // earlier (its earlier runs must still feed the thumbnail).
    std::shared_ptr<Effect> lastEffect() const {
        if (effects_.empty() || std::count(effects_.begin(), effects_.end(), effects_.back()) > 1) return nullptr;
        return effects_.back();
    }

private:
    std::vector<std::shared_ptr<Effect>> effects_;
};

const std::shared_ptr<const ImageDataRGBf>& ImageBufferPair::front() {
    applyRefill();
    return front_;
}

std::shared_ptr<ImageDataRGBf> ImageBufferPair::writableFront() {
    applyRefill();
    if (!owned_ && front_) {
        owned_ = front_->copy({});
        front_ = owned_;
    }
    return owned_;
}

void ImageBufferPair::setShared(std::shared_ptr<const ImageDataRGBf> image) {
    refill_.reset();
    owned_.reset();
    front_ = std::move(image);
}

void ImageBufferPair::setOwned(std::shared_ptr<ImageDataRGBf> image) {
    refill_.reset();
    owned_ = std::move(image);
    front_ = owned_;
}

std::shared_ptr<const ImageDataRGBf> ImageBufferPair::share() {
    applyRefill();
    owned_.reset();
    return front_;
}

void ImageBufferPair::refill(_Size<int> size, ImageDataColorProfileType profile, PixelRGB<float> colour,
                             _Rect<int> rect) {
    refill_ = Refill{size, profile, colour, rect};
}

void ImageBufferPair::applyRefill() {
    if (!refill_) return;
    const Refill r = *refill_;
    refill_.reset();
    const bool whole = r.rect.isEmptyRect() || r.rect == _Rect<int>{0, 0, r.size.width, r.size.height};
    if (!front_ || !(front_->size() == r.size) || (whole && !owned_)) {
        // Nothing of the old state shows: a new buffer, never a copy of a shared one.
        setOwned(std::make_shared<ImageDataRGBf>(r.size, r.colour, r.profile));
        return;
    }
    writableFront()->fillRect(r.colour, r.rect);
}

void ImageBufferPair::ensureBack(bool copyFront) {
    applyRefill();
    if (!front_) return;
    if (back && back->size() == front_->size()) return;
    if (copyFront) {
        front_->copyTo(back, {});
        return;
    }
    back = std::make_shared<ImageDataRGBf>(front_->size(), front_->colorProfileType());
}

void ImageBufferPair::swap() {
    // A shared front is read-only: it leaves the pair instead of becoming back.
    std::shared_ptr<ImageDataRGBf> previous = owned_;
    setOwned(std::move(back));
    back = std::move(previous);
}

std::shared_ptr<ImageDataRGBf> ImageBufferPair::takeOverFront() {
    applyRefill();
    if (!owned_) owned_ = std::const_pointer_cast<ImageDataRGBf>(front_);
    return owned_;
}

void ImageBufferPair::reset() {
    refill_.reset();
    front_.reset();
    owned_.reset();
    back.reset();
}

ImageProcessorComputeUnit::ImageProcessorComputeUnit() = default;

void ImageProcessorComputeUnit::setUseCache(bool on) {
    cacheEnabled_ = on;
    if (!on) cache_.clear();
}

void ImageProcessorComputeUnit::setSettings(ImageProcessorSettings s) {
    const _Rect<float>& a = s.processingROI;
    const _Rect<float>& b = settings_.processingROI;
    const bool sameRoi = isFloatEqual(a.x, b.x) && isFloatEqual(a.y, b.y) && isFloatEqual(a.width, b.width) &&
                         isFloatEqual(a.height, b.height);
    if (!sameRoi || !(s.processingSize == settings_.processingSize)) clearCache();
    settings_ = std::move(s);
    cacheEnabled_ = settings_.useCache && !settings_.exportMode;
    if (!cacheEnabled_) cache_.clear();
}

const LayerState& ImageProcessorComputeUnit::stateOf(const std::shared_ptr<BaseLayer>& layer) {
    static const LayerState kNone{};
    const auto it = layerStates_.find(layer.get());
    return it == layerStates_.end() ? kNone : it->second;
}

void ImageProcessorComputeUnit::setLayers(std::list<std::shared_ptr<BaseLayer>> layers) {
    effectContext_ = std::make_shared<EffectContext>();
    effectContext_->previewQuality = settings_.previewQuality;
    effectContext_->useCache = settings_.useCache;
    effectContext_->exportMode = settings_.exportMode;
    effectContext_->lensCorrectionPreview = settings_.lensCorrectionPreview;
    effectContext_->stopProcessing = settings_.stopProcessing;

    std::shared_ptr<EffectAdditionalSettings> running;
    for (const auto& layer : layers) {
        if (const auto adjustment = asAdjustmentLayer(layer)) {
            if (adjustment->level() == 0) running = additionalSettingsFor(adjustment->transformSettings(), false);
            for (const auto& effect : effectsOf(*adjustment)) {
                effect->setContext(effectContext_);
                effect->setAdditionalSettings(running);
            }
            if (adjustment->isLensCorrectionLayer()) {
                const auto effect = adjustment->effectAtIndex(0);
                if (effect && effect->isNeedRecompute()) {
                    // The correction reaches the working image through its image layer.
                    if (const auto base = adjustment->getBaseImageLayer()) {
                        base->setNeedProcessing(true);
                        base->setNeedReblend(true);
                        base->resetCachedImages();
                    }
                    effect->setNeedRecompute(false);
                }
            }
        } else if (layer && layer->type() == IMAGE_LAYER) {
            running = additionalSettingsFor(layer->transformSettings(), true);
        }
    }

    layerStates_.clear();
    for (const auto& layer : layers) {
        LayerState state;
        state.opacity = layer->opacity();
        state.effectAmount = layer->getEffectAmount();
        state.isNeedProcessing = layer->isNeedProcessing();
        state.isNeedBlend = layer->isNeedBlend();
        state.isNeedReblend = layer->isNeedReblend();
        state.isNeedProcessAmount = layer->isNeedProcessAmount();
        layerStates_[layer.get()] = state;
    }

    restoredImage_.reset();
    restoredThumbnail_.reset();

    operations_.clear();
    std::size_t operationCount = 0;
    DeferredBlendStack::LayerMap blendedLayers;
    DeferredBlendStack pending(operations_, operationCount, blendedLayers);
    for (const auto& layer : layers) {
        pending.flushDeferredBlends(layer);
        if (layerStates_[layer.get()].isNeedBlend) {
            operations_.push_back({OPERATION_PUSH_BLEND, layer});
            pending.push(layer, OPERATION_BLEND);
        }
        const bool fullAmount = (layer->getEffectAmount() == 1.0f && !cacheEnabled_) || settings_.lensCorrectionPreview;
        if (!layer->isNeedProcessAmount() || fullAmount) {
            operations_.push_back({OPERATION_COMPUTE, layer});
        } else if (layer->type() == ADJUSTMENT_LAYER) {
            if (layer->level() == 0) {
                operations_.push_back({OPERATION_PUSH_BLEND_EFFECT_AMOUNT, layer});
                pending.push(layer, OPERATION_BLEND_EFFECT_AMOUNT);
            }
            operations_.push_back({OPERATION_COMPUTE, layer});
        } else {
            operations_.push_back({OPERATION_DEVELOP, layer});
            operations_.push_back({OPERATION_PUSH_BLEND_EFFECT_AMOUNT, layer});
            pending.push(layer, OPERATION_BLEND_EFFECT_AMOUNT);
            const auto image = asImageLayer(layer);
            if (image && isRawImage(image->getSourceImage())) operations_.push_back({OPERATION_COMPUTE, layer});
        }
    }
    pending.flushDeferredBlends(nullptr);
}

void ImageProcessorComputeUnit::prepareOutputs(_Size<int> thumbSize, ImageDataColorProfileType profile,
                                               _Rect<int> finalRect, PixelRGB<float> fill) {
    // Recorded only: the loaded image layer usually replaces them unread.
    working_.refill(settings_.processingSize, profile, fill, finalRect);
    workingThumbnail_.refill(thumbSize, profile, fill, {});
}

void ImageProcessorComputeUnit::clearCache() {
    settings_ = ImageProcessorSettings();
    additionalSettings_.reset();
    restoredImage_.reset();
    restoredThumbnail_.reset();
    sourceImage_.reset();
    baseImage_.reset();
    baseThumbnail_.reset();
    working_.reset();
    workingThumbnail_.reset();
    stack_.clear();
    operations_.clear();
    cache_.clear();
}

void ImageProcessorComputeUnit::process(const _Rect<int>& rect) {
    // Pushes of an earlier, interrupted run must not be popped by this one.
    stack_.clear();
    failedEffect_.clear();
    failureReason_.clear();
    thumbnailCurrent_ = true;
    partialRun_ = !rect.isEmptyRect();
    OpIterator op = operations_.begin();
    CacheIterator cached = cache_.begin();
    bool reblend = false, effectAmount = false;
    const bool restored = restoreCurrentCacheState(op, rect, cached, reblend, effectAmount);

    _Rect<int> needed = rect;
    if (!restored) {
        cache_.clear();
    } else {
        if (!rect.isEmptyRect()) {
            // The part of the restored image that the remaining effects read.
            for (auto it = operations_.end(); it != op;) {
                --it;
                if (it->type != OPERATION_COMPUTE) continue;
                const auto adjustment = asAdjustmentLayer(it->layer);
                if (!adjustment) continue;
                const auto effects = effectsOf(*adjustment);
                for (auto e = effects.rbegin(); e != effects.rend(); ++e)
                    if ((*e)->isNeedProcessing()) needed = (*e)->getInRectForOutRect(needed);
            }
        }
        if (restoredImage_) {
            // Cached states are never written: the working image reads a
            // whole one where it is.
            if (needed.isEmptyRect()) {
                working_.setShared(restoredImage_);
            } else if (const auto& front = working_.front()) {
                const _Rect<int> part = intersect(needed, front->rect());
                if (part.isEmptyRect()) {
                    // Nothing of the restored state is read.
                } else if (!restoredImage_->isSameType(*front)) {
                    working_.setShared(restoredImage_);
                } else {
                    std::shared_ptr<ImageDataRGBf> writable = working_.writableFront();
                    restoredImage_->copyPartTo(writable, part);
                }
            }
        }
        if (restoredThumbnail_) workingThumbnail_.setShared(restoredThumbnail_);
        cache_.erase(cached, cache_.end());
    }

    // While the same effect asks for recomputation run after run (a control
    // being dragged), storing full copies on every change is not worth it.
    bool sameEffectAgain = false;
    std::shared_ptr<Effect> recomputing;
    if (op != operations_.end())
        if (const auto adjustment = asAdjustmentLayer(op->layer))
            for (const auto& effect : effectsOf(*adjustment))
                if (effect->isNeedRecompute()) {
                    recomputing = effect;
                    break;
                }
    if (recomputing) {
        sameEffectAgain = recomputing == lastRecomputedEffect_;
        lastRecomputedEffect_ = recomputing;
    } else {
        lastRecomputedEffect_.reset();
    }

    if (op != operations_.begin()) ensureBackBuffers();
    const bool cacheWas = cacheEnabled_;
    if (sameEffectAgain) cacheEnabled_ = false;
    {
        const RunSettings runSettings(operations_, op);
        lastEffectOfRun_ = runSettings.lastEffect();
        processOperations(op, needed);
    }
    lastEffectOfRun_.reset();
    cacheEnabled_ = cacheWas;

    operations_.clear();
    if (settings_.isStopRequested()) clearCache();
    // A refill nothing replaced is the result.
    working_.front();
    workingThumbnail_.front();
}

bool ImageProcessorComputeUnit::restoreCurrentCacheState(OpIterator& op, const _Rect<int>& rect, CacheIterator& cached,
                                                         bool& reblend, bool& effectAmount) {
    if (cache_.empty()) return false;
    cached = cache_.begin();
    reblend = effectAmount = false;
    if (op == operations_.end()) return false;
    bool restored = false;
    while (op != operations_.end()) {
        const Operation& o = *op;
        if (cached == cache_.end()) break;
        if (reblend || effectAmount) break;
        const LayerState& state = stateOf(o.layer);
        if (state.isNeedProcessing) break;
        const CachedOperation& c = *cached;
        if (!c.rect.isEmptyRect() && (rect.isEmptyRect() || !rectInside(rect, c.rect))) break;
        if (o.type != c.type && !isPush(o.type)) break;
        restored = true;
        bool advance = true;
        switch (o.type) {
            case OPERATION_BLEND:
            case OPERATION_BLEND_EFFECT_AMOUNT: {
                const bool amount = o.type == OPERATION_BLEND_EFFECT_AMOUNT;
                if (amount ? state.isNeedProcessAmount : state.isNeedReblend) {
                    (amount ? effectAmount : reblend) = true;
                    advance = false;
                } else {
                    applyBlend(o, &c, rect, amount);
                    ++cached;
                }
                break;
            }
            case OPERATION_COMPUTE:
                applyCompute(o, &c);
                ++cached;
                break;
            case OPERATION_DEVELOP:
                applyDevelop(o, &c);
                ++cached;
                break;
            case OPERATION_PUSH_BLEND:
            case OPERATION_PUSH_BLEND_EFFECT_AMOUNT: pushState(o, &c); break;
            default: VUSK_GUARD("Unknown type of operation!"); break;
        }
        if (advance) ++op;
    }
    return restored;
}

void ImageProcessorComputeUnit::processOperations(OpIterator op, const _Rect<int>& rect) {
    for (; op != operations_.end(); ++op) {
        if (settings_.isStopRequested()) return;
        const Operation& o = *op;
        switch (o.type) {
            case OPERATION_BLEND:
                applyBlend(o, nullptr, rect, false);
                if (o.layer->hasMask()) {
                    // Layers above a masked layer develop from what shows through it.
                    baseImage_ = working_.share();
                    baseThumbnail_ = workingThumbnail_.share();
                }
                break;
            case OPERATION_BLEND_EFFECT_AMOUNT: applyBlend(o, nullptr, rect, true); break;
            case OPERATION_COMPUTE: applyCompute(o, nullptr); break;
            case OPERATION_DEVELOP: applyDevelop(o, nullptr); break;
            case OPERATION_PUSH_BLEND:
            case OPERATION_PUSH_BLEND_EFFECT_AMOUNT: pushState(o, nullptr); break;
            default: VUSK_GUARD("Unknown type of operation!"); break;
        }
    }
}

void ImageProcessorComputeUnit::pushState(const Operation& o, const CachedOperation* c) {
    if (c && restoredImage_ && restoredThumbnail_) {
        stack_.push_back({restoredImage_, restoredThumbnail_, o.layer});
        return;
    }
    // The pushed state stays read-only in the pair: the steps until its blend
    // write other buffers.
    stack_.push_back({working_.share(), workingThumbnail_.share(), o.layer});
}

void ImageProcessorComputeUnit::applyBlend(const Operation& o, const CachedOperation* c, const _Rect<int>& rect,
                                           bool effectAmountMode) {
    if (stack_.empty()) {
        VUSK_GUARD("Nothing was pushed for this blend!");
        return;
    }
    const PushedState pushed = stack_.back();
    stack_.pop_back();
    if (c) {
        restoreFromCache(*c);
        return;
    }
    ensureBackBuffers();
    blendLayer(working_.front(), pushed.image, working_.back, o.layer, rect, effectAmountMode);
    blendLayerThumbnail(workingThumbnail_.front(), pushed.thumbnail, workingThumbnail_.back, o.layer, effectAmountMode);
    working_.swap();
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

bool ImageProcessorComputeUnit::isLastOperation(const Operation& o) const {
    return !operations_.empty() && &operations_.back() == &o;
}

}  // namespace vusk
