// Wall and processor time of a stretch of work, for the timing log lines and
// the debug overlay. The process's user and system times count every thread
// (and waited-for children), so the load passes 100 % on several cores.
#pragma once

#include <cstdint>
#include <string>

namespace vusk {

using Nanoseconds = std::int64_t;

// Wall, user and system time in nanoseconds; -1 each where the system could
// not tell the processor times.
struct CpuTimes {
    Nanoseconds wall = 0;
    Nanoseconds user = 0;
    Nanoseconds system = 0;
};

// The wall clock (monotonic, from any fixed moment) and the process's
// processor times now.
CpuTimes processCpuTimes();

inline constexpr short kCpuTimerPlaces = 6;
inline constexpr const char* kCpuTimerFormat = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";

// times in seconds with `places` decimals (0..9; a negative count means 6):
// in `format`, %w, %u, %s and %t stand for wall, user, system and user +
// system time, %p for the load in percent with one decimal ("n/a" unless both
// wall and processor time pass a millisecond); every other character is kept.
std::string formatCpuTimes(const CpuTimes& times, short places = kCpuTimerPlaces,
                           const std::string& format = kCpuTimerFormat);

// Times from its construction or the last start() until stop() or now.
class CpuTimer {
public:
    CpuTimer() { start(); }

    void start();
    void stop();
    bool stopped() const { return stopped_; }
    // The times of the stopped stretch, or so far while it runs.
    CpuTimes elapsed() const;
    std::string format(short places = kCpuTimerPlaces, const std::string& format = kCpuTimerFormat) const {
        return formatCpuTimes(elapsed(), places, format);
    }

private:
    CpuTimes times_;  // the start while running, the stretch once stopped
    bool stopped_ = false;
};

// A timer that writes its times to standard output when it goes out of scope.
class ReportingCpuTimer {
public:
    explicit ReportingCpuTimer(short places = kCpuTimerPlaces) : places_(places) {}
    ~ReportingCpuTimer();
    ReportingCpuTimer(const ReportingCpuTimer&) = delete;
    ReportingCpuTimer& operator=(const ReportingCpuTimer&) = delete;

private:
    CpuTimer timer_;
    short places_;
};

}  // namespace vusk
