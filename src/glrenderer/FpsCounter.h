// The frame-rate line of the debug overlay: how often the host runs the
// processor, as the average of the last 100 frame periods, and the processor
// load during the last period.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/CpuTimer.h"
#include "processing/DebugOverlay.h"

namespace vusk {

// Wall time and the process's user and system processor times (all threads
// together), in nanoseconds from any fixed moment.
using CpuTimeSource = std::function<CpuTimes()>;

class FpsCounter : public IFpsCounter {
public:
    // Times the frames with the process's clocks; the first period starts now.
    FpsCounter();
    // Times the frames with `now`, so the periods can be set from outside.
    explicit FpsCounter(CpuTimeSource now);
    ~FpsCounter() override;
    FpsCounter(const FpsCounter&) = delete;
    FpsCounter& operator=(const FpsCounter&) = delete;

    // Restarts the timer; the next period is measured from now.
    void start() override;
    // Stops the timer; its times then stay those of the stopped period.
    void stop() override;
    // Takes the rate of the timer's period as a sample and returns
    // "FPS: " with the shown rate in printf's "%f"; withCPU adds the line
    // "w: … u: … s: … (CPU …)" of the period's seconds and load in percent.
    // The ring of samples starts again from this one when it jumps below
    // half or above one and a half times the average.
    std::string text(bool withCPU) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vusk
