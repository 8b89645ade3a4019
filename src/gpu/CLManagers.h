// Process-wide lists of OpenCL devices and contexts. Each list is built on
// first use and never rebuilt; after clear() it stays empty, and effects
// treat an empty context pool as the absence of OpenCL.
//
// Only GPU devices are listed, unless the settings-store key
// "OpenCLprocessing.allowCPUDevices" (bool, default false, read once when the
// device list is built) admits processor devices too, as the tests do for a
// CPU OpenCL driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vusk {

class CLDevice;
class CLContext;

inline constexpr const char* kOpenCLAllowCPUDevicesSetting = "OpenCLprocessing.allowCPUDevices";
inline constexpr const char* kOpenCLEnableSetting = "OpenCLprocessing.enable";

// At most this many devices are taken from one platform.
inline constexpr unsigned kMaxDevicesPerPlatform = 100;

class CLDevicesManager {
public:
    // The list, enumerated on the first call (platform order, then device order).
    static CLDevicesManager& instance();
    // Whether instance() has enumerated the devices, without enumerating them.
    static bool listed();
    void clear();
    std::vector<std::shared_ptr<CLDevice>> devices() const;
    void add(std::shared_ptr<CLDevice> device);

private:
    CLDevicesManager() = default;
    void enumerateDevices();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CLDevice>> devices_;
};

class CLContextsManager {
public:
    // One context per device of CLDevicesManager for which one could be made
    // (a failing device is skipped with its error on standard error).
    static CLContextsManager& instance();
    // Whether instance() has made its contexts, without making them.
    static bool listed();
    void clear();
    std::vector<std::shared_ptr<CLContext>> contexts() const;
    bool empty() const;
    void add(std::shared_ptr<CLContext> context);

    // Round robin over the contexts; throws std::runtime_error
    // "CLContextsManager::getNextContext(): No context" when there is none.
    std::shared_ptr<CLContext> getNextContext();
    // The first context with memory of its own, else the round-robin pick.
    std::shared_ptr<CLContext> getDedicatedContext();
    void setKernelsDirectory(const std::string& directory);
    // The round-robin counter; clear() leaves it as it is.
    std::int32_t nextIndex() const { return nextIndex_.load(); }

private:
    CLContextsManager() = default;
    std::shared_ptr<CLContext> pickNext();

    mutable std::mutex mutex_;
    std::atomic<std::int32_t> nextIndex_{0};
    std::vector<std::shared_ptr<CLContext>> contexts_;
};

// The decision an effect with an OpenCL path makes once, in its constructor:
// true when a context exists and "OpenCLprocessing.enable" (read, and so
// stored, only then; default false) is true. Listing the devices loads every
// installed OpenCL driver, so while no one has listed them yet they are
// listed only when the switch is already stored as true; a switch that is
// off or missing then gives false and stays as it is.
bool openCLPathEnabled();

}  // namespace vusk
