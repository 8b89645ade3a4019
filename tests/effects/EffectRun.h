// Runs an effect on small hand-made images for the effect tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EffectTestImages.h"
#include "processing/Effect.h"
#include "processing/EffectFactory.h"

namespace vusk::test {

using RgbImage = _ImageData<PixelRGB<float>>;

// One pixel per entry.
inline std::shared_ptr<RgbImage> rowImage(const std::vector<PixelRGB<float>>& pixels) {
    auto image = std::make_shared<RgbImage>(_Size<int>(static_cast<int>(pixels.size()), 1), TOLVA_RGB);
    for (std::size_t i = 0; i < pixels.size(); ++i) image->data()[i] = pixels[i];
    return image;
}

// One grey pixel per value.
inline std::shared_ptr<RgbImage> greyRow(const std::vector<float>& values) {
    std::vector<PixelRGB<float>> pixels;
    for (float v : values) pixels.emplace_back(v, v, v);
    return rowImage(pixels);
}

// The effect made by the factory with its first parameter at value.
inline std::shared_ptr<Effect> makeEffect(const std::string& id, float value) {
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
    if (effect && !effect->parameters().empty()) effect->parameters()[0].setValue(value);
    return effect;
}

}  // namespace vusk::test
