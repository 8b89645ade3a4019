// The common part of every layer of a processing stack: how its result is
// blended into the layers below (mode, opacity, effect amount, mask), where
// its source lies in the canvas, its level and tags, and the flags that tell
// the processor what has to be redone. Only the processor lowers the flags
// once it has acted on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Export.h"
#include "core/MaskImage.h"
#include "processing/BlendModes.h"
#include "processing/ImageTransformSettings.h"
#include "processing/MaskComputeUnit.h"

namespace vusk {

class LayerMaskController;

enum LayerType : std::int32_t {
    IMAGE_LAYER = 1,
    ADJUSTMENT_LAYER = 2,
};

class VUSK_API BaseLayer {
public:
    virtual ~BaseLayer();

    virtual void setTransform(const ImageTransformSettings& settings);
    // Opacity below 1, a mode other than NORMAL, a pending reblend or a mask
    // in use.
    virtual bool isNeedBlend() const;
    virtual bool isNeedProcessing() { return needProcessing_; }
    virtual LayerType type() const = 0;
    virtual std::shared_ptr<BaseLayer> copy() const = 0;
    virtual void clearCache() {}

    BlendModeType blendMode() const { return blendMode_; }
    float opacity() const { return opacity_; }
    std::size_t level() const { return level_; }
    bool isEnabled() const { return enabled_; }
    bool isUseMask() const { return useMask_; }
    bool isNeedReblend() const { return needReblend_; }
    float getEffectAmount() const { return effectAmount_; }
    bool isLensPreviewEffectAmountChanged() const { return lensPreviewEffectAmountChanged_; }
    bool hasMask() const { return maskUnit_ != nullptr; }
    ImageTransformSettings transformSettings() const { return transformSettings_; }
    bool isNeedProcessAmount() const { return needProcessAmount_ || effectAmountActive_; }

    void setBlendMode(BlendModeType mode);
    void setUseMask(bool use);
    void setEnabled(bool enabled);
    void setLevel(std::size_t level);
    // Reported and clamped when outside 0..1.
    void setOpacity(float opacity);
    // Clamped to 0..1; raises the amount flags while the amount is not 1.
    void setEffectAmount(float amount);
    void setNeedProcessing(bool v) { needProcessing_ = v; }
    void setNeedReblend(bool v) { needReblend_ = v; }
    void setNeedProcessAmount(bool v) { needProcessAmount_ = v; }
    void setLensPreviewEffectAmountChanged(bool v) { lensPreviewEffectAmountChanged_ = v; }

    // The source mask, shared with the brush controller and with copies.
    std::shared_ptr<MaskImage> mask() const;
    // The mask transformed to the output size, replaying the strokes still
    // queued on the controller of the layer this one was copied from.
    std::shared_ptr<const MaskImage> workingMask() const;
    std::shared_ptr<const MaskImage> maskThumbnail() const;
    std::shared_ptr<const MaskImage> maskPreview() const;
    // The mask rendered for other settings (the additional transform kept).
    std::shared_ptr<const MaskImage> maskPreviewForTransform(ImageTransformSettings settings);
    // Shares m; null removes the mask.
    void setMask(std::shared_ptr<MaskImage> m);
    // Works on a copy of m; null removes the mask.
    void setMask(std::shared_ptr<const MaskImage> m);
    void createMaskWithSize(_Size<int> size, float value);
    void removeMask();
    void resetMaskCache();
    // The region changed since the previous call (the empty rectangle: none).
    _Rect<int> getWorkingMaskUpdateRect();
    _Rect<int> getMaskPreviewUpdateRect();

    // Tags are kept sorted without duplicates.
    void setTag(const std::string& tag);
    bool isTagPresent(const std::string& tag) const;
    std::vector<std::string> getTags() const { return tags_; }
    void clearTags() { tags_.clear(); }

    // Set and cleared by the controller that paints this layer's mask.
    void setBrushController(LayerMaskController* controller) { brushController_ = controller; }
    LayerMaskController* brushController() const { return brushController_; }
    // The mask unit itself, whose slots the brush controller fills.
    std::shared_ptr<MaskComputeUnit> maskComputeUnit() const { return maskUnit_; }

    // The mask source changed inside rect; refreshes the held products.
    void updateMask(std::shared_ptr<const MaskImage> mask, _Rect<int> rect);

    // Blending attributes, need-processing, a copy of the mask unit, opacity,
    // enabled and transform; level, tags, use-mask and the effect amount stay.
    BaseLayer& operator=(const BaseLayer& other);

protected:
    BaseLayer() = default;
    BaseLayer(const BaseLayer& other);

    // Settings for the mask unit: the layer's without the additional transform.
    ImageTransformSettings maskSettings() const;
    // The brush replay of a copied layer, then the controller's hook.
    std::shared_ptr<const MaskImage> maskProduct(bool thumbnail) const;

    ImageTransformSettings transformSettings_{};
    std::shared_ptr<MaskComputeUnit> maskUnit_;
    BlendModeType blendMode_ = NORMAL;
    bool needProcessAmount_ = false;
    bool effectAmountActive_ = false;
    bool needReblend_ = false;
    bool needProcessing_ = true;
    bool useMask_ = true;
    bool enabled_ = true;
    bool lensPreviewEffectAmountChanged_ = false;
    float opacity_ = 1.0f;
    std::size_t level_ = 0;
    LayerMaskController* brushController_ = nullptr;
    std::vector<std::string> tags_;
    std::shared_ptr<LayerMaskController> queuedPainting_;
    float effectAmount_ = 1.0f;
};

}  // namespace vusk
