#include "raw/StandardErrorToLog.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "frame/Log.h"

namespace vusk {

namespace {

// The one redirection of the process, shared by every thread that unpacks
// at once: the first one in sets it up, the last one out takes it down.
struct Redirection {
    std::mutex mutex;
    int users = 0;
    int saved = -1;    // the standard error it replaced
    int capture = -1;  // the temporary file it goes to meanwhile
};

Redirection& redirection() {
    static Redirection r;
    return r;
}

// Everything written to fd, from its start.
std::string contentsOf(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

StandardErrorToLog::StandardErrorToLog() {
    if (processLog().GetConsoleEcho()) return;
    Redirection& r = redirection();
    const std::lock_guard lock(r.mutex);
    if (r.users == 0) {
        const int capture = ::memfd_create("vusk-standard-error", MFD_CLOEXEC);
        if (capture < 0) return;
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        if (saved < 0 || ::dup2(capture, STDERR_FILENO) < 0) {
            if (saved >= 0) ::close(saved);
            ::close(capture);
            return;
        }
        r.saved = saved;
        r.capture = capture;
    }
    ++r.users;
    active_ = true;
}

StandardErrorToLog::~StandardErrorToLog() {
    if (!active_) return;
    std::string caught;
    {
        Redirection& r = redirection();
        const std::lock_guard lock(r.mutex);
        if (--r.users > 0) return;
        std::fflush(stderr);
        ::dup2(r.saved, STDERR_FILENO);
        ::close(r.saved);
        caught = contentsOf(r.capture);
        ::close(r.capture);
        r.saved = r.capture = -1;
    }
    std::size_t start = 0;
    while (start < caught.size()) {
        std::size_t end = caught.find('\n', start);
        if (end == std::string::npos) end = caught.size();
        if (end > start) LogFileNote(LogMessageType::Warning, "LibRaw: " + caught.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace vusk
