#include "glrenderer/FpsCounter.h"

#include <boost/circular_buffer.hpp>
#include <cstdio>
#include <utility>

namespace vusk {

namespace {

constexpr std::size_t kSampleCount = 100;
constexpr double kNanosecondsPerSecond = 1e9;

CpuTimes processTimes() {
    // One timer running since first use: only differences of its times count.
    static const CpuTimer sinceFirstUse;
    return sinceFirstUse.elapsed();
}

CpuTimes operator-(const CpuTimes& a, const CpuTimes& b) {
    return {a.wall - b.wall, a.user - b.user, a.system - b.system};
}

double seconds(Nanoseconds t) { return static_cast<double>(t) / kNanosecondsPerSecond; }

}  // namespace

struct FpsCounter::State {
    CpuTimeSource now;
    CpuTimes started{};
    CpuTimes stoppedAt{};
    bool stopped = false;
    // Frame rates in frames per second, the oldest first.
    boost::circular_buffer<double> samples{kSampleCount};

    CpuTimes elapsed() const { return (stopped ? stoppedAt : now()) - started; }
};

FpsCounter::FpsCounter() : FpsCounter(processTimes) {}

FpsCounter::FpsCounter(CpuTimeSource now) : state_(std::make_unique<State>()) {
    state_->now = std::move(now);
    start();
}

FpsCounter::~FpsCounter() = default;

void FpsCounter::start() {
    state_->started = state_->now();
    state_->stopped = false;
}

void FpsCounter::stop() {
    if (state_->stopped) return;
    state_->stoppedAt = state_->now();
    state_->stopped = true;
}

std::string FpsCounter::text(bool withCPU) {
    State& s = *state_;
    const CpuTimes t = s.elapsed();
    const double fps = 1.0 / seconds(t.wall);
    s.samples.push_back(fps);
    double sum = 0.0;
    for (const double sample : s.samples) sum += sample;
    const float average = static_cast<float>(sum / static_cast<double>(s.samples.size()));
    const float newest = static_cast<float>(fps);
    float shown = average;
    // Written so that a rate that is not a number restarts the ring too.
    if (!(newest >= 0.5f * average && newest <= 1.5f * average)) {
        s.samples.clear();
        s.samples.push_back(static_cast<double>(newest));
        shown = newest;
    }

    char line[160];
    std::snprintf(line, sizeof line, "FPS: %f", static_cast<double>(shown));
    std::string out = line;
    if (withCPU) {
        // User and system times count every thread, so the load passes 100 on several cores.
        const double load = (seconds(t.user) + seconds(t.system)) / seconds(t.wall) * 100.0;
        std::snprintf(line, sizeof line, "\nw: %4.2f u: %4.2f s: %4.2f (CPU %.2f)", seconds(t.wall), seconds(t.user),
                      seconds(t.system), load);
        out += line;
    }
    return out;
}

}  // namespace vusk
