/*
 * Writes a report file with signal, address and backtrace when a registered thread faults or when
 * CreateCrashDump is called. SetupExceptionHandler installs the signal handlers once per process
 * and marks the calling thread, so each thread that wants reports must call it. The folder and the
 * UTC offset are prepared beforehand in globals, because the handler itself must not take locks.
 * Both ways go through writeCrashReport; after it the handler ends the process, while
 * CreateCrashDump returns to its caller.
 */
#include "frame/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/Log.h"
#include "frame/Profiler.h"

namespace vusk {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kMaxMarkedThreads = 256;
constexpr std::size_t kFolderCapacity = 4096;

// 0 marks a free slot, which works because no thread has id 0. The handler scans the table with
// plain atomic loads.
std::atomic<pid_t> gMarkedThreads[kMaxMarkedThreads];
struct sigaction gPreviousActions[NSIG];
std::once_flag gInstallOnce;

// The crash folder, kept as plain bytes the handler can read without locks.
char gCrashFolder[kFolderCapacity] = "CrashDumps/";
std::atomic<long> gUtcOffsetSeconds{0};
std::mutex gCrashFolderMutex;

pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool isMarked(pid_t tid) {
    for (auto& slot : gMarkedThreads)
        if (slot.load(std::memory_order_relaxed) == tid) return true;
    return false;
}

// ---- async-signal-safe text building

struct SafeText {
    // Room for a full folder path plus a file name; longer text is cut. buf is not initialised and
    // becomes a string only with the first add, which writes the NUL even for empty text.
    char buf[kFolderCapacity + 256];
    std::size_t len = 0;
    void add(const char* s) {
        while (*s && len + 1 < sizeof buf) buf[len++] = *s++;
        buf[len] = '\0';
    }
    void addUnsigned(unsigned long long v, unsigned base = 10) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v);
        while (n > 0 && len + 1 < sizeof buf) buf[len++] = digits[--n];
        buf[len] = '\0';
    }
};

void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        default: return "signal";
    }
}

struct ReportResult {
    bool created = false;
    bool written = false;
    int error = 0;
    SafeText folder;
    SafeText fileName;
};

// Writes the report file; only async-signal-safe calls, so the fault handler
// can use it.
void writeCrashReport(std::uint32_t code, const VuskExceptionPointers* pointers, ReportResult& result) {
    result.folder.add(gCrashFolder);
    ::mkdir(result.folder.buf, 0755);  // one level; a failure shows when the file is created

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The offset is cached because localtime_r may take locks. The hour is not in the name, so
    // only an offset that is not a whole number of hours changes it. A local time of 3725 s, 7 ms
    // and thread 1234 give VuskCrashDump_2_5_7_1234.dmp.
    const long long local = static_cast<long long>(now.tv_sec) + gUtcOffsetSeconds.load(std::memory_order_relaxed);
    const pid_t tid = currentThreadId();
    result.fileName.add("VuskCrashDump_");
    result.fileName.addUnsigned(static_cast<unsigned long long>((local / 60) % 60));
    result.fileName.add("_");
    result.fileName.addUnsigned(static_cast<unsigned long long>(local % 60));
    result.fileName.add("_");
    result.fileName.addUnsigned(static_cast<unsigned long long>(now.tv_nsec / 1000000));
    result.fileName.add("_");
    result.fileName.addUnsigned(static_cast<unsigned long long>(tid));
    result.fileName.add(".dmp");

    SafeText path;
    path.add(result.folder.buf);
    path.add(result.fileName.buf);
    const int fd = ::open(path.buf, O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.error = errno;
        return;
    }
    result.created = true;

    SafeText head;
    head.add("Vusk crash report\nsignal: ");
    head.addUnsigned(code);
    head.add(" (");
    head.add(signalName(static_cast<int>(code)));
    head.add(")\naddress: ");
    if (pointers) {
        head.add("0x");
        head.addUnsigned(reinterpret_cast<std::uintptr_t>(pointers->faultAddress), 16);
    } else {
        head.add("unknown");
    }
    head.add("\nprocess: ");
    head.addUnsigned(static_cast<unsigned long long>(::getpid()));
    head.add("\nthread: ");
    head.addUnsigned(static_cast<unsigned long long>(tid));
    head.add("\nbacktrace:\n");
    writeAll(fd, head.buf, head.len);
    void* frames[64];
    const int n = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would call malloc, whose lock the
    // interrupted code may hold.
    backtrace_symbols_fd(frames, n, fd);
    // EINVAL means the file does not support fsync and is not counted as a failure. The error is
    // kept before close can change errno.
    result.written = ::fsync(fd) == 0 || errno == EINVAL;
    if (!result.written) result.error = errno;
    ::close(fd);
}

void faultHandler(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (!isMarked(currentThreadId())) {
        // Not ours: the earlier action takes the fault when it recurs.
        sigaction(sig, &gPreviousActions[sig], nullptr);
        if (info && info->si_code <= 0) raise(sig);  // sent, not a fault: deliver again
        errno = savedErrno;
        return;
    }
    VuskExceptionPointers pointers{sig, info ? info->si_addr : nullptr};
    ReportResult result;
    writeCrashReport(static_cast<std::uint32_t>(sig), &pointers, result);
    SafeText line;
    line.add(result.written ? "Crash report was saved to: " : "Failed to write crash report ");
    line.add(result.folder.buf);
    line.add(result.fileName.buf);
    if (!result.written) {
        line.add(" Error: ");
        line.addUnsigned(static_cast<unsigned long long>(result.error));
    }
    line.add("\n");
    writeAll(STDERR_FILENO, line.buf, line.len);
    // Returning from a real fault would rerun the faulting instruction. _exit skips atexit
    // handlers and static destructors, which could hang or fault again in the broken process.
    _exit(1);
}

void installHandlers() {
    // backtrace loads its unwinder on first use, which must not happen
    // inside the handler.
    void* frame[1];
    backtrace(frame, 1);
    for (int sig : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = faultHandler;
        // SA_ONSTACK uses the thread's alternate stack, without which a stack overflow would leave
        // the handler no room to run.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &gPreviousActions[sig]);
    }
}

void refreshUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    gUtcOffsetSeconds = local.tm_gmtoff;
}

// Per-thread alternate stack and mark; released when the thread ends.
struct ThreadCrashGuard {
    void* stack = nullptr;
    int slot = -1;
    ThreadCrashGuard() {
        // The handler and writeCrashReport together keep five SafeText buffers of over 4 KB each
        // on this stack, about 22 KB, so 64 KB is the minimum.
        const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), 64 * 1024);
        stack = std::malloc(size);
        if (stack) {
            stack_t ss{};
            ss.ss_sp = stack;
            ss.ss_size = size;
            sigaltstack(&ss, nullptr);
        }
        const pid_t tid = currentThreadId();
        for (int i = 0; i < kMaxMarkedThreads; ++i) {
            // Reset in each pass, because a failed exchange overwrites it with the id found in the
            // slot.
            pid_t expected = 0;
            if (gMarkedThreads[i].compare_exchange_strong(expected, tid)) {
                slot = i;
                break;
            }
        }
        if (slot < 0) LogError("Too many threads ask for crash reports; this one gets none.\n");
    }
    ~ThreadCrashGuard() {
        // The system can give this id to a later thread, which must not inherit the mark.
        if (slot >= 0) gMarkedThreads[slot] = 0;
        if (stack) {
            stack_t ss{};
            // Disabled before it is freed, or a later signal would run on released memory.
            ss.ss_flags = SS_DISABLE;
            sigaltstack(&ss, nullptr);
            std::free(stack);
        }
    }
};

}  // namespace

// "/var/app/logs/run.log" gives "/var/app/CrashDumps/"; "logs/run.log" and "run.log" both give
// "CrashDumps/", relative to the working directory.
void rememberLogPathForCrashReports(const std::string& logFile) {
    // The folder of the log file, then its parent: the reports go beside the log folder.
    std::string folder;
    const std::size_t slash = logFile.find_last_of('/');
    if (slash != std::string::npos) {
        std::string dir = logFile.substr(0, slash);
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        const std::size_t up = dir.find_last_of('/');
        folder = up == std::string::npos ? std::string() : dir.substr(0, up + 1);
    }
    folder += "CrashDumps/";
    std::lock_guard lock(gCrashFolderMutex);
    // A folder that does not fit with its NUL is ignored and the previous one stays in use.
    if (folder.size() >= kFolderCapacity) return;
    refreshUtcOffset();
    std::memcpy(gCrashFolder, folder.c_str(), folder.size() + 1);
}

std::string crashDumpFolder() {
    std::lock_guard lock(gCrashFolderMutex);
    return gCrashFolder;
}

void SetupExceptionHandler() {
    std::call_once(gInstallOnce, [] {
        refreshUtcOffset();
        installHandlers();
    });
    // Built on the first call in each thread and destroyed when the thread ends, so repeated calls
    // add nothing.
    thread_local ThreadCrashGuard guard;
    (void)guard;
}

void translateStructuredException(std::uint32_t code, VuskExceptionPointers* pointers) {
    LogError("Translating the structured exception to a C++ exception.\n");
    // Thrown as a pointer, so a catch clause must name CVuskException* and the object lives until
    // someone deletes it.
    throw new CVuskException(code, pointers);
}

void CreateCrashDump(CVuskException* e) {
    if (!e) return;
    refreshUtcOffset();
    ReportResult result;
    {
        // Keeps the folder from changing during the report. The fault handler goes without this
        // lock, since the interrupted thread might hold it and would then wait forever.
        std::lock_guard lock(gCrashFolderMutex);
        writeCrashReport(e->code, e->exceptionPointers, result);
    }
    if (!result.created) {
        LogError("Failed to create dump file Error: %u", static_cast<unsigned>(result.error));
    } else if (!result.written) {
        LogError("Failed to write crash dump info Error: %u", static_cast<unsigned>(result.error));
    } else {
        LogError("Crash dump was saved to: %s%s", result.folder.buf, result.fileName.buf);
    }
}

void DoWorkNoCatch() {
    // A real invalid access: a page without any access rights.
    const long page = sysconf(_SC_PAGESIZE);
    // The write below hits the protected page and raises SIGSEGV; volatile keeps the compiler from
    // dropping it. If no page can be mapped, the signal is raised directly.
    void* p = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        raise(SIGSEGV);
        return;
    }
    *static_cast<volatile int*>(p) = 1;
    munmap(p, static_cast<std::size_t>(page));
}

// A CVuskException* is logged and passed on as the same pointer; any other C++ exception is logged
// and ends here.
void DoWork() {
    try {
        DoWorkNoCatch();
    } catch (CVuskException*) {
        LogError("Caught CMyException.\n");
        throw;
    } catch (...) {
        LogError("Caught unexpected SEH exception.\n");
    }
}

}  // namespace vusk
