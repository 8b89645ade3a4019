// The layers of a stack as the processing walks them: an adjustment layer's
// effects in order, the additional settings a layer's transform makes, and
// whether an image holds camera raw data.
#pragma once

#include <memory>
#include <vector>

#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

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
