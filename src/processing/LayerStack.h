// The layers of a stack as the processing walks them: a layer's subtree, an
// adjustment layer's effects in order, the additional settings a layer's
// transform makes, and whether an image holds camera raw data.
#pragma once

#include <memory>
#include <vector>

#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

// The first layer after it that is not in its subtree.
template <class It>
It subtreeEnd(It it, It end) {
    const std::size_t level = (*it)->level();
    ++it;
    while (it != end && (*it)->level() > level) ++it;
    return it;
}

// A transform without the layer's additional transform.
inline ImageTransformSettings withoutExtraTransform(ImageTransformSettings s) {
    s.transformKind = 0;
    s.setAffineTransform(AffineTransform{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    return s;
}

inline bool isRawImage(const std::shared_ptr<Image>& image) {
    const auto metadata = image ? image->metadata() : nullptr;
    return metadata && metadata->cameraRecord.isRaw;
}

inline std::shared_ptr<EffectAdditionalSettings> additionalSettingsFor(const ImageTransformSettings& transform,
                                                                       bool applyTransform) {
    return std::make_shared<EffectAdditionalSettings>(std::make_shared<const ImageTransformSettings>(transform),
                                                      applyTransform);
}

inline std::vector<std::shared_ptr<Effect>> effectsOf(const AdjustmentLayer& layer) {
    std::vector<std::shared_ptr<Effect>> effects;
    for (std::size_t i = 0; i < layer.effectsCount(); ++i) effects.push_back(layer.effectAtIndex(i));
    return effects;
}

}  // namespace vusk
