// The processor's stack of layers: adding, moving and removing them, and the
// originals and previews of its image layers.
#include "processing/ImageProcessor.h"

#include <algorithm>

#include "core/Guard.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/DebugOverlay.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCasts.h"
#include "processing/LayerCompositing.h"
#include "processing/LayerStack.h"

namespace vusk {

ImageProcessor::ImageProcessor()
    : fpsCounter_(makeFpsCounter()),
      updateState_(std::make_shared<UpdateState>()),
      updateHook_(std::make_shared<Listener::Provider>()) {
    computeUnit_.setUseCache(true);
    // The notifier asks the hook, which marks the caches stale and hands back
    // the host's callback for the notifier to run.
    *updateHook_ = [state = std::weak_ptr<UpdateState>(updateState_)]() -> Listener::Callback {
        // Holding the locked pointer keeps the mutex and the callback alive until update() has
        // returned.
        const auto live = state.lock();
        return live ? live->update() : nullptr;
    };
}

// Starts from the default constructor, so the copy has its own update state, hook and compute
// unit. The host's callback and the held results are not taken over.
ImageProcessor::ImageProcessor(const ImageProcessor& other) : ImageProcessor() {
    for (const auto& layer : other.layers_) {
        auto copy = layer->copy();
        // The copied layer must notify this processor's hook, not the one of the processor it came
        // from.
        if (const auto image = asImageLayer(copy)) image->setUpdateCallback(updateListener());
        layers_.push_back(std::move(copy));
    }
    crop_ = other.crop_;
    canvasSize_ = other.canvasSize_;
    if (other.showMaskLayer_) {
        // The mask layer is a pointer into the other stack, so it is carried over by position: if
        // it was at index 2 there, the copy at index 2 is taken here.
        const int index = other.layerIndex(other.showMaskLayer_);
        if (index >= 0) showMaskLayer_ = *std::next(layers_.begin(), index);
    }
    // Copied image layers start without a lens-correction link, so the links are rebuilt among the
    // copies.
    validateLayers();
}

ImageProcessor::~ImageProcessor() = default;

Listener ImageProcessor::updateListener() const { return Listener(updateHook_); }

void ImageProcessor::addLayer(std::shared_ptr<BaseLayer> layer, size_t index) {
    if (!layer) {
        VUSK_GUARD("Layer is null!");
        return;
    }
    // An image that becomes the bottom layer defines the canvas. This has to precede the settings
    // below, which copy canvasSize_ into the layer.
    if (layers_.empty() || index == 0)
        if (const auto image = asImageLayer(layer))
            if (const auto source = image->getSourceImage()) canvasSize_ = source->size();
    ImageTransformSettings t = layer->transformSettings();
    t.canvasSize = canvasSize_;
    // The layer takes over the region, output size and crop of the present bottom layer, so that
    // it renders the same window as the stack it joins.
    if (!layers_.empty()) {
        const ImageTransformSettings bottom = layers_.front()->transformSettings();
        t.regionRect = bottom.regionRect;
        t.outputSize = bottom.outputSize;
        t.crop = bottom.crop;
    }
    layer->setTransform(t);
    layer->setNeedProcessing(true);
    if (const auto image = asImageLayer(layer)) image->setUpdateCallback(updateListener());
    // An index beyond the end means the top: with 3 layers, index 10 is cut to 3 and the layer is
    // appended.
    layers_.insert(std::next(layers_.begin(), static_cast<std::ptrdiff_t>(std::min(index, layers_.size()))),
                   std::move(layer));
    validateLayers();
}

void ImageProcessor::removeLayer(std::shared_ptr<BaseLayer> layer) {
    const auto first = std::find(layers_.begin(), layers_.end(), layer);
    if (first == layers_.end() || !layer) {
        VUSK_GUARD("Can't remove layer! There is no such layer in ImageProcessor's layers pool");
        return;
    }
    // The layers nested under the removed one go with it, so each of them is checked for a lens
    // correction before the erase.
    const auto last = subtreeEnd(first, layers_.end());
    for (auto it = first; it != last; ++it) {
        const auto adjustment = asAdjustmentLayer(*it);
        if (!adjustment || !adjustment->isLensCorrectionLayer()) continue;
        // The image layer that was being corrected must lose the link and both masks, or
        // processWorkingMask() would go on returning the mask of a correction that is gone.
        if (const auto base = adjustment->getBaseImageLayer()) {
            base->setNeedProcessing(true);
            base->setProcessWorkingMask(nullptr);
            base->setProcessMaskThumbnail(nullptr);
            base->setLensCorrectionLayer(nullptr);
        }
    }
    // The neighbour is found before the erase, which invalidates first. List iterators to other
    // elements survive it. With layers 0 to 4 and a removed subtree at 2 and 3, layer 1 is
    // flagged; a removal at the bottom flags the new front layer.
    const bool atBottom = first == layers_.begin();
    const auto below = atBottom ? layers_.end() : std::prev(first);
    layers_.erase(first, last);
    if (layers_.empty()) return;
    (atBottom ? layers_.front() : *below)->setNeedProcessing(true);
}

// Moves a layer with its subtree. Downwards or in place, index is where the layer lands, and
// taking the subtree out does not shift the positions before it. Upwards, the target's subtree and
// the gap left behind have to be counted in.
void ImageProcessor::moveLayer(std::shared_ptr<BaseLayer> layer, size_t index) {
    const auto first = std::find(layers_.begin(), layers_.end(), layer);
    if (first == layers_.end() || !layer) {
        VUSK_GUARD("Can't move layer! There is no such layer in ImageProcessor's layers pool");
        return;
    }
    const auto last = subtreeEnd(first, layers_.end());
    const size_t i = static_cast<size_t>(std::distance(layers_.begin(), first));
    const size_t k = static_cast<size_t>(std::distance(first, last));
    size_t position = index;
    if (i < index) {
        // Upwards: the layer goes directly above the target and its subtree.
        if (index >= layers_.size()) {
            VUSK_GUARD("Can't move layer! Index is out of range");
            return;
        }
        // Indices i + 1 to i + k - 1 are the layer's own children, so there is no place outside
        // the moved range to aim at.
        if (index < i + k) {
            VUSK_GUARD("Can't move layer into its own subtree!");
            return;
        }
        const auto target = std::next(layers_.begin(), static_cast<std::ptrdiff_t>(index));
        // advanced is the last index of the target's subtree, and position is where the block
        // starts once its k layers are taken out. For A B C D E, with C under B and E under D,
        // moving B to 3 gives i = 1, k = 2, advanced = 3 + 2 - 1 = 4 and position = 4 + 1 - 2 = 3,
        // hence A D E B C.
        const size_t advanced =
            index + static_cast<size_t>(std::distance(target, subtreeEnd(target, layers_.end()))) - 1;
        position = advanced + 1 - k;
    }
    LayerList moved;
    // Splicing relinks the list nodes, so no layer is copied and their order within the subtree is
    // kept.
    moved.splice(moved.end(), layers_, first, last);
    layers_.splice(std::next(layers_.begin(), static_cast<std::ptrdiff_t>(std::min(position, layers_.size()))), moved);
    layers_.front()->setNeedProcessing(true);
}

std::shared_ptr<BaseLayer> ImageProcessor::layerAtIndex(size_t index) const {
    if (index >= layers_.size()) {
        VUSK_GUARD("Index is out of bounds!");
        return nullptr;
    }
    return *std::next(layers_.begin(), static_cast<std::ptrdiff_t>(index));
}

// Compares pointers, so a copy of a layer is not found. Callers must check for -1 before advancing
// an iterator by the result.
int ImageProcessor::layerIndex(std::shared_ptr<const BaseLayer> layer) const {
    int i = 0;
    for (const auto& l : layers_) {
        if (l == layer) return i;
        ++i;
    }
    return -1;
}

std::shared_ptr<AdjustmentLayer> ImageProcessor::convertLayerAtIndexToAdjustmentLayer(size_t index) {
    if (index >= layers_.size()) {
        VUSK_GUARD("Index is out of bounds!");
        return nullptr;
    }
    // A reference to the list element: assigning to it replaces the layer in place and keeps its
    // position.
    auto& slot = *std::next(layers_.begin(), static_cast<std::ptrdiff_t>(index));
    std::shared_ptr<AdjustmentLayer> result;
    if (const auto image = asImageLayer(slot)) {
        result = convertLayer(std::static_pointer_cast<const ImageLayer>(image));
        result->setNeedProcessing(true);
        slot = result;
    } else if (const auto adjustment = asAdjustmentLayer(slot)) {
        LogComment("%s", "Layer is already Adjustment");
        result = adjustment;
    } else {
        VUSK_GUARD("Undefined layer type");
        return nullptr;
    }
    // Adjustment layers above may still name the replaced image layer as their base; this points
    // them to the nearest image layer below them.
    validateLayers();
    return result;
}

std::shared_ptr<ImageLayer> ImageProcessor::convertLayerAtIndexToImageLayer(size_t index,
                                                                            std::shared_ptr<Image> image) {
    if (index >= layers_.size()) {
        VUSK_GUARD("Index is out of bounds!");
        return nullptr;
    }
    auto& slot = *std::next(layers_.begin(), static_cast<std::ptrdiff_t>(index));
    std::shared_ptr<ImageLayer> result;
    if (const auto adjustment = asAdjustmentLayer(slot)) {
        result = convertLayer(std::static_pointer_cast<const AdjustmentLayer>(adjustment), std::move(image));
        result->setNeedProcessing(true);
        slot = result;
    } else if (const auto existing = asImageLayer(slot)) {
        // The layer keeps the source it has, and the image passed in is not used.
        LogComment("%s", "Layer is already Image");
        result = existing;
    } else {
        VUSK_GUARD("Undefined layer type");
        return nullptr;
    }
    validateLayers();
    return result;
}

std::vector<std::vector<Parameter>> ImageProcessor::getLayerParameters(size_t index) {
    if (index >= layers_.size()) {
        VUSK_GUARD("Incorrect idx");
        return {};
    }
    const auto adjustment = asAdjustmentLayer(*std::next(layers_.begin(), static_cast<std::ptrdiff_t>(index)));
    if (!adjustment) {
        VUSK_GUARD("Itsn't a Adjustment layer");
        return {};
    }
    return adjustment->getAllEffectsParameters();
}

// Walks from bottom to top, with base as the last image layer met. In the stack image A,
// adjustment 1, image B, lens correction 2, layer 1 gets A, layer 2 gets B, and B is linked to 2.
// Each image's link is cleared as it is met, so a stale one does not survive; of several lens
// corrections over one image, the topmost is linked.
void ImageProcessor::validateLayers() {
    std::shared_ptr<ImageLayer> base = layers_.empty() ? nullptr : asImageLayer(layers_.front());
    for (const auto& layer : layers_) {
        if (const auto image = asImageLayer(layer)) {
            base = image;
            base->setLensCorrectionLayer(nullptr);
        } else if (const auto adjustment = asAdjustmentLayer(layer)) {
            if (!base) continue;
            adjustment->setBaseImageLayer(base);
            if (adjustment->isLensCorrectionLayer()) base->setLensCorrectionLayer(adjustment);
        }
    }
}

void ImageProcessor::setUpdateCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(updateState_->mutex);
    updateState_->callback = std::move(callback);
}

// The caches are not cleared here, only flagged, and the flag is set before the callback is handed
// out, so the host already finds it when called. The callback is returned as a copy and runs after
// the lock is released, so it may itself call setUpdateCallback without a deadlock.
std::function<void()> ImageProcessor::UpdateState::update() {
    clearCachePending.store(true);
    std::lock_guard<std::mutex> lock(mutex);
    return callback;
}

std::function<void()> ImageProcessor::update() { return updateState_->update(); }

_Size<int> ImageProcessor::thumbSize(bool applyCrop) const {
    _Size<int> size = canvasSize_;
    // A crop equal to a default-constructed one counts as no crop, and the canvas size stands.
    if (applyCrop && !(crop_ == CropDescription())) size = crop_.getCropRect().size();
    return defaultThumbnailSize(size);
}

void ImageProcessor::clearCache() {
    computeUnit_.clearCache();
    clearSelf();
}

// Leaves the cache of computeUnit_ alone. An image layer frees only its unit's renders here; its
// working images go when setTransform next finds the unit empty.
void ImageProcessor::clearSelf() {
    fullResult_.reset();
    fullOverlay_.reset();
    previewResult_.reset();
    previewOverlay_.reset();
    lastResult_.reset();
    lastResultThumbnail_.reset();
    originalThumbnail_.reset();
    for (const auto& layer : layers_) layer->clearCache();
}

std::shared_ptr<Image> ImageProcessor::getOriginalImage() const {
    const auto image = layers_.empty() ? nullptr : asImageLayer(layers_.front());
    return image ? image->getSourceImage() : nullptr;
}

std::shared_ptr<const ImageDataRGBf> ImageProcessor::getOriginalThumbnail() {
    // Looked up on each call, so a held thumbnail is not returned once the bottom layer is no
    // longer an image.
    const auto original = getOriginalImage();
    if (!originalThumbnail_ && original)
        originalThumbnail_ = original->imageData(defaultThumbnailSize(original->size()), {0, 0, 0, 0}, false);
    return original ? originalThumbnail_ : nullptr;
}

// Borrows the bottom layer: it is given settings that show the whole source uncropped, rendered,
// and then given its own settings back. Callers must not use that layer from another thread
// meanwhile.
std::shared_ptr<const ImageDataRGBf> ImageProcessor::getOriginalImageWithRawDevelop(bool applyRawDevelop,
                                                                                    bool lowResolution) {
    const auto bottom = layers_.empty() ? nullptr : asImageLayer(layers_.front());
    const auto source = bottom ? bottom->getSourceImage() : nullptr;
    if (!source) return nullptr;
    const ImageTransformSettings saved = bottom->transformSettings();
    const float f = lowResolution ? 0.3f : 1.0f;
    ImageTransformSettings t = withoutExtraTransform(ImageTransformSettings());
    t.canvasSize = source->size();
    t.regionRect = asFloat(source->rect());
    // The sides are truncated: at 0.3 a source of 4001 x 3000 gives 1200 x 900.
    t.outputSize = {static_cast<int>(static_cast<float>(source->width()) * f),
                    static_cast<int>(static_cast<float>(source->height()) * f)};
    t.orientation = 1;
    bottom->setTransform(t);
    // The developed picture also has the lens correction when one is active, the other is the
    // plain render. The local pointer keeps the picture alive when restoring the settings drops
    // the layer's caches.
    auto image = applyRawDevelop ? bottom->getWorkingImageWithRawDevelop() : bottom->getWorkingImage();
    bottom->setTransform(saved);
    return image;
}

LowResScaleFactor ImageProcessor::lowResScaleFactor() const {
    LowResScaleFactor f;
    f.retina = getSetting<float>("LowResScaleFactor.retina", 0.6f);
    f.nonRetina = getSetting<float>("LowResScaleFactor.nonreting", 0.85f);
    f.minimalSideLength = getSetting<std::int64_t>("LowResScaleFactor.minimalSideLength", -1);
    return f;
}

// With layers 0 to 4, and 3 nested under 2, asking for layer 2 puts copies of 2 and 3 into the
// preview and of 0 and 1 into the background; 4 is in neither. An unknown layer gives two empty
// processors, not null pointers.
std::pair<std::shared_ptr<ImageProcessor>, std::shared_ptr<ImageProcessor>>
ImageProcessor::getImageLayerPreviewAndBackgroundProcessors(std::shared_ptr<const BaseLayer> layer) const {
    auto preview = std::make_shared<ImageProcessor>();
    auto background = std::make_shared<ImageProcessor>();
    const int index = layerIndex(layer);
    if (index < 0) return {preview, background};
    const auto it = std::next(layers_.begin(), index);
    auto copy = (*it)->copy();
    copy->setTransform(withoutExtraTransform(copy->transformSettings()));
    copy->setUseMask(false);
    // Going through addLayer gives the preview its canvas size when the copy is an image. The
    // children are appended directly and so keep their own settings.
    preview->addLayer(copy, preview->getLayersCount());
    const auto end = subtreeEnd(it, layers_.end());
    for (auto child = std::next(it); child != end; ++child) preview->layers_.push_back((*child)->copy());
    for (auto below = layers_.begin(); below != it; ++below) background->layers_.push_back((*below)->copy());
    // The background's layers bypassed addLayer, so its canvas size and crop have to be set by
    // hand.
    background->crop_ = crop_;
    background->canvasSize_ = canvasSize_;
    preview->validateLayers();
    if (!background->layers_.empty()) background->validateLayers();
    return {preview, background};
}

// Follows a changed rectangle up through the layers above, each active effect turning it into the
// area its output changes. If two effects each reached 5 pixels outwards, a width of 10 would
// become 20 and then 30. A layer that is not in the enabled pool leaves the rectangle as it was.
_Rect<int> ImageProcessor::getResultImageUpdateRectForUpdateRectInLayer(std::shared_ptr<BaseLayer> layer,
                                                                        _Rect<int> updateRect, _Rect<float> roi,
                                                                        _Size<int> size) {
    if (updateRect.isEmptyRect()) return updateRect;
    const LayerList pool = prepareEnabledLayersPool(roi, size, true);
    _Rect<int> r = updateRect;
    bool met = false, inOwnSubtree = false;
    for (const auto& l : pool) {
        if (!met) {
            if (l == layer) met = inOwnSubtree = true;
            continue;
        }
        // Skips the layer's own nested layers until the first one at its level or lower. For
        // levels 0, 1, 1, 0, 1 starting at the first, the two after it are skipped and the last
        // two count, though the final one is deeper again.
        if (inOwnSubtree && l->level() > layer->level()) continue;
        inOwnSubtree = false;
        if (const auto adjustment = asAdjustmentLayer(l))
            for (size_t i = 0; i < adjustment->effectsCount(); ++i) {
                const auto effect = adjustment->effectAtIndex(i);
                if (effect->isNeedProcessing()) r = effect->getOutRectForInRect(r);
            }
    }
    return r;
}

}  // namespace vusk
