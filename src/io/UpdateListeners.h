// The update listeners of a progressively loading image source: the host
// registers them, the loading thread tells them when better pixels arrived.
#pragma once

#include <list>

#include "core/Listener.h"

namespace vusk {

// Appends a copy of listener under the process-wide listener mutex.
void addUpdateListener(std::list<Listener>& listeners, Listener listener);

// Asks, in registration order, every listener's provider that still exists
// for its callback, then runs the callbacks that are not empty, in the same
// order, after all providers have been asked. The providers are copied under
// the mutex and run after it is released, so a provider or a callback may
// itself register a listener (which this notification then does not reach).
// Listeners are never removed.
void notifyUpdateListeners(const std::list<Listener>& listeners);

}  // namespace vusk
