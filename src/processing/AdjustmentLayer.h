// The layer that runs an ordered list of effects on the result of the layers
// below it. A layer whose only effect is the lens correction is the
// lens-correction layer of its image layer, which runs that effect itself.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "core/Export.h"
#include "processing/BaseLayer.h"
#include "processing/Effect.h"
#include "processing/Parameter.h"

namespace vusk {

class Image;
class ImageLayer;

class VUSK_API AdjustmentLayer : public BaseLayer {
public:
    explicit AdjustmentLayer(std::size_t level = 0);
    // Clones every effect; the copy has no base image layer.
    AdjustmentLayer(const AdjustmentLayer& other);
    // Shares the other layer's effect objects and base image layer.
    AdjustmentLayer& operator=(const AdjustmentLayer& other);
    ~AdjustmentLayer() override;

    bool isNeedProcessing() override;
    LayerType type() const override { return ADJUSTMENT_LAYER; }
    std::shared_ptr<BaseLayer> copy() const override;
    void clearCache() override;

    void pushBackEffect(std::shared_ptr<Effect> effect);
    // An index at or past the end appends.
    bool insertEffectAtIndex(std::shared_ptr<Effect> effect, std::size_t index);
    bool removeEffectAtIndex(std::size_t index);
    // By identity of the object.
    bool removeEffect(const std::shared_ptr<Effect>& effect);
    std::shared_ptr<Effect> effectAtIndex(std::size_t index) const;
    int effectIndex(const std::shared_ptr<const Effect>& effect) const;
    bool hasEffects() const { return !effects_.empty(); }
    std::size_t effectsCount() const { return effects_.size(); }
    std::vector<Parameter> getEffectParameters(std::size_t index) const;
    std::vector<std::vector<Parameter>> getAllEffectsParameters() const;

    bool isLensCorrectionLayer() const;
    std::shared_ptr<ImageLayer> getBaseImageLayer() const { return baseImageLayer_; }
    void setBaseImageLayer(std::shared_ptr<ImageLayer> layer) { baseImageLayer_ = std::move(layer); }

private:
    std::list<std::shared_ptr<Effect>> effects_;
    std::shared_ptr<ImageLayer> baseImageLayer_;
};

// An image layer on image with layer's blending attributes (its effects are dropped).
VUSK_API std::shared_ptr<ImageLayer> convertLayer(std::shared_ptr<const AdjustmentLayer> layer,
                                                  std::shared_ptr<Image> image);
// An empty adjustment layer with layer's blending attributes (its image is dropped).
VUSK_API std::shared_ptr<AdjustmentLayer> convertLayer(std::shared_ptr<const ImageLayer> layer);

}  // namespace vusk
