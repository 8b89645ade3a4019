// OUTPUT: its format, the file a write to it makes, and its temporary file,
// which a signal that ends the run removes.
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "Cli.h"

namespace vusk::cli {

namespace {

// The temporary file of the run, for the signal handler, which may call
// only async-signal-safe functions: a fixed buffer and a flag.
char gTemporaryPath[PATH_MAX];
volatile std::sig_atomic_t gTemporaryPathSet = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGINT, SIGTERM and SIGHUP remove the temporary file and end the process
// by the same signal, so the caller sees the signal's status. The default
// action comes back only after the file is gone: a second signal that
// reaches another thread meanwhile runs this handler too, where with the
// default restored on entry it would end the process before the removal.
// While it runs, the others wait on its thread.
extern "C" void removeTemporaryOutputAndStop(int signal) {
    if (gTemporaryPathSet) ::unlink(gTemporaryPath);
    ::signal(signal, SIG_DFL);
    // Pending until the handler returns and the signal is unblocked.
    ::raise(signal);
}

// A path too long for a temporary beside it is a bad argument.
SafeOutput makeSafeOutput(const std::string& output) try {
    return SafeOutput(output);
} catch (const std::length_error& e) {
    throw CliError{e.what()};
}

}  // namespace

int exportFormatCode(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".jpg" || ext == ".jpeg") return 1;  // takes the quality
    if (ext == ".tif" || ext == ".tiff") return 7;  // takes the compression
    if (ext == ".png") return 0;
    throw CliError{"cannot tell the output format from '" + path + "' (use .jpg, .tif or .png)"};
}

void removeTemporaryOutputOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryOutputAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (const int signal : kCleanupSignals) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

SignalSafeOutput::SignalSafeOutput(const std::string& output) : output_(makeSafeOutput(output)) {
    // The library keeps the name below PATH_MAX, the buffer's size.
    const std::string& name = output_.temporaryPath();
    std::memcpy(gTemporaryPath, name.c_str(), name.size() + 1);
    gTemporaryPathSet = 1;
}

SignalSafeOutput::~SignalSafeOutput() { gTemporaryPathSet = 0; }

bool SignalSafeOutput::replaced(bool written) {
    if (written) gTemporaryPathSet = 0;
    return written;
}

// The file a write to OUTPUT makes or replaces: the one its links lead to,
// also when that file does not exist yet. Links that lead round in a loop
// name no file to write.
fs::path writtenOutput(const std::string& output) {
    const std::string target = safeOutputTarget(output);
    std::error_code ec;
    if (target == output && fs::is_symlink(output, ec))
        throw CliError{"cannot write " + output + ": its symbolic links lead round in a loop"};
    return target;
}

}  // namespace vusk::cli
