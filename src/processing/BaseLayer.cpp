/*
 * Turns changes of a layer's settings into flags that tell the processor how much to redo:
 * needProcessing_ for its operations, needReblend_ for the blend alone, and the amount flags for
 * the effect amount. The mask lives in a MaskComputeUnit that exists only while the layer has a
 * mask, so a null maskUnit_ means no mask. The working mask and the thumbnail both come through
 * maskProduct(), where queued strokes and the brush controller get their turn before the unit is
 * read.
 */
#include "processing/BaseLayer.h"

#include <algorithm>
#include <cmath>

#include "core/Guard.h"
#include "frame/Log.h"
#include "processing/LayerMaskController.h"

namespace vusk {

BaseLayer::~BaseLayer() = default;

// The controller pointer is not copied: the copy starts with brushController_ null and keeps only
// the queue of strokes.
BaseLayer::BaseLayer(const BaseLayer& other) {
    // A copy of a layer being painted replays the strokes still queued there.
    if (other.brushController_) queuedPainting_ = other.brushController_->queuedPainting();
    if (other.maskUnit_) maskUnit_ = std::make_shared<MaskComputeUnit>(*other.maskUnit_);
    useMask_ = other.useMask_;
    blendMode_ = other.blendMode_;
    opacity_ = other.opacity_;
    enabled_ = other.enabled_;
    level_ = other.level_;
    transformSettings_ = other.transformSettings_;
    tags_ = other.tags_;
    effectAmount_ = other.effectAmount_;
    needProcessing_ = true;
    needReblend_ = false;
    // effectAmountActive_ keeps isNeedProcessAmount() true for an amount below 1 even after
    // needProcessAmount_ has been lowered.
    needProcessAmount_ = effectAmountActive_ = other.effectAmount_ != 1.0f;
    lensPreviewEffectAmountChanged_ = false;
}

BaseLayer& BaseLayer::operator=(const BaseLayer& other) {
    if (this == &other) return *this;
    blendMode_ = other.blendMode_;
    needProcessing_ = other.needProcessing_;
    maskUnit_ = other.maskUnit_ ? std::make_shared<MaskComputeUnit>(*other.maskUnit_) : nullptr;
    opacity_ = other.opacity_;
    enabled_ = other.enabled_;
    transformSettings_ = other.transformSettings_;
    return *this;
}

bool BaseLayer::isNeedBlend() const {
    // Because needReblend_ counts too, a layer set back from MULTIPLY to NORMAL at full opacity
    // still reports a blend until that flag is lowered.
    return opacity_ != 1.0f || blendMode_ != NORMAL || needReblend_ || (maskUnit_ && useMask_);
}

void BaseLayer::setBlendMode(BlendModeType mode) {
    if (mode != blendMode_) needReblend_ = true;
    blendMode_ = mode;
}

void BaseLayer::setUseMask(bool use) {
    if (use != useMask_) needReblend_ = true;
    useMask_ = use;
}

void BaseLayer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    needProcessing_ = true;
}

void BaseLayer::setLevel(std::size_t level) {
    level_ = level;
    needProcessing_ = true;
}

void BaseLayer::setOpacity(float value) {
    if (value < 0.0f || value > 1.0f || std::isnan(value)) {
        VUSK_GUARD("Opacity isn't in range [0..1]");
        // Written as !(value > 0) so that NaN, which fails every comparison, ends at 0; 1.7
        // becomes 1 and -0.2 becomes 0.
        value = !(value > 0.0f) ? 0.0f : std::min(value, 1.0f);
    }
    if (isFloatEqual(value, opacity_)) return;
    // Going from 1 to 0.5 or from 0.3 to 0.6 only reblends, while 0.5 to 1 takes the other branch.
    // The test needs the old opacity, so the new one is stored last.
    if (opacity_ == 1.0f || value != 1.0f)
        needReblend_ = true;
    else
        // Back at full opacity the layer may need no blend at all, so the
        // processor has to rebuild its operations.
        needProcessing_ = true;
    opacity_ = value;
}

void BaseLayer::setEffectAmount(float value) {
    // Only 1 to 1 is skipped; setting 0.5 twice raises the flags again.
    if (value == 1.0f && effectAmount_ == 1.0f) return;
    if (value >= 0.0f && value <= 1.0f)
        effectAmount_ = value;
    else {
        LogComment("Effect amount %g is outside the range [0..1] and is clamped", static_cast<double>(value));
        effectAmount_ = !(value > 0.0f) ? 0.0f : std::min(value, 1.0f);
    }
    needProcessAmount_ = effectAmountActive_ = effectAmount_ != 1.0f;
    // Going from 0.5 back to 1 lowers both amount flags, so this flag alone reports that change.
    lensPreviewEffectAmountChanged_ = true;
}

void BaseLayer::setTransform(const ImageTransformSettings& settings) {
    if (settings == transformSettings_) return;
    transformSettings_ = settings;
    // maskSettings() reads transformSettings_, so the new settings must already be stored here.
    if (maskUnit_) maskUnit_->setTransformSettings(maskSettings());
    needProcessing_ = true;
}

ImageTransformSettings BaseLayer::maskSettings() const {
    ImageTransformSettings s = transformSettings_;
    s.transformKind = 0;
    s.transform = AffineTransform{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return s;
}

std::shared_ptr<MaskImage> BaseLayer::mask() const { return maskUnit_ ? maskUnit_->getImage() : nullptr; }

std::shared_ptr<const MaskImage> BaseLayer::maskProduct(bool thumbnail) const {
    if (!maskUnit_) return nullptr;
    // Taken before the replay, which fills the same slot; tested afterwards, it would skip the
    // controller's hook whenever strokes had been replayed.
    const bool missing = thumbnail ? !maskUnit_->hasThumbnail() : !maskUnit_->hasFullResult();
    if (queuedPainting_) {
        ImageTransformSettings s = maskUnit_->transformSettings();
        if (thumbnail) {
            // The thumbnail covers the whole canvas, whatever region the layer's own settings
            // select.
            s.regionRect = maskUnit_->canvasRect();
            s.outputSize = maskUnit_->thumbnailSize();
            maskUnit_->setThumbnail(queuedPainting_->getMaskPreviewForTransformSettings(s));
        } else {
            maskUnit_->setFullResult(queuedPainting_->getMaskPreviewForTransformSettings(s));
        }
    }
    if (brushController_ && missing) {
        if (thumbnail)
            brushController_->shouldCreateMaskThumbnail();
        else
            brushController_->shouldCreateWorkingMask();
    }
    return thumbnail ? maskUnit_->getThumbnail() : maskUnit_->getFullResult();
}

std::shared_ptr<const MaskImage> BaseLayer::workingMask() const { return maskProduct(false); }

std::shared_ptr<const MaskImage> BaseLayer::maskThumbnail() const { return maskProduct(true); }

std::shared_ptr<const MaskImage> BaseLayer::maskPreview() const {
    return maskUnit_ ? maskUnit_->getPreview() : nullptr;
}

std::shared_ptr<const MaskImage> BaseLayer::maskPreviewForTransform(ImageTransformSettings settings) {
    std::shared_ptr<const MaskImage> result;
    if (brushController_) result = brushController_->getMaskPreviewForTransformSettings(settings);
    if (!result && maskUnit_) {
        // A temporary unit takes the requested settings, so the layer's own unit keeps its
        // transform.
        MaskComputeUnit unit(maskUnit_->getImage());
        unit.setTransformSettings(settings);
        result = unit.getFullResult();
    }
    return result;
}

void BaseLayer::setMask(std::shared_ptr<MaskImage> m) {
    if (m) {
        maskUnit_ = std::make_shared<MaskComputeUnit>(std::move(m));
        maskUnit_->setTransformSettings(maskSettings());
    } else {
        removeMask();
    }
    // Raised even when null is set on a layer that had no mask.
    needReblend_ = true;
}

void BaseLayer::setMask(std::shared_ptr<const MaskImage> m) {
    // Both branches have the non-const pointer type, so this picks the sharing overload and does
    // not call itself again.
    setMask(m ? std::make_shared<MaskImage>(*m) : std::shared_ptr<MaskImage>{});
}

void BaseLayer::createMaskWithSize(_Size<int> size, float value) {
    maskUnit_ = std::make_shared<MaskComputeUnit>(size);
    maskUnit_->setTransformSettings(maskSettings());
    maskUnit_->getImage()->setFillWith(value);
    needReblend_ = true;
}

void BaseLayer::removeMask() {
    if (maskUnit_) needReblend_ = true;
    maskUnit_.reset();
}

void BaseLayer::resetMaskCache() {
    if (maskUnit_) maskUnit_->resetCache();
}

_Rect<int> BaseLayer::getWorkingMaskUpdateRect() { return maskUnit_ ? maskUnit_->takeUpdateRect() : _Rect<int>{}; }

_Rect<int> BaseLayer::getMaskPreviewUpdateRect() {
    return maskUnit_ ? maskUnit_->takePreviewUpdateRect() : _Rect<int>{};
}

void BaseLayer::updateMask(std::shared_ptr<const MaskImage> mask, _Rect<int> rect) {
    if (maskUnit_) {
        maskUnit_->updateFullResultInRect(mask, rect);
        maskUnit_->updateSourceInRect(mask, rect);
    }
    needReblend_ = true;
}

void BaseLayer::setTag(const std::string& tag) {
    if (isTagPresent(tag)) return;
    tags_.push_back(tag);
    std::sort(tags_.begin(), tags_.end());
}

bool BaseLayer::isTagPresent(const std::string& tag) const {
    return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

}  // namespace vusk
