// Places the processed image on a layer's working canvas, as the processing
// core does for effects that work in canvas coordinates.
#pragma once

#include <memory>

#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk::test {

// The input placed at placement on a canvas of canvasSize.
inline void place(Effect& effect, _Size<int> canvasSize, _Rect<float> placement, CropDescription crop = {}) {
    auto settings = std::make_shared<ImageTransformSettings>();
    settings->canvasSize = canvasSize;
    settings->regionRect = placement;
    settings->crop = crop;
    effect.setAdditionalSettings(std::make_shared<EffectAdditionalSettings>(settings, false));
}

inline void placeWhole(Effect& effect, int w, int h) {
    place(effect, {w, h}, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)});
}

}  // namespace vusk::test
