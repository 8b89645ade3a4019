// The overlay effects that post-processing draws over a result: the hot and
// cold pixels, the black-and-white clipping map and the fill colour of the
// show-mask overlay. Each is an effect of the factory (the first two internal:
// a user does not add them to a layer) that also takes the processor's option;
// while one is not part of the build, its overlay is skipped with a log line.
#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"
#include "processing/Effect.h"

namespace vusk {

// Which clipping overlay post-processing draws.
enum OverlayPixelsType : std::int32_t {
    // Hot and cold pixels, as the processor's two switches say.
    OverlayPixelsNone = 0,
    OverlayPixelsShadowClipping = 1,
    OverlayPixelsHighlightClipping = 2,
};

// What each overlay's option means.
namespace overlay_option {
inline constexpr int kShowHotPixels = 1;
inline constexpr int kShowColdPixels = 2;
inline constexpr int kHighlightClipping = 0;
inline constexpr int kShadowClipping = 1;
}  // namespace overlay_option

// An effect post-processing can draw over a result, configured by one option.
class VUSK_API OverlayEffect : public Effect {
public:
    using Effect::Effect;

    virtual void setOverlayOption(int option) = 0;
};

// Makes the overlay effect of id through the factory, sets option and runs
// it through processImageWrapper on ctx. False, after a comment log line,
// when the factory has no overlay effect of that identifier.
VUSK_API bool runOverlayEffect(const std::string& id, EffectCallContext& ctx, int option);

}  // namespace vusk
