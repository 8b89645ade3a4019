#include "glrenderer/FpsCounter.h"

#include <cstdio>
#include <thread>

namespace vusk {

namespace {
constexpr std::size_t kKeptFrames = 100;
}

FpsCounter::FpsCounter() { start(); }

void FpsCounter::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = Clock::now();
    startedCpu_ = std::clock();
    running_ = true;
}

void FpsCounter::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
    const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    const double cpu = static_cast<double>(std::clock() - startedCpu_) / CLOCKS_PER_SEC;
    frames_.emplace_back(wall, cpu);
    while (frames_.size() > kKeptFrames) frames_.pop_front();
}

std::string FpsCounter::text(bool withCPU) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double wall = 0.0, cpu = 0.0;
    for (const auto& [w, c] : frames_) {
        wall += w;
        cpu += c;
    }
    const double fps = wall > 0.0 ? static_cast<double>(frames_.size()) / wall : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "FPS: %.2f", fps);
    std::string out = line;
    if (withCPU) {
        // Processor time over wall time, as a share of all cores and of one.
        const double load = wall > 0.0 ? cpu / wall : 0.0;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::snprintf(line, sizeof line, " CPU: %.2f%% (%.2f cores of %u)", 100.0 * load / cores, load, cores);
        out += line;
    }
    return out;
}

}  // namespace vusk
