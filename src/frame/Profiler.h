// Start and stop of the process-wide log, and two small timing tools.
#pragma once

#include <cstdint>
#include <string>

#include "frame/Log.h"

namespace vusk {

struct SVuskContext;

class Profiler {
public:
    // Starts the log: flush thread, a file stream in folder (which ends with
    // a separator), the verbosity from "log_level" (default 4, at most 4)
    // and a console stream.
    static void Initialize(const std::string& folder);
    static void ShutDown();
    static ILog* LogInstance();
    // Path of the log file; empty before Initialize or when no file opened.
    static std::string logFileName();
};

// Starts the log in the "Logs" folder of the context's settings folder.
void InitLog(const SVuskContext& context);
void UnInitLog();

// path with a '/' appended unless it is empty or already ends in '/' or '\'.
std::string withTrailingSlash(const std::string& path);

// Stopwatch over the steady clock.
class HighResTimer {
public:
    HighResTimer();
    void start();
    void stop();
    double elapsedUs();
    double elapsedMs() { return elapsedUs() * 0.001; }
    double elapsedSec() { return elapsedUs() * 0.000001; }

private:
    double startUs_ = 0;
    double endUs_ = 0;
    int stopped_ = 0;
    std::int64_t frequency_;
    std::int64_t startCount_ = 0;
    std::int64_t endCount_ = 0;
};

// Prints "<indent>name" when made and "<indent>name: <ms>(<rate> MPPS)" when
// destroyed, one space of indent per report already running.
class TimingReport {
public:
    TimingReport(const char* name, std::uint64_t pixels);
    ~TimingReport();
    TimingReport(const TimingReport&) = delete;
    TimingReport& operator=(const TimingReport&) = delete;

private:
    std::string name_;
    std::uint64_t pixels_;
    double startMs_;
};

TimingReport* makeTimingReport(const char* name);
void finishTimingReport(TimingReport* report);
int timingReportDepth();

}  // namespace vusk
