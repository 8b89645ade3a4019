// The start-up and tear-down work of the areas above the frame (models,
// profiles, tiled processors). Each area registers its step when the library
// loads; vuskInit runs the steps stage by stage and vuskTearDown their
// tear-downs, so the frame names none of those areas.
#pragma once

#include <functional>

#include "frame/VuskContext.h"

namespace vusk {

// The order in which the steps run at start-up.
enum class StartupStage : int { Models = 0, Profiles = 1, Processors = 2 };

struct StartupStep {
    StartupStage stage = StartupStage::Models;
    // Called with the context of the full start-up, or with null for the
    // start-up without one.
    std::function<void(const SVuskContext* context)> init;
    std::function<void()> tearDown;
};

// Returns true so it can initialise a namespace-scope constant.
bool registerStartupStep(StartupStep step);

// The steps of each stage in turn, lower stages first.
void runStartupSteps(const SVuskContext* context);
// The tear-downs of the later stages first.
void runTearDownSteps();

}  // namespace vusk
