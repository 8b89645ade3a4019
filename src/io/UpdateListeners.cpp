#include "io/UpdateListeners.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/Globals.h"

namespace vusk {

void addUpdateListener(std::list<Listener>& listeners, Listener listener) {
    const std::lock_guard<std::mutex> lock(updateListenerMutex());
    listeners.push_back(std::move(listener));
}

void notifyUpdateListeners(const std::list<Listener>& listeners) {
    std::vector<std::weak_ptr<std::function<void()>>> copies;
    {
        const std::lock_guard<std::mutex> lock(updateListenerMutex());
        copies.reserve(listeners.size());
        for (const Listener& listener : listeners) copies.push_back(listener.callback);
    }
    // Every live callable is taken before any runs, so a callback that drops
    // another listener's owner does not change who this notification reaches.
    std::vector<std::shared_ptr<std::function<void()>>> callbacks;
    for (const auto& weak : copies)
        if (auto callable = weak.lock(); callable && *callable) callbacks.push_back(std::move(callable));
    for (const auto& callback : callbacks) (*callback)();
}

}  // namespace vusk
