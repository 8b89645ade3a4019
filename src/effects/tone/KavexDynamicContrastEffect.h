// Local contrast by grid histogram equalisation that can spare faces, made
// for "VUSKKavexDynamicContrastEffect" (six controls) and constructed for
// "VUSKKavexTovanaExpertEffect" (seven tuning controls that take the place of
// the matching settings keys, then the six). Each identifier reads its own
// settings file.
//
// The equalisation is DynamicContrastEngine's, with an engine (and caches) of
// this class's own. After it the result fades back to the input where the
// smoothed luminance lies beyond the black and white thresholds, and faces
// (from the source image's landmarks) can keep their saturation (modes 1 to
// 29), also their lightness (mode 20), or get the input back after every
// pass (mode 30).
#pragma once

#include <memory>
#include <string>

#include "effects/tone/DynamicContrastCommon.h"

namespace vusk {

class KavexDynamicContrastEffect : public DynamicContrastEffectBase {
public:
    explicit KavexDynamicContrastEffect(const std::string& id);

    bool processImage(EffectCallContext& ctx) override;
    // Made directly: the factory has no creator for the expert identifier.
    std::shared_ptr<Effect> clone() const override;

    // The engine (and caches) shared by every effect of this class.
    static DynamicContrastEngine& engine();
};

}  // namespace vusk
