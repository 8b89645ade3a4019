// The frame-rate line of the debug overlay: the period from the end of one
// processing run to the end of the next, averaged over the last 100 frames.
#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "processing/DebugOverlay.h"

namespace vusk {

class FpsCounter : public IFpsCounter {
public:
    FpsCounter();
    ~FpsCounter() override = default;
    FpsCounter(const FpsCounter&) = delete;
    FpsCounter& operator=(const FpsCounter&) = delete;

    // Restarts the timer of the current frame.
    void start() override;
    // Ends the current frame and keeps its period.
    void stop() override;
    // "FPS: " and the averaged rate with 2 decimals; withCPU adds the
    // process's processor load over the kept frames.
    std::string text(bool withCPU) const override;

private:
    using Clock = std::chrono::steady_clock;

    mutable std::mutex mutex_;
    Clock::time_point started_;
    std::clock_t startedCpu_;
    bool running_ = false;
    // Wall and processor seconds of the kept frames.
    std::deque<std::pair<double, double>> frames_;
};

}  // namespace vusk
