/*
 * Scales the steady clock's seconds by CLOCKS_PER_SEC, keeping the fraction of a tick.
 */
#include "core/ClockTicks.h"

#include <chrono>
#include <ctime>

namespace vusk {

double clockTicks() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() * static_cast<double>(CLOCKS_PER_SEC);
}

}  // namespace vusk
