// Crash reports for hardware faults (invalid memory access, bus errors,
// illegal instructions, arithmetic faults).
//
// SetupExceptionHandler marks the calling thread and gives it an alternate
// signal stack; a fault on a marked thread writes a crash report into the
// "CrashDumps" folder beside the log folder, named
// "VuskCrashDump_<minute>_<second>_<millisecond>_<thread id>.dmp", and ends
// the process with exit code 1. Faults on other threads keep the action that
// was installed before. The report holds the signal, the faulting address
// and a backtrace, written with async-signal-safe calls only.
#pragma once

#include <cstdint>
#include <string>

namespace vusk {

// What is known of one fault.
struct VuskExceptionPointers {
    int signal = 0;
    const void* faultAddress = nullptr;
};

class CVuskException {
public:
    CVuskException(std::uint32_t number, VuskExceptionPointers* pointers) : exceptionPointers(pointers), code(number) {}
    CVuskException(const CVuskException&) = default;
    CVuskException& operator=(const CVuskException&) = default;

    VuskExceptionPointers* exceptionPointers;
    std::uint32_t code;  // the signal number
};

// Installs the fault handler for the calling thread.
void SetupExceptionHandler();

// Logs the translation and throws a new CVuskException by pointer; for code
// that detects a fault itself and wants it handled as one.
[[noreturn]] void translateStructuredException(std::uint32_t code, VuskExceptionPointers* pointers);

// Writes a crash report for e (not null) into the crash folder and logs the
// outcome as an error.
void CreateCrashDump(CVuskException* e);

// Folder the reports go to: "CrashDumps/" beside the folder of the log file,
// or under the current folder before the log was started.
std::string crashDumpFolder();

// Self-tests: a real invalid memory access on the calling thread. DoWork
// logs and rethrows a CVuskException pointer and swallows anything else.
void DoWork();
void DoWorkNoCatch();

// Called by the log start so that the fault handler knows the crash folder
// without allocating.
void rememberLogPathForCrashReports(const std::string& logFile);

}  // namespace vusk
