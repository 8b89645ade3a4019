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
#include <optional>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"
#include "processing/BaseLayer.h"
#include "processing/Effect.h"
#include "processing/ImageProcessorSettings.h"
#include "processing/Operation.h"

namespace vusk {

class Image;

// The state reached after one executed step.
struct VUSK_API CachedOperation {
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
struct VUSK_API LayerState {
    float opacity = 1.0f;
    float effectAmount = 1.0f;
    bool isNeedProcessing = false;
    bool isNeedBlend = false;
    bool isNeedReblend = false;
    bool isNeedProcessAmount = false;
};

// The current state (front) and the buffer the next step writes (back): a
// step reads front, writes back and swaps. front may be a read-only image
// shared with a layer (the loaded source), the cache, the stack of pushed
// states or the host (a handed-out result); it is copied before anything
// writes into it and never becomes a back buffer. A refill with the fill
// colour is only recorded, and done when front is read before it is replaced.
class VUSK_API ImageBufferPair {
public:
    const std::shared_ptr<const ImageDataRGBf>& front();
    // front as it stands, a recorded refill not yet done.
    const std::shared_ptr<const ImageDataRGBf>& front() const { return front_; }
    // front as a buffer of our own, copied first when it is shared.
    std::shared_ptr<ImageDataRGBf> writableFront();
    void setShared(std::shared_ptr<const ImageDataRGBf> image);
    void setOwned(std::shared_ptr<ImageDataRGBf> image);
    // front, from now on read-only (later writes copy it).
    std::shared_ptr<const ImageDataRGBf> share();
    // At the next read, front is filled with colour inside rect (the empty
    // rectangle: all of it), or made at size when it has another size.
    void refill(_Size<int> size, ImageDataColorProfileType profile, PixelRGB<float> colour, _Rect<int> rect);
    // back at front's size; its pixels start as front's only with copyFront
    // (a step that writes part of it), else they are undefined.
    void ensureBack(bool copyFront);
    void swap();
    void reset();
    // front as the buffer to write: owned already, or the shared one taken
    // over as it is (a host that gives up the source's pixels only).
    std::shared_ptr<ImageDataRGBf> takeOverFront();

    struct Refill {
        _Size<int> size;
        ImageDataColorProfileType profile;
        PixelRGB<float> colour;
        _Rect<int> rect;
    };
    // The recorded refill when front, once read, is a new picture of its
    // colour everywhere (nothing of the old state shows); else none.
    std::optional<Refill> uniformRefill() const;

    std::shared_ptr<ImageDataRGBf> back;

private:
    void applyRefill();

    std::shared_ptr<const ImageDataRGBf> front_;
    // front_ itself while it is ours to write.
    std::shared_ptr<ImageDataRGBf> owned_;
    std::optional<Refill> refill_;
};

struct VUSK_API PushedState {
    std::shared_ptr<const ImageDataRGBf> image;
    std::shared_ptr<const ImageDataRGBf> thumbnail;
    std::shared_ptr<BaseLayer> layer;
    // With no image: the full-size state is this refill, made only if the
    // blend needs it as a picture.
    std::optional<ImageBufferPair::Refill> fill;
};

class VUSK_API ImageProcessorComputeUnit {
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
    void prepareOutputs(_Size<int> thumbSize, ImageDataColorProfileType profile, _Rect<int> finalRect,
                        PixelRGB<float> fill = kFillColor);
    // Restores what it can, executes the rest; rect is the part of the
    // working image the run must produce (the empty rectangle: all).
    void process(const _Rect<int>& rect);
    std::shared_ptr<const ImageDataRGBf> result() const { return working_.front(); }
    std::shared_ptr<const ImageDataRGBf> thumbnailResult() const { return workingThumbnail_.front(); }
    // The same buffers for the owner's post-processing, which draws into
    // them (copied first when they are shared); the next run refills them
    // before it reads them.
    std::shared_ptr<ImageDataRGBf> workingResult() { return working_.writableFront(); }
    std::shared_ptr<ImageDataRGBf> workingThumbnailResult() { return workingThumbnail_.writableFront(); }
    // The results, handed out read-only: the next run writes elsewhere.
    std::shared_ptr<const ImageDataRGBf> shareResult() { return working_.share(); }
    std::shared_ptr<const ImageDataRGBf> shareThumbnailResult() { return workingThumbnail_.share(); }
    // Whether every effect run of the last process returned true, and the
    // identifier of the first that did not.
    bool effectsSucceeded() const { return failedEffect_.empty(); }
    const std::string& failedEffect() const { return failedEffect_; }
    // Why it failed, in words for the user; empty when it gave no reason.
    const std::string& failureReason() const { return failureReason_; }
    // False when the last process left the thumbnail behind the result: an
    // export skips the thumbnail pass that nothing after it reads.
    bool thumbnailCurrent() const { return thumbnailCurrent_; }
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
    class RunSettings;
    using OpIterator = OperationList::iterator;
    using CacheIterator = CacheList::iterator;

    bool restoreCurrentCacheState(OpIterator& op, const _Rect<int>& rect, CacheIterator& cached, bool& reblend,
                                  bool& effectAmount);
    void processOperations(OpIterator op, const _Rect<int>& rect);

    void pushState(const Operation& o, const CachedOperation* c);
    void applyBlend(const Operation& o, const CachedOperation* c, const _Rect<int>& rect, bool effectAmountMode);
    // The last blend of an export over a pushed refill, written into the
    // image layer's corrected picture, which the layer gives up: false when
    // that does not apply (nothing written).
    bool blendOverFillInPlace(const Operation& o, const PushedState& pushed, bool effectAmountMode);
    void applyCompute(const Operation& o, const CachedOperation* c);
    void applyDevelop(const Operation& o, const CachedOperation* c);
    void loadImageLayer(const std::shared_ptr<BaseLayer>& layer);
    bool runEffect(const std::shared_ptr<Effect>& effect, const std::shared_ptr<BaseLayer>& layer);
    // Whether a compute step runs effect (the lens correction reaches the
    // picture through its image layer instead).
    static bool runsInThisPass(const Effect& effect);
    void appendCacheEntry(const Operation& o, bool copy, _Rect<int> rect);
    void restoreFromCache(const CachedOperation& c);
    void ensureBackBuffers();
    // After an image layer is loaded: ensureBackBuffers, but for an export.
    void ensureBackBuffersOutsideExport();
    // Runs one pass of effect and swaps pair after a pass into its back (a
    // pass in place has no pair); a failed pass is recorded and leaves pair
    // as it was.
    void runEffectPass(Effect& effect, EffectCallContext& ctx, ImageBufferPair* pair);
    bool isLastOperation(const Operation& o) const;
    // Whether the operations after o (one of this run's) write nothing: at
    // most compute steps of adjustment layers with no effect to run.
    bool nothingRunsAfter(const Operation& o) const;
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
    // A run for part of the image: steps write only that part of their back buffer.
    bool partialRun_ = false;
    std::string failedEffect_;
    std::string failureReason_;
    bool thumbnailCurrent_ = true;
    // The last effect the current process runs.
    std::shared_ptr<Effect> lastEffectOfRun_;
};

}  // namespace vusk
