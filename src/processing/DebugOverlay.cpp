/*
 * Holds one set of maker functions and calls them on request, answering null for a maker that is
 * not set.
 */
#include "processing/DebugOverlay.h"

#include <utility>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

// A function-local static is built on the first call, so a registration made while another
// translation unit initialises finds it ready.
RegisteredValue<DebugOverlayMakers>& registered() {
    static RegisteredValue<DebugOverlayMakers> makers;
    return makers;
}

}  // namespace

bool registerDebugOverlay(DebugOverlayMakers makers) {
    registered().set(std::move(makers));
    return true;
}

std::unique_ptr<IFpsCounter> makeFpsCounter() {
    const DebugOverlayMakers makers = registered().get();
    return makers.fpsCounter ? makers.fpsCounter() : nullptr;
}

std::unique_ptr<IDebugTextRenderer> makeDebugTextRenderer() {
    const DebugOverlayMakers makers = registered().get();
    return makers.textRenderer ? makers.textRenderer() : nullptr;
}

}  // namespace vusk
