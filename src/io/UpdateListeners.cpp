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
    std::vector<std::weak_ptr<Listener::Provider>> copies;
    {
        const std::lock_guard<std::mutex> lock(updateListenerMutex());
        copies.reserve(listeners.size());
        for (const Listener& listener : listeners) copies.push_back(listener.provider);
    }
    // Every provider is asked before any callback runs, so a callback that
    // drops another listener's owner does not change who this notification
    // reaches. An empty provider is skipped like a gone one: calling it would
    // throw on the loading thread, which has nobody to catch it.
    std::vector<Listener::Callback> callbacks;
    for (const auto& weak : copies) {
        const auto provider = weak.lock();
        if (!provider || !*provider) continue;
        if (Listener::Callback callback = (*provider)()) callbacks.push_back(std::move(callback));
    }
    for (const auto& callback : callbacks) callback();
}

}  // namespace vusk
