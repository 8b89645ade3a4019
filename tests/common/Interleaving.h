// Helpers that make an interleaving of threads certain rather than likely.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vusk::test {

// Waits until holds() is true or the bound has passed; returns holds(). For a
// state another thread reaches without a signal of its own to wait on.
template <typename Holds>
bool eventually(Holds holds, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) return holds();
        std::this_thread::yield();
    }
    return true;
}

// A cache key that tells when a lookup has found its entry: comparing an
// entry's key with a probe that carries found counts the matches, so a test
// knows a second asker has met a pending entry (and is about to wait on it)
// without pausing for it.
struct WatchedKey {
    std::string name;
    std::atomic<int>* found = nullptr;

    WatchedKey(const char* n, std::atomic<int>* f = nullptr) : name(n), found(f) {}
    WatchedKey(std::string n, std::atomic<int>* f = nullptr) : name(std::move(n)), found(f) {}
    friend bool operator==(const WatchedKey& entry, const WatchedKey& probe) {
        const bool same = entry.name == probe.name;
        if (same && probe.found != nullptr) ++*probe.found;
        return same;
    }
};

}  // namespace vusk::test
