// Process-wide lists of OpenCL devices and contexts. Each list is built on
// first use and never rebuilt; after clear() it stays empty, and effects
// treat an empty context pool as the absence of OpenCL.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace vusk {

class CLDevice;
class CLContext;

class CLDevicesManager {
public:
    static CLDevicesManager& instance();
    void clear();
    std::vector<std::shared_ptr<CLDevice>> devices() const;
    void add(std::shared_ptr<CLDevice> device);

private:
    CLDevicesManager() = default;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CLDevice>> devices_;
};

class CLContextsManager {
public:
    static CLContextsManager& instance();
    void clear();
    std::vector<std::shared_ptr<CLContext>> contexts() const;
    void add(std::shared_ptr<CLContext> context);

private:
    CLContextsManager() = default;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CLContext>> contexts_;
};

}  // namespace vusk
