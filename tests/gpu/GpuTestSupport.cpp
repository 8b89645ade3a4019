/*
 * Switches processor OpenCL devices on during static initialisation, then reads and extends the
 * one process-wide context list that the manager singleton keeps.
 */
#include "GpuTestSupport.h"

#include "frame/Settings.h"

namespace vusk::test {

namespace {

// Before main, so before anything builds the device list.
const bool kProcessorDevicesAdmitted = [] {
    setSetting<bool>(kOpenCLAllowCPUDevicesSetting, true);
    return true;
}();

}  // namespace

std::vector<std::shared_ptr<CLContext>> openCLContexts() {
    (void)kProcessorDevicesAdmitted;
    return CLContextsManager::instance().contexts();
}

void doubleTheFirstContext() {
    auto& manager = CLContextsManager::instance();
    // Needs a non-empty list: front() on an empty vector is undefined.
    const auto first = manager.contexts().front();
    manager.add(std::make_shared<CLContext>(first->device(), first->getIndex() + 1));
}

}  // namespace vusk::test
