/*
 * Keeps one process-wide set of raw hooks, which a later registration replaces.
 */
#include "io/RawSourceHooks.h"

#include <utility>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

RegisteredValue<RawSourceHooks>& registered() {
    // Made on first use, so a registration during static initialisation finds it ready.
    static RegisteredValue<RawSourceHooks> hooks;
    return hooks;
}

}  // namespace

bool registerRawSourceHooks(RawSourceHooks hooks) {
    registered().set(std::move(hooks));
    return true;
}

RawSourceHooks rawSourceHooks() { return registered().get(); }

}  // namespace vusk
