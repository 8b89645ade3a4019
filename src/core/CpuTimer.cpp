/*
 * Measures a stretch of work as the difference between two readings of the wall clock and the
 * process's CPU times, and prints it through a small format language. A timer's one set of times
 * holds the starting reading while it runs and the finished difference once stopped, with the
 * stopped flag telling which.
 */
#include "core/CpuTimer.h"

#include <sys/times.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>

namespace vusk {

namespace {

// Nanoseconds per clock tick of times(), or -1 when the system does not say.
Nanoseconds nanosecondsPerTick() {
    // Asked of the system once and kept; 100 ticks a second give 10,000,000 ns per tick.
    static const Nanoseconds factor = [] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? Nanoseconds{1'000'000'000} / ticks : Nanoseconds{-1};
    }();
    return factor;
}

}  // namespace

CpuTimes processCpuTimes() {
    CpuTimes now;
    now.wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    tms usage{};
    const Nanoseconds factor = nanosecondsPerTick();
    if (::times(&usage) == static_cast<clock_t>(-1) || factor < 0) {
        now.user = now.system = -1;
    } else {
        now.user = static_cast<Nanoseconds>(usage.tms_utime + usage.tms_cutime) * factor;
        now.system = static_cast<Nanoseconds>(usage.tms_stime + usage.tms_cstime) * factor;
    }
    return now;
}

std::string formatCpuTimes(const CpuTimes& times, short places, const std::string& format) {
    if (places > 9)
        places = 9;
    else if (places < 0)
        places = kCpuTimerPlaces;
    constexpr double kSecond = 1e9;
    const double wall = static_cast<double>(times.wall) / kSecond;
    const double total = static_cast<double>(times.user + times.system) / kSecond;

    std::ostringstream out;
    out.setf(std::ios_base::fixed, std::ios_base::floatfield);
    out.precision(places);
    for (const char* c = format.c_str(); *c; ++c) {
        // The test of c[1] must come before strchr, which would also find the terminating zero. A
        // lone % is copied as it stands, as after %p in the default format.
        if (*c != '%' || !c[1] || !std::strchr("wustp", c[1])) {
            out << *c;
            continue;
        }
        switch (*++c) {
            case 'w': out << wall; break;
            case 'u': out << static_cast<double>(times.user) / kSecond; break;
            case 's': out << static_cast<double>(times.system) / kSecond; break;
            case 't': out << total; break;
            default:  // 'p'
                // One decimal for the load only; the caller's precision is restored below. With 2
                // s of wall time and 6 s of CPU time this prints 300.0.
                out.precision(1);
                if (wall > 0.001 && total > 0.001)
                    out << total / wall * 100.0;
                else
                    out << "n/a";
                out.precision(places);
                break;
        }
    }
    return out.str();
}

void CpuTimer::start() {
    stopped_ = false;
    times_ = processCpuTimes();
}

void CpuTimer::stop() {
    if (stopped_) return;
    // Must precede setting the flag, since elapsed() on a stopped timer returns times_ itself,
    // here still the starting reading.
    times_ = elapsed();
    stopped_ = true;
}

CpuTimes CpuTimer::elapsed() const {
    if (stopped_) return times_;
    const CpuTimes now = processCpuTimes();
    return {now.wall - times_.wall, now.user - times_.user, now.system - times_.system};
}

ReportingCpuTimer::~ReportingCpuTimer() {
    // Formatting may throw, and an exception leaving a destructor would end the program.
    try {
        std::cout << timer_.format(places_);
    } catch (...) {
        // A report that cannot be written is lost, never thrown from here.
    }
}

}  // namespace vusk
