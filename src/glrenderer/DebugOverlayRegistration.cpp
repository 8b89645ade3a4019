// Gives every image processor this area's frame-rate counter and debug-text
// renderer for its debug overlay.
#include <memory>

#include "glrenderer/DebugTextRenderer.h"
#include "glrenderer/FpsCounter.h"
#include "processing/DebugOverlay.h"

namespace vusk {

namespace {

[[maybe_unused]] const bool kRegistered =
    registerDebugOverlay({[] { return std::unique_ptr<IFpsCounter>(std::make_unique<FpsCounter>()); },
                          [] { return std::unique_ptr<IDebugTextRenderer>(std::make_unique<DebugTextRenderer>()); }});

}  // namespace

}  // namespace vusk
