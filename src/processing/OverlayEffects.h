// Entry points of the overlay effects that post-processing draws over a
// result: the hot and cold pixels, the black-and-white clipping map and the
// fill colour of the show-mask overlay. Each effect registers the runner
// that configures and runs it; while one is not part of the build, its
// overlay is skipped with a log line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "processing/Effect.h"

namespace vusk {

// Which clipping overlay post-processing draws.
enum OverlayPixelsType : std::int32_t {
    // Hot and cold pixels, as the processor's two switches say.
    OverlayPixelsNone = 0,
    OverlayPixelsShadowClipping = 1,
    OverlayPixelsHighlightClipping = 2,
};

// What each runner's option means.
namespace overlay_option {
inline constexpr int kShowHotPixels = 1;
inline constexpr int kShowColdPixels = 2;
inline constexpr int kHighlightClipping = 0;
inline constexpr int kShadowClipping = 1;
}  // namespace overlay_option

// Configures an effect of the runner's identifier with option and runs it
// through processImageWrapper on ctx.
using OverlayRunner = std::function<bool(EffectCallContext& ctx, int option)>;

// Meant for namespace-scope registrars while the library loads; a second
// runner for one identifier keeps the first.
bool registerOverlayRunner(const std::string& id, OverlayRunner runner);
bool hasOverlayRunner(const std::string& id);
// False, after a comment log line, when no runner is registered for id.
bool runOverlayEffect(const std::string& id, EffectCallContext& ctx, int option);

}  // namespace vusk
