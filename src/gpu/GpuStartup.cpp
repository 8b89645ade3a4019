// Registers the tiled processors when the library starts, on a thread of
// their own, and releases them, with the OpenCL devices and contexts, at
// tear-down.
#include "frame/StartupSteps.h"
#include "gpu/CLManagers.h"
#include "gpu/HIFilters.h"

namespace vusk {

namespace {

void registerProcessors(const SVuskContext*) { startHIFiltersRegistration(); }

void releaseProcessors() {
    unregisterHIFilters();
    CLDevicesManager::instance().clear();
    CLContextsManager::instance().clear();
}

[[maybe_unused]] const bool kRegistered =
    registerStartupStep({StartupStage::Processors, registerProcessors, releaseProcessors});

}  // namespace

}  // namespace vusk
