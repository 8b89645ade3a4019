// The library's log: five printf-style entry points feed one process-wide
// Log, which filters by verbosity, stamps each message with the local time
// and hands it to its streams (a file collected in memory and written on
// flush, and the console). A flush thread writes the file every 500 ms;
// errors and critical errors are written through at once. Two more entry
// points carry the library's terminal lines and file-only notes past the
// verbosity, and a console echo switch lets a quiet host keep the terminal
// for errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Export.h"

namespace vusk {

enum class LogMessageType : std::int32_t {
    Comment = 0,
    Performance = 1,
    Warning = 2,
    Error = 3,
    CriticalError = 4,
};

// "Comment", "Performance", "Warning", "Error", "CriticalError".
VUSK_API const char* logMessageTypeName(LogMessageType type);

// How console streams show a message, as the log decides: not at all, as the
// stamped log line, or as the bare text (a terminal line) on the standard
// output or the standard error.
enum class LogConsoleForm { Hidden, Stamped, BareOutput, BareError };

// What listeners receive; valid only during the call.
struct VUSK_API SLogMessage {
    LogMessageType type;
    const std::string& time;
    const std::string& text;
    LogConsoleForm console = LogConsoleForm::Stamped;
};

class VuskSignalListener;

namespace detail {
struct VUSK_API SignalConnectionBase {
    std::atomic<bool> connected{true};
};
}  // namespace detail

// Ordered callbacks to listeners. A listener that goes away disconnects its
// connections; the signal drops dead connections on its next emission.
template <typename... Args>
class VUSK_API VuskSignal {
public:
    using Callback = std::function<void(Args...)>;

    VuskSignal() = default;
    VuskSignal(const VuskSignal&) = delete;
    VuskSignal& operator=(const VuskSignal&) = delete;
    ~VuskSignal() {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) c->connected = false;
    }

    inline void connect(Callback callback, VuskSignalListener& listener);

    void emit(Args... args) {
        // Held over the callbacks, so connecting or pruning never races with
        // a walk of the list.
        std::lock_guard lock(mutex_);
        bool dead = false;
        for (auto& c : connections_) {
            if (c->connected)
                c->callback(args...);
            else
                dead = true;
        }
        if (dead) std::erase_if(connections_, [](const auto& c) { return !c->connected; });
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    struct Connection : detail::SignalConnectionBase {
        Callback callback;
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
};

// Owner side of connections: destroying it disconnects all of them.
class VUSK_API VuskSignalListener {
public:
    VuskSignalListener() = default;
    VuskSignalListener(const VuskSignalListener&) = delete;
    VuskSignalListener& operator=(const VuskSignalListener&) = delete;
    ~VuskSignalListener() { disconnectAll(); }
    void disconnectAll() {
        for (auto& c : connections_) c->connected = false;
        connections_.clear();
    }
    void add(std::shared_ptr<detail::SignalConnectionBase> c) { connections_.push_back(std::move(c)); }

private:
    std::vector<std::shared_ptr<detail::SignalConnectionBase>> connections_;
};

template <typename... Args>
void VuskSignal<Args...>::connect(Callback callback, VuskSignalListener& listener) {
    auto c = std::make_shared<Connection>();
    c->callback = std::move(callback);
    listener.add(c);
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(c));
}

using LogSignal = VuskSignal<const SLogMessage&>;

class VUSK_API ILog {
public:
    ILog() = default;
    ILog(const ILog&) {}
    ILog& operator=(const ILog&) { return *this; }
    virtual ~ILog() = default;

    virtual void Flush() = 0;
    virtual void SetVerbosity(unsigned verbosity) = 0;
    virtual unsigned GetVerbosity() const = 0;

    void Comment(const char* format, va_list& args) { DoComment(format, args); }
    void Warning(const char* format, va_list& args) { DoWarning(format, args); }
    void Error(const char* format, va_list& args) { DoError(format, args); }
    void CriticalError(const char* format, va_list& args) { DoCriticalError(format, args); }
    void Performance(const char* format, va_list& args) { DoPerformance(format, args); }

protected:
    virtual void DoComment(const char* format, va_list& args) = 0;
    virtual void DoWarning(const char* format, va_list& args) = 0;
    virtual void DoError(const char* format, va_list& args) = 0;
    virtual void DoCriticalError(const char* format, va_list& args) = 0;
    virtual void DoPerformance(const char* format, va_list& args) = 0;
};

class VUSK_API ILogStream {
public:
    virtual ~ILogStream() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual void flush() = 0;
};

// Collects lines in memory and writes them to its file on flush.
class VUSK_API LogFileStream : public ILogStream {
public:
    LogFileStream(LogSignal& signal, std::string path);
    ~LogFileStream() override;
    void open() override;
    void close() override;
    bool isOpen() override;
    void flush() override;
    void write(const SLogMessage& message);

private:
    static constexpr std::size_t kBufferSize = 1 << 20;
    std::FILE* file_ = nullptr;
    int lockFd_ = -1;  // the lock shared with other processes logging into the folder
    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::vector<std::string> pending_;
    std::mutex mutex_;
    VuskSignalListener connections_;
};

// Prints every line to the standard output at once.
class VUSK_API LogDebugOutputStream : public ILogStream {
public:
    explicit LogDebugOutputStream(LogSignal& signal);
    void open() override {}
    void close() override {}
    bool isOpen() override { return true; }
    void flush() override {}
    void write(const SLogMessage& message);

private:
    VuskSignalListener connections_;
};

class VUSK_API Log : public ILog {
public:
    explicit Log(std::string name = "log_vusk.txt", unsigned verbosity = 0);
    ~Log() override;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Creates the signal and starts the flush thread (once until Shutdown).
    void Initialize();
    // Stops and joins the flush thread, flushes, releases the signal and the streams.
    void Shutdown();

    void Flush() override;
    void SetVerbosity(unsigned verbosity) override { verbosity_ = verbosity; }
    unsigned GetVerbosity() const override { return verbosity_; }
    bool checkVerbosity(LogMessageType type) const { return static_cast<unsigned>(type) >= verbosity_; }
    bool isInitialized() const;

    static std::string getNowTime();
    static std::string getDateNowTime();
    // Flushes the log every period ms while running is true.
    static void flushAsyncEvent(Log* log, std::atomic<bool>& running, unsigned periodMs);

    // Rotates the previous log file of folder into its backup folder and adds
    // a file stream on folder + name; returns that path, or "" when no file
    // could be opened. A failed rotation is reported as a guard message and
    // does not keep the new log from opening. Processes sharing the folder
    // rotate one at a time and keep every line and every backup copy.
    std::string CreateFileOutputStream(const std::string& folder);
    // Adds a console stream, every time it is called.
    void CreateDebugOutputStream();

    // Number of flush threads alive in the process.
    static int runningFlushThreads();

    // The host's console echo switch, on by default. Off, the console streams
    // print only errors and critical errors, and terminal lines reach the log
    // file alone, so a quiet host's terminal shows nothing but errors.
    void SetConsoleEcho(bool on) { consoleEcho_ = on; }
    bool GetConsoleEcho() const { return consoleEcho_; }

    // A line the library writes for the person at the terminal (a decoder's
    // warning, the camera model of a TIFF), whatever the verbosity: the bare
    // text on the standard output (or error) while the echo is on, and a
    // stamped line of the log file while the log runs.
    void ConsoleLine(LogMessageType type, const std::string& text, bool standardError = false);
    // Whether this thread is handing a message to the log's streams: a
    // console stream's writes then carry a copy of a line the log file gets
    // as well, which a host that sends the standard streams to the log
    // drops rather than logs again.
    static bool deliveringOnThisThread();

    // A line for the log file only, whatever the verbosity: facts a reader
    // of the log wants (an optional model that is absent) that should not
    // reach the terminal on every run. Dropped while the log does not run.
    void FileNote(LogMessageType type, const std::string& text);

protected:
    void DoComment(const char* format, va_list& args) override { message(LogMessageType::Comment, format, args); }
    void DoWarning(const char* format, va_list& args) override { message(LogMessageType::Warning, format, args); }
    void DoError(const char* format, va_list& args) override { message(LogMessageType::Error, format, args); }
    void DoCriticalError(const char* format, va_list& args) override {
        message(LogMessageType::CriticalError, format, args);
    }
    void DoPerformance(const char* format, va_list& args) override {
        message(LogMessageType::Performance, format, args);
    }

private:
    void message(LogMessageType type, const char* format, va_list& args);
    void deliver(LogMessageType type, const std::string& text, LogConsoleForm console);
    bool LogRotate(const std::string& folder);

    std::vector<std::shared_ptr<ILogStream>> streams_;
    std::shared_ptr<LogSignal> signal_;
    std::atomic<bool> running_{true};
    bool initialized_ = false;
    std::string name_;
    std::atomic<unsigned> verbosity_;
    std::atomic<bool> consoleEcho_{true};

    // Guards signal_, streams_ and initialized_ against start and stop while
    // other threads log.
    mutable std::shared_mutex stateMutex_;
    std::mutex lifecycleMutex_;
    std::thread flushThread_;
    std::mutex flushMutex_;
    std::condition_variable flushWake_;
};

// Name of the backup folder inside the log folder.
extern VUSK_API const char* const kLogBackupFolderName;

// The process-wide log.
VUSK_API Log& processLog();

VUSK_API void LogComment(const char* format, ...) __attribute__((format(printf, 1, 2)));
VUSK_API void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
VUSK_API void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
VUSK_API void LogCriticalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
VUSK_API void LogPerformance(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Log::ConsoleLine and Log::FileNote of the process-wide log.
VUSK_API void LogConsoleLine(LogMessageType type, const std::string& text, bool standardError = false);
VUSK_API void LogFileNote(LogMessageType type, const std::string& text);

}  // namespace vusk
