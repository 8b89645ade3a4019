// The work of one processing run: the enabled layers become a flat list of
// operations (develop, compute, push and blend steps) that run on two
// double-buffered working images, one at the processing size and one at
// thumbnail size. After each executed step the state reached is stored, so
// that the next run after a change restores the leading steps whose stored
// state still holds and starts executing at the first changed one.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <memory>

#include "core/ImageData.h"
#include "processing/BaseLayer.h"
#include "processing/Effect.h"
#include "processing/ImageProcessorSettings.h"
#include "processing/Operation.h"

namespace vusk {

class Image;

// The state reached after one executed step.
struct CachedOperation {
    // Deep copies of the working images, or empty when the step changed nothing.
    std::shared_ptr<ImageDataRGBf> image;
    std::shared_ptr<ImageDataRGBf> thumbnail;
    std::shared_ptr<Image> sourceImage;
    std::shared_ptr<EffectAdditionalSettings> additionalSettings;
    std::shared_ptr<BaseLayer> layer;
    OperationType type = OPERATION_NONE;
    std::shared_ptr<const ImageDataRGBf> baseImage;
    std::shared_ptr<const ImageDataRGBf> baseThumbnail;
    // Where the stored image is valid; the empty rectangle means everywhere.
    _Rect<int> rect{};
};

// A layer's answers when the operation list was built.
struct LayerState {
    float opacity = 1.0f;
    float effectAmount = 1.0f;
    bool isNeedProcessing = false;
    bool isNeedBlend = false;
    bool isNeedReblend = false;
    bool isNeedProcessAmount = false;
};

// front holds the current state; a step reads front, writes back and swaps.
struct ImageBufferPair {
    std::shared_ptr<ImageDataRGBf> front;
    std::shared_ptr<ImageDataRGBf> back;

    void reset();
    void swap() { front.swap(back); }
    void syncBack();
};

struct PushedState {
    std::shared_ptr<ImageDataRGBf> image;
    std::shared_ptr<ImageDataRGBf> thumbnail;
    std::shared_ptr<BaseLayer> layer;
};

class ImageProcessorComputeUnit {
public:
    using OperationList = std::list<Operation>;
    using CacheList = std::list<CachedOperation>;

    ImageProcessorComputeUnit();

    // Off also empties the cache.
    void setUseCache(bool on);
    // A new region or size first clears everything.
    void setSettings(ImageProcessorSettings settings);
    // Builds the operation list from the layers (in stack order); follows setSettings.
    void setLayers(std::list<std::shared_ptr<BaseLayer>> layers);
    // Working images of the run: refilled with the fill colour inside
    // finalRect (the thumbnail entirely), or made at their sizes.
    void prepareOutputs(_Size<int> thumbSize, ImageDataColorProfileType profile, _Rect<int> finalRect);
    // Restores what it can, executes the rest; rect is the part of the
    // working image the run must produce (the empty rectangle: all).
    void process(const _Rect<int>& rect);
    std::shared_ptr<const ImageDataRGBf> result() const { return working_.front; }
    std::shared_ptr<const ImageDataRGBf> thumbnailResult() const { return workingThumbnail_.front; }
    // The same buffers for the owner's post-processing, which draws into
    // them; the next run refills them before it reads them.
    std::shared_ptr<ImageDataRGBf> workingResult() { return working_.front; }
    std::shared_ptr<ImageDataRGBf> workingThumbnailResult() { return workingThumbnail_.front; }
    // Settings back to their defaults, every working and cached state dropped.
    void clearCache();

    // The list built by the last setLayers, until process has run it.
    const OperationList& operations() const { return operations_; }
    const CacheList& cache() const { return cache_; }
    bool isCacheEnabled() const { return cacheEnabled_; }
    const ImageProcessorSettings& settings() const { return settings_; }

    // The colour of new and refilled working images.
    static const PixelRGB<float> kFillColor;

private:
    using OpIterator = OperationList::iterator;
    using CacheIterator = CacheList::iterator;

    bool restoreCurrentCacheState(OpIterator& op, const _Rect<int>& rect, CacheIterator& cached, bool& reblend,
                                  bool& effectAmount);
    void processOperations(OpIterator op, const _Rect<int>& rect);

    void pushState(const Operation& o, const CachedOperation* c);
    void applyBlend(const Operation& o, const CachedOperation* c, const _Rect<int>& rect, bool effectAmountMode);
    void applyCompute(const Operation& o, const CachedOperation* c);
    void applyDevelop(const Operation& o, const CachedOperation* c);
    void loadImageLayer(const std::shared_ptr<BaseLayer>& layer);
    bool runEffect(const std::shared_ptr<Effect>& effect, const std::shared_ptr<BaseLayer>& layer);
    void appendCacheEntry(const Operation& o, bool copy, _Rect<int> rect);
    void restoreFromCache(const CachedOperation& c);
    void ensureBackBuffers();
    bool isLastOperation(const Operation& o) const;
    const LayerState& stateOf(const std::shared_ptr<BaseLayer>& layer);

    ImageProcessorSettings settings_;
    std::shared_ptr<EffectAdditionalSettings> additionalSettings_;
    bool cacheEnabled_ = false;
    ImageBufferPair working_;
    ImageBufferPair workingThumbnail_;
    std::shared_ptr<ImageDataRGBf> restoredImage_;
    std::shared_ptr<ImageDataRGBf> restoredThumbnail_;
    std::shared_ptr<Image> sourceImage_;
    std::deque<PushedState> stack_;
    OperationList operations_;
    CacheList cache_;
    std::map<const BaseLayer*, LayerState> layerStates_;
    std::shared_ptr<Effect> lastRecomputedEffect_;
    std::shared_ptr<EffectContext> effectContext_;
    std::shared_ptr<const ImageDataRGBf> baseImage_;
    std::shared_ptr<const ImageDataRGBf> baseThumbnail_;
};

}  // namespace vusk
