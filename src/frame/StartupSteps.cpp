/*
 * Keeps the start-up steps in one process-wide list. Registration appends under the lock, while
 * both runners walk a sorted copy, so a step registered during a run is not part of that run.
 */
#include "frame/StartupSteps.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vusk {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<StartupStep> steps;
};

// The function-local static is built on first call, so namespace-scope registrations find it ready
// in whatever order they run.
Registry& registry() {
    static Registry instance;
    return instance;
}

// A copy ordered by stage, so a step may itself register without deadlock.
std::vector<StartupStep> orderedSteps() {
    Registry& r = registry();
    std::vector<StartupStep> steps;
    {
        std::lock_guard lock(r.mutex);
        steps = r.steps;
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const StartupStep& a, const StartupStep& b) { return a.stage < b.stage; });
    return steps;
}

}  // namespace

bool registerStartupStep(StartupStep step) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.steps.push_back(std::move(step));
    return true;
}

void runStartupSteps(const SVuskContext* context) {
    for (const StartupStep& step : orderedSteps())
        if (step.init) step.init(context);
}

void runTearDownSteps() {
    const std::vector<StartupStep> steps = orderedSteps();
    // Since the sort is stable, the reverse walk also undoes steps of equal stage last-registered
    // first.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (it->tearDown) it->tearDown();
}

}  // namespace vusk
