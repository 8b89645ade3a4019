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

}  // namespace vusk::test
