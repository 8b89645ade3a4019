/*
 * Keeps an ordered list of effects and tracks whether they have to be run again. Changing the list
 * raises needProcessing_, and isNeedProcessing raises it too when an effect asks for a recompute.
 * Copies of a layer get clones of the effects, while inserted effects are shared with the caller.
 * The convertLayer functions carry only the BaseLayer part from one kind of layer to the other.
 */
#include "processing/AdjustmentLayer.h"

#include <iterator>

#include "core/Guard.h"
#include "frame/EffectIds.h"
#include "processing/ImageLayer.h"

namespace vusk {

AdjustmentLayer::AdjustmentLayer(std::size_t level) {
    level_ = level;
    needProcessing_ = true;
}

namespace {

// Effects keep state of their own runs: every layer gets its own copies.
std::list<std::shared_ptr<Effect>> cloneEffects(const std::list<std::shared_ptr<Effect>>& effects) {
    // An effect that cannot be cloned is left out, which shifts those behind it: if the second of
    // three fails, the third sits at index 1 in the copy.
    std::list<std::shared_ptr<Effect>> clones;
    for (const auto& effect : effects) {
        std::shared_ptr<Effect> clone = effect ? effect->clone() : nullptr;
        if (clone)
            clones.push_back(std::move(clone));
        else
            VUSK_GUARD("Effect can't be cloned");
    }
    return clones;
}

}  // namespace

AdjustmentLayer::AdjustmentLayer(const AdjustmentLayer& other)
    : BaseLayer(other), effects_(cloneEffects(other.effects_)) {}

AdjustmentLayer& AdjustmentLayer::operator=(const AdjustmentLayer& other) {
    if (this == &other) return *this;
    // Cloned before anything is assigned, so an exception while cloning leaves this layer as it
    // was.
    auto effects = cloneEffects(other.effects_);
    BaseLayer::operator=(other);
    effects_ = std::move(effects);
    baseImageLayer_ = other.baseImageLayer_;
    return *this;
}

AdjustmentLayer::~AdjustmentLayer() = default;

std::shared_ptr<BaseLayer> AdjustmentLayer::copy() const { return std::make_shared<AdjustmentLayer>(*this); }

void AdjustmentLayer::clearCache() {
    // No test for null is needed: both insertion methods refuse an empty pointer and cloneEffects
    // skips one.
    for (const auto& effect : effects_) effect->clearCache();
}

// More than a query: a recompute wanted by one effect is latched in needProcessing_ and stays set
// after this call.
bool AdjustmentLayer::isNeedProcessing() {
    for (const auto& effect : effects_)
        if (effect->isNeedRecompute()) {
            needProcessing_ = true;
            break;
        }
    return needProcessing_;
}

void AdjustmentLayer::pushBackEffect(std::shared_ptr<Effect> effect) {
    if (!effect) {
        VUSK_GUARD("Effect is empty");
        return;
    }
    // Read before the move below, which leaves effect empty.
    const bool lensCorrection = effect->id() == effect_id::VUSKLensCorrectionEffect;
    effects_.push_back(std::move(effect));
    needProcessing_ = true;
    if (!lensCorrection) return;
    // The image layer runs the lens correction itself: its corrected images must be rebuilt.
    if (baseImageLayer_)
        baseImageLayer_->setNeedProcessing(true);
    else
        VUSK_GUARD("Adjustment layer must have base image layer to LensCorrection effect be processed corectly");
}

bool AdjustmentLayer::insertEffectAtIndex(std::shared_ptr<Effect> effect, std::size_t index) {
    if (!effect) {
        VUSK_GUARD("Effect is empty");
        return false;
    }
    auto at = effects_.begin();
    // An index past the end appends: with three effects, index 10 inserts at position 3. Removal
    // is stricter and refuses 3 already.
    std::advance(at, std::min(index, effects_.size()));
    effects_.insert(at, std::move(effect));
    needProcessing_ = true;
    return true;
}

bool AdjustmentLayer::removeEffectAtIndex(std::size_t index) {
    if (index >= effects_.size()) {
        VUSK_GUARD("Index is out of bounds!");
        return false;
    }
    effects_.erase(std::next(effects_.begin(), static_cast<std::ptrdiff_t>(index)));
    needProcessing_ = true;
    return true;
}

// Compares pointers, not contents, so a clone is not found. If the same effect was added twice,
// only the first entry goes.
bool AdjustmentLayer::removeEffect(const std::shared_ptr<Effect>& effect) {
    for (auto it = effects_.begin(); it != effects_.end(); ++it)
        if (*it == effect) {
            effects_.erase(it);
            needProcessing_ = true;
            return true;
        }
    return false;
}

// Unlike removal, an index out of range is an ordinary answer here and reports nothing. The list
// is walked from its start on each call.
std::shared_ptr<Effect> AdjustmentLayer::effectAtIndex(std::size_t index) const {
    if (index >= effects_.size()) return nullptr;
    return *std::next(effects_.begin(), static_cast<std::ptrdiff_t>(index));
}

int AdjustmentLayer::effectIndex(const std::shared_ptr<const Effect>& effect) const {
    int i = 0;
    for (const auto& e : effects_) {
        if (e == effect) return i;
        ++i;
    }
    return -1;
}

std::vector<Parameter> AdjustmentLayer::getEffectParameters(std::size_t index) const {
    // Has to come before the call below, since effectAtIndex would return an empty pointer for
    // such an index.
    if (index >= effects_.size()) {
        VUSK_GUARD("Incorrect effectIdx");
        return {};
    }
    return effectAtIndex(index)->getCurrentParameters();
}

std::vector<std::vector<Parameter>> AdjustmentLayer::getAllEffectsParameters() const {
    std::vector<std::vector<Parameter>> all;
    all.reserve(effects_.size());
    for (const auto& effect : effects_) all.push_back(effect->getCurrentParameters());
    return all;
}

bool AdjustmentLayer::isLensCorrectionLayer() const {
    // The size test also keeps front() from being called on an empty list. A layer with lens
    // correction and any second effect does not count.
    return effects_.size() == 1 && effects_.front()->id() == effect_id::VUSKLensCorrectionEffect;
}

std::shared_ptr<ImageLayer> convertLayer(std::shared_ptr<const AdjustmentLayer> layer, std::shared_ptr<Image> image) {
    auto converted = std::make_shared<ImageLayer>(std::move(image));
    // The cast selects BaseLayer's assignment, so the effects stay behind and the new layer keeps
    // the image it was built with. For an empty layer the result is a plain new image layer, not
    // null.
    if (layer)
        static_cast<BaseLayer&>(*converted) = *layer;
    else
        VUSK_GUARD("Can't convert layer");
    return converted;
}

// The result starts with no effects, and the picture of the image layer is not carried over.
std::shared_ptr<AdjustmentLayer> convertLayer(std::shared_ptr<const ImageLayer> layer) {
    auto converted = std::make_shared<AdjustmentLayer>(0);
    if (layer)
        static_cast<BaseLayer&>(*converted) = *layer;
    else
        VUSK_GUARD("Can't convert layer");
    return converted;
}

}  // namespace vusk
