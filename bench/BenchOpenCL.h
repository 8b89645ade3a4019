// The OpenCL switch for benchmarks: whatever device is listed runs, a
// processor device admitted (run the OpenCL benchmark alone, with
// --benchmark_filter, so that it is the process's first OpenCL user).
#pragma once

#include <benchmark/benchmark.h>

#include "frame/Settings.h"
#include "gpu/CLManagers.h"

namespace vusk::bench {

// False, with the run marked skipped, when no device is listed.
inline bool admitOpenCL(benchmark::State& state) {
    setSetting<bool>(kOpenCLAllowCPUDevicesSetting, true);
    if (!CLContextsManager::instance().empty()) return true;
    state.SkipWithError("no OpenCL device");
    return false;
}

struct OpenCLSwitchedOn {
    OpenCLSwitchedOn() { setSetting<bool>(kOpenCLEnableSetting, true); }
};

// An effect made with its OpenCL path switched on (the switch is read once,
// when the effect is made, and is off again afterwards).
template <class E>
struct OpenCLEffect : private OpenCLSwitchedOn {
    E effect;
    OpenCLEffect() { setSetting<bool>(kOpenCLEnableSetting, false); }
};

}  // namespace vusk::bench
