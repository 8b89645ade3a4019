#include "gpu/CLManagers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "frame/ConsoleStream.h"
#include "frame/Settings.h"
#include "gpu/CLContext.h"

namespace vusk {

namespace {

// Name and vendor are read into 128 bytes; a longer text is cut there (and a
// driver that refuses the short buffer leaves it empty).
std::string shortDeviceText(cl_device_id device, cl_device_info what) {
    char text[128] = {};
    clGetDeviceInfo(device, what, sizeof text - 1, text, nullptr);
    return std::string(text, strnlen(text, sizeof text - 1));
}

// Set once each list has been built; the lists are never rebuilt.
std::atomic<bool> gDevicesListed{false};
std::atomic<bool> gContextsListed{false};

}  // namespace

CLDevicesManager& CLDevicesManager::instance() {
    static CLDevicesManager& manager = []() -> CLDevicesManager& {
        static CLDevicesManager built;
        built.enumerateDevices();
        gDevicesListed = true;
        return built;
    }();
    return manager;
}

bool CLDevicesManager::listed() { return gDevicesListed; }

// Queries are not checked: a failing one leaves its count at 0 and the
// platform adds nothing.
void CLDevicesManager::enumerateDevices() {
    const bool allowCPU = getSetting<bool>(kOpenCLAllowCPUDevicesSetting, false);
    const cl_device_type wanted = CL_DEVICE_TYPE_GPU | (allowCPU ? CL_DEVICE_TYPE_CPU : 0);

    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS) platformCount = 0;
    consoleStream << "OpenCL platforms: " << platformCount << "\n";
    if (platformCount == 0) return;
    std::vector<cl_platform_id> platforms(platformCount);
    if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return;

    for (cl_platform_id platform : platforms) {
        cl_uint deviceCount = 0;
        std::vector<cl_device_id> ids(kMaxDevicesPerPlatform);
        if (clGetDeviceIDs(platform, wanted, kMaxDevicesPerPlatform, ids.data(), &deviceCount) != CL_SUCCESS)
            deviceCount = 0;
        consoleStream << "OpenCL devices:\n";
        const cl_uint taken = std::min<cl_uint>(deviceCount, kMaxDevicesPerPlatform);
        for (cl_uint i = 0; i < taken; ++i) {
            const std::string name = shortDeviceText(ids[i], CL_DEVICE_NAME);
            const std::string vendor = shortDeviceText(ids[i], CL_DEVICE_VENDOR);
            consoleStream << " " << name << " | " << vendor << "\n";
            add(std::make_shared<CLDevice>(ids[i], name, vendor));
        }
    }
}

void CLDevicesManager::clear() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

std::vector<std::shared_ptr<CLDevice>> CLDevicesManager::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

void CLDevicesManager::add(std::shared_ptr<CLDevice> device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

CLContextsManager& CLContextsManager::instance() {
    static CLContextsManager& manager = []() -> CLContextsManager& {
        static CLContextsManager built;
        const auto devices = CLDevicesManager::instance().devices();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            try {
                built.add(std::make_shared<CLContext>(devices[i], static_cast<std::uint32_t>(i)));
            } catch (const std::runtime_error& error) {
                std::fprintf(stderr, "%s\n", error.what());
            }
        }
        gContextsListed = true;
        return built;
    }();
    return manager;
}

bool CLContextsManager::listed() { return gContextsListed; }

void CLContextsManager::clear() {
    std::lock_guard lock(mutex_);
    contexts_.clear();
}

std::vector<std::shared_ptr<CLContext>> CLContextsManager::contexts() const {
    std::lock_guard lock(mutex_);
    return contexts_;
}

bool CLContextsManager::empty() const {
    std::lock_guard lock(mutex_);
    return contexts_.empty();
}

void CLContextsManager::add(std::shared_ptr<CLContext> context) {
    std::lock_guard lock(mutex_);
    contexts_.push_back(std::move(context));
}

std::shared_ptr<CLContext> CLContextsManager::pickNext() {
    if (contexts_.empty()) throw std::runtime_error("CLContextsManager::getNextContext(): No context");
    const auto pick = static_cast<std::uint64_t>(static_cast<std::int64_t>(nextIndex_.fetch_add(1)));
    return contexts_[pick % contexts_.size()];
}

std::shared_ptr<CLContext> CLContextsManager::getNextContext() {
    std::lock_guard lock(mutex_);
    return pickNext();
}

std::shared_ptr<CLContext> CLContextsManager::getDedicatedContext() {
    std::lock_guard lock(mutex_);
    if (contexts_.empty()) throw std::runtime_error("CLContextsManager::getNextContext(): No context");
    for (const auto& context : contexts_)
        if (context->isDedicated()) return context;
    return pickNext();
}

void CLContextsManager::setKernelsDirectory(const std::string& directory) {
    for (const auto& context : contexts()) context->setKernelsDirectory(directory);
}

bool openCLPathEnabled() {
    if (!CLContextsManager::listed() &&
        !(hasSetting(kOpenCLEnableSetting) && getSetting<bool>(kOpenCLEnableSetting, false)))
        return false;
    if (CLContextsManager::instance().empty()) return false;
    return getSetting<bool>(kOpenCLEnableSetting, false);
}

}  // namespace vusk
