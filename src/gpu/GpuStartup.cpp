// Asks for the tiled processors when the library starts (they are made at
// their first use) and releases them, with the OpenCL devices and contexts,
// at tear-down.
#include "frame/StartupSteps.h"
#include "gpu/CLManagers.h"
#include "gpu/HIFilters.h"

namespace vusk {

namespace {

void registerProcessors(const SVuskContext*) { deferHIFiltersRegistration(); }

void releaseProcessors() {
    unregisterHIFilters();
    // Lists no one asked for are not made only to be emptied.
    if (CLDevicesManager::listed()) CLDevicesManager::instance().clear();
    if (CLContextsManager::listed()) CLContextsManager::instance().clear();
}

[[maybe_unused]] const bool kRegistered =
    registerStartupStep({StartupStage::Processors, registerProcessors, releaseProcessors});

}  // namespace

}  // namespace vusk
