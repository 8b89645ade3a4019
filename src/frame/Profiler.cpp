/*
 * Brings the process-wide log up and down and measures elapsed time. Initialize starts the log
 * before attaching the file stream, hands the file's path to the crash reports, then sets the
 * verbosity and adds the console stream. HighResTimer works alone, while timing reports share one
 * mutex-guarded list whose length sets the indentation of their output.
 */
#include "frame/Profiler.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <vector>

#include "core/FileUtils.h"
#include "frame/CrashHandler.h"
#include "frame/Settings.h"
#include "frame/VuskContext.h"

namespace vusk {

namespace {

std::string& logPath() {
    static std::string path;
    return path;
}

std::int64_t steadyTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TimingReports {
    std::mutex mutex;
    std::vector<const TimingReport*> running;
};

TimingReports& timingReports() {
    static TimingReports reports;
    return reports;
}

}  // namespace

void Profiler::Initialize(const std::string& folder) {
    Log& log = processLog();
    log.Initialize();
    logPath() = log.CreateFileOutputStream(folder);
    rememberLogPathForCrashReports(logPath());
    // Read once, so a setting changed later does not reach the log; a missing key is also stored
    // as 4. Level 4 passes critical errors only, 3 errors too, and a setting of 7 becomes 4.
    const unsigned level = getSetting<unsigned>("log_level", 4u);
    log.SetVerbosity(level <= 4 ? level : 4);
    log.CreateDebugOutputStream();
}

void Profiler::ShutDown() { processLog().Shutdown(); }

ILog* Profiler::LogInstance() { return &processLog(); }

std::string Profiler::logFileName() { return logPath(); }

void InitLog(const SVuskContext& context) {
    Profiler::Initialize(withTrailingSlash(appendPathWithString(context.settingsFolder, "Logs")));
}

void UnInitLog() { Profiler::ShutDown(); }

std::string withTrailingSlash(const std::string& path) {
    // An empty path stays empty, since a slash alone would name the root folder.
    if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
    return path + "/";
}

HighResTimer::HighResTimer()
    : frequency_(std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num) {}

void HighResTimer::start() {
    stopped_ = 0;
    startCount_ = steadyTicks();
}

void HighResTimer::stop() {
    stopped_ = 1;
    endCount_ = steadyTicks();
}

double HighResTimer::elapsedUs() {
    // While running, each call takes a new end time; after stop the result stays fixed.
    if (!stopped_) endCount_ = steadyTicks();
    const double usPerCount = 1000000.0 / static_cast<double>(frequency_);
    startUs_ = static_cast<double>(startCount_) * usPerCount;
    endUs_ = static_cast<double>(endCount_) * usPerCount;
    return endUs_ - startUs_;
}

TimingReport::TimingReport(const char* name, std::uint64_t pixels)
    : name_(name), pixels_(pixels), startMs_(steadyMs()) {
    TimingReports& reports = timingReports();
    std::lock_guard lock(reports.mutex);
    std::cout << std::string(reports.running.size(), ' ') << name_ << std::endl;
    reports.running.push_back(this);
}

TimingReport::~TimingReport() {
    TimingReports& reports = timingReports();
    std::lock_guard lock(reports.mutex);
    // Removed before printing, so that the closing line of nested reports gets the same indent as
    // the opening one.
    if (!reports.running.empty()) reports.running.pop_back();
    const double elapsed = steadyMs() - startMs_;
    std::cout << std::string(reports.running.size(), ' ') << name_ << ": " << elapsed;
    // For example, 12000000 pixels in 50 ms give 12 * 20 = 240 MPPS.
    if (pixels_ != 0) std::cout << "(" << static_cast<double>(pixels_) * 0.000001 * (1000.0 / elapsed) << " MPPS)";
    std::cout << std::endl;
}

// The caller owns the report and ends it with finishTimingReport, whose delete prints the closing
// line.
TimingReport* makeTimingReport(const char* name) { return new TimingReport(name, 0); }

void finishTimingReport(TimingReport* report) { delete report; }

int timingReportDepth() {
    TimingReports& reports = timingReports();
    std::lock_guard lock(reports.mutex);
    return static_cast<int>(reports.running.size());
}

}  // namespace vusk
