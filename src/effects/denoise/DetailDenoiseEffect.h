// Softens or strengthens the fine luma detail where the image has edges and
// texture: the luma's difference to its guided-filtered base is scaled by
// the "Amount" gain under an edge mask, and the change of luma is applied to
// the pixel as one gain, pulled back toward 1 in bright pixels by
// "Protection".
#pragma once

#include <cstdint>

#include "processing/Effect.h"
#include "processing/ExportPoolWarming.h"

namespace vusk {

class DenoiseDetailsEffect : public Effect, public NamesFirstPoolBlock {
public:
    DenoiseDetailsEffect();
    ~DenoiseDetailsEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" -100..100 default 0, "Protection" 0..100 default 0, "Masking"
    // 0..100 default 35.
    std::vector<Parameter> defaultParameters() const override;
    // Each output pixel is made from its input pixel alone, once the base
    // reaches it.
    bool writesInPlace() const override { return true; }
    // The luma plane, the first block an export takes.
    std::uint64_t firstPoolBlockBytes(_Size<int> size) const override;
};

// The guided filter's radius for an input width pixels wide taken from a
// picture ratio times wider; the filter truncates it to whole pixels.
float detailDenoiseRadius(int width, float ratio);

}  // namespace vusk
