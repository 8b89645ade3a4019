#include "frame/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <iostream>

#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/Imgproc.h"
#include "core/StringConv.h"

namespace vusk {

const char* const kLogBackupFolderName = "vusk_bkup";

namespace {

constexpr unsigned kFlushPeriodMs = 500;
std::atomic<int> gRunningFlushThreads{0};

std::string formatLocalNow(const char* pattern, std::size_t bufferSize) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string out(bufferSize, '\0');
    out.resize(std::strftime(out.data(), bufferSize, pattern, &local));
    return out;
}

std::string lineOf(const SLogMessage& m) {
    std::string line;
    line.reserve(m.time.size() + m.text.size() + 20);
    line += m.time;
    line += " [";
    line += logMessageTypeName(m.type);
    line += "] ";
    line += m.text;
    return line;
}

// Every process that logs into one folder rotates and truncates the log
// under an exclusive lock of a file beside it, and appends its lines under a
// shared one, so no line is written between a rotation's copy and its
// truncation. Without a lock file (a read-only folder) the log goes on unlocked.
int openLockFile(const std::string& logPath) {
    return ::open((logPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

class FileLockHold {
public:
    FileLockHold(int fd, int operation) : fd_(fd) {
        if (fd_ >= 0)
            while (::flock(fd_, operation) != 0 && errno == EINTR) {
            }
    }
    ~FileLockHold() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

private:
    int fd_;
};

}  // namespace

const char* logMessageTypeName(LogMessageType type) {
    static const char* const names[] = {"Comment", "Performance", "Warning", "Error", "CriticalError"};
    const auto i = static_cast<std::uint32_t>(type);
    return i < 5 ? names[i] : "Unknown";
}

// ---- streams

// The buffer is not cleared: stdio writes each byte before it reads it, and
// zeroing a megabyte would fault in its pages on every run, even one that
// logs a few lines.
LogFileStream::LogFileStream(LogSignal& signal, std::string path)
    : path_(std::move(path)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
    open();
    pending_.reserve(128);
    signal.connect([this](const SLogMessage& m) { write(m); }, connections_);
}

LogFileStream::~LogFileStream() {
    connections_.disconnectAll();
    close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

void LogFileStream::open() {
    std::lock_guard lock(mutex_);
    if (file_) return;
    const std::string parent = getFileParentPath(path_);
    if (!parent.empty()) ensureDir(parent);
    if (lockFd_ < 0) lockFd_ = openLockFile(path_);
    // Appending: other processes may write to the same file, each at its end.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    file_ = ::fdopen(fd, "a");
    if (!file_) {
        ::close(fd);
        return;
    }
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

void LogFileStream::close() {
    flush();
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool LogFileStream::isOpen() {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void LogFileStream::flush() {
    std::lock_guard lock(mutex_);
    if (file_ && !pending_.empty()) {
        const FileLockHold shared(lockFd_, LOCK_SH);
        for (const std::string& line : pending_) std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    pending_.clear();
}

void LogFileStream::write(const SLogMessage& message) {
    std::string line = lineOf(message);
    line += '\n';
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(line));
}

LogDebugOutputStream::LogDebugOutputStream(LogSignal& signal) {
    signal.connect([this](const SLogMessage& m) { write(m); }, connections_);
}

void LogDebugOutputStream::write(const SLogMessage& message) {
    switch (message.console) {
        case LogConsoleForm::Hidden: break;
        case LogConsoleForm::Stamped: std::cout << lineOf(message) << std::endl; break;
        case LogConsoleForm::BareOutput: std::cout << message.text << std::endl; break;
        case LogConsoleForm::BareError: std::cerr << message.text << std::endl; break;
    }
}

// ---- log

Log::Log(std::string name, unsigned verbosity) : name_(std::move(name)), verbosity_(verbosity) {}

Log::~Log() { Shutdown(); }

bool Log::isInitialized() const {
    std::shared_lock lock(stateMutex_);
    return initialized_;
}

void Log::Initialize() {
    std::lock_guard life(lifecycleMutex_);
    {
        std::unique_lock lock(stateMutex_);
        if (initialized_) return;
        running_ = true;
        signal_ = std::make_shared<LogSignal>();
        initialized_ = true;
    }
    ++gRunningFlushThreads;
    flushThread_ = std::thread([this] {
        flushAsyncEvent(this, running_, kFlushPeriodMs);
        --gRunningFlushThreads;
    });
}

void Log::Shutdown() {
    std::lock_guard life(lifecycleMutex_);
    {
        std::lock_guard lock(flushMutex_);
        running_.exchange(false);
    }
    flushWake_.notify_all();
    if (flushThread_.joinable()) flushThread_.join();
    Flush();
    std::unique_lock lock(stateMutex_);
    signal_.reset();
    streams_.clear();
    initialized_ = false;
}

void Log::Flush() {
    std::shared_lock lock(stateMutex_);
    for (const auto& s : streams_) s->flush();
}

void Log::flushAsyncEvent(Log* log, std::atomic<bool>& running, unsigned periodMs) {
    while (running) {
        log->Flush();
        if (periodMs == 0) continue;
        // Woken early by Shutdown, so the thread ends at once and is joined.
        std::unique_lock lock(log->flushMutex_);
        log->flushWake_.wait_for(lock, std::chrono::milliseconds(periodMs), [&] { return !running; });
    }
}

int Log::runningFlushThreads() { return gRunningFlushThreads.load(); }

std::string Log::getNowTime() { return formatLocalNow("<%X>", 80); }

std::string Log::getDateNowTime() { return formatLocalNow("%m%d%y_%H%M%S", 80); }

void Log::message(LogMessageType type, const char* format, va_list& args) {
    if (!checkVerbosity(type)) return;
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    const bool error = type == LogMessageType::Error || type == LogMessageType::CriticalError;
    deliver(type, buffer, consoleEcho_ || error ? LogConsoleForm::Stamped : LogConsoleForm::Hidden);
}

void Log::ConsoleLine(LogMessageType type, const std::string& text, bool standardError) {
    const LogConsoleForm form = standardError ? LogConsoleForm::BareError : LogConsoleForm::BareOutput;
    deliver(type, text, consoleEcho_ ? form : LogConsoleForm::Hidden);
}

void Log::FileNote(LogMessageType type, const std::string& text) { deliver(type, text, LogConsoleForm::Hidden); }

namespace {
thread_local bool tDelivering = false;

// Marks this thread as delivering for its lifetime, nested or not.
class DeliveringMark {
public:
    DeliveringMark() : outer_(tDelivering) { tDelivering = true; }
    ~DeliveringMark() { tDelivering = outer_; }
    DeliveringMark(const DeliveringMark&) = delete;
    DeliveringMark& operator=(const DeliveringMark&) = delete;

private:
    bool outer_;
};
}  // namespace

bool Log::deliveringOnThisThread() { return tDelivering; }

void Log::deliver(LogMessageType type, const std::string& text, LogConsoleForm console) {
    const std::string time = getNowTime();
    {
        const DeliveringMark mark;
        std::shared_lock lock(stateMutex_);
        if (!signal_) {
            // Before Initialize and after Shutdown there is nobody to tell;
            // a terminal line is still the terminal's.
            if (console == LogConsoleForm::BareOutput) std::cout << text << std::endl;
            if (console == LogConsoleForm::BareError) std::cerr << text << std::endl;
            return;
        }
        signal_->emit(SLogMessage{type, time, text, console});
    }
    if (type == LogMessageType::Error || type == LogMessageType::CriticalError) Flush();
}

bool Log::LogRotate(const std::string& folder) {
    const std::string logPath = folder + name_;
    if (!fileExists(s2ws(logPath))) return true;
    const std::string backup = folder + kLogBackupFolderName;
    ensureDir(backup);
    LeaveNLastFilesInDstPath(9, s2ws(backup));
    const std::string stamped = formatLocalNow("log_vusk_%d%m%Y_%H_%M_%S.txt", 128);
    if (!CopyFileW(s2ws(logPath), s2ws(backup))) return false;
    const std::string copied = backup + "/" + name_;
    // Runs started in the same second each keep their copy: a taken name
    // gets a number.
    std::string free = stamped;
    const std::string stem = stamped.substr(0, stamped.size() - 4);
    for (int n = 2; fileExists(s2ws(backup + "/" + free)); ++n) free = stem + "_" + std::to_string(n) + ".txt";
    return RenameFile(s2ws(copied), free);
}

std::string Log::CreateFileOutputStream(const std::string& folder) {
    std::shared_ptr<LogSignal> signal;
    {
        std::shared_lock lock(stateMutex_);
        signal = signal_;
    }
    if (!signal) return {};
    const std::string path = folder + name_;
    std::shared_ptr<LogFileStream> stream;
    {
        if (!folder.empty()) ensureDir(folder);
        const int lockFd = openLockFile(path);
        {
            const FileLockHold exclusive(lockFd, LOCK_EX);
            // Losing the backup copy is bad; losing the whole run's log is
            // worse, so a failed rotation is reported and the new log opens
            // regardless.
            try {
                if (!LogRotate(folder))
                    VUSK_GUARD("rotating the previous log into " + folder + kLogBackupFolderName + " failed");
            } catch (const std::exception& e) {
                VUSK_GUARD("rotating the previous log into " + folder + kLogBackupFolderName + " failed: " + e.what());
            }
            stream = std::make_shared<LogFileStream>(*signal, path);
        }
        if (lockFd >= 0) ::close(lockFd);
    }
    if (!stream->isOpen()) return {};
    std::unique_lock lock(stateMutex_);
    streams_.push_back(std::move(stream));
    return path;
}

void Log::CreateDebugOutputStream() {
    std::unique_lock lock(stateMutex_);
    if (!signal_) return;
    // One console stream a log: a second start-up (or a host's own call
    // before it) must not print every line twice.
    for (const auto& stream : streams_)
        if (std::dynamic_pointer_cast<LogDebugOutputStream>(stream)) return;
    streams_.push_back(std::make_shared<LogDebugOutputStream>(*signal_));
}

Log& processLog() {
    static Log log("log_vusk.txt", 0);
    return log;
}

#define VUSK_LOG_ENTRY(fn, method) \
    void fn(const char* format, ...) { \
        va_list args; \
        va_start(args, format); \
        ILog& log = processLog(); \
        log.method(format, args); \
        va_end(args); \
    }

VUSK_LOG_ENTRY(LogComment, Comment)
VUSK_LOG_ENTRY(LogWarning, Warning)
VUSK_LOG_ENTRY(LogError, Error)
VUSK_LOG_ENTRY(LogCriticalError, CriticalError)
VUSK_LOG_ENTRY(LogPerformance, Performance)

#undef VUSK_LOG_ENTRY

void LogConsoleLine(LogMessageType type, const std::string& text, bool standardError) {
    processLog().ConsoleLine(type, text, standardError);
}

void LogFileNote(LogMessageType type, const std::string& text) { processLog().FileNote(type, text); }

namespace {

[[maybe_unused]] const bool kImgprocNoteSet =
    imgproc::setMissingModuleNote([](const std::string& text) { LogFileNote(LogMessageType::Error, text); });

}  // namespace

}  // namespace vusk
