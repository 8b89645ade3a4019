#include "gpu/CLManagers.h"

namespace vusk {

CLDevicesManager& CLDevicesManager::instance() {
    static CLDevicesManager manager;
    return manager;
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
    static CLContextsManager manager;
    return manager;
}

void CLContextsManager::clear() {
    std::lock_guard lock(mutex_);
    contexts_.clear();
}

std::vector<std::shared_ptr<CLContext>> CLContextsManager::contexts() const {
    std::lock_guard lock(mutex_);
    return contexts_;
}

void CLContextsManager::add(std::shared_ptr<CLContext> context) {
    std::lock_guard lock(mutex_);
    contexts_.push_back(std::move(context));
}

}  // namespace vusk
