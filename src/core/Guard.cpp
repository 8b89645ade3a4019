/*
 * Hands each guard line to the host's sink, or to standard error when none is set.
 */
#include "core/Guard.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace vusk {

namespace {

std::atomic<GuardMessageSink> gSink{nullptr};

}  // namespace

void guardMessage(std::string_view signature, std::string_view message) {
    // The pointer is loaded once, so a sink reset by another thread cannot turn null between test
    // and call. Sinks run without the lock and may be called concurrently.
    if (const GuardMessageSink sink = gSink.load()) {
        std::string line(signature);
        line += ' ';
        line += message;
        sink(line);
        return;
    }
    // One lock so that lines from several threads never interleave.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::cerr << signature << ' ' << message << std::endl;
}

void setGuardMessageSink(GuardMessageSink sink) { gSink.store(sink); }

}  // namespace vusk
