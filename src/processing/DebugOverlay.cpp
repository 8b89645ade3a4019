#include "processing/DebugOverlay.h"

#include <mutex>
#include <utility>

namespace vusk {

namespace {

struct Registry {
    std::mutex mutex;
    DebugOverlayMakers makers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

DebugOverlayMakers registered() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.makers;
}

}  // namespace

bool registerDebugOverlay(DebugOverlayMakers makers) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.makers = std::move(makers);
    return true;
}

std::unique_ptr<IFpsCounter> makeFpsCounter() {
    const DebugOverlayMakers makers = registered();
    return makers.fpsCounter ? makers.fpsCounter() : nullptr;
}

std::unique_ptr<IDebugTextRenderer> makeDebugTextRenderer() {
    const DebugOverlayMakers makers = registered();
    return makers.textRenderer ? makers.textRenderer() : nullptr;
}

}  // namespace vusk
