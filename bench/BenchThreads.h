// The thread count of a bench program: VUSK_BENCH_THREADS (a positive
// number) caps the TBB pool, and the OpenCV benches cap OpenCV's pool the
// same way, so that one binary measures scaling from one thread to all
// cores. Unset, every core is used. The count shows in the run's context.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <tbb/global_control.h>

namespace vusk::bench {

inline int benchThreads() {
    const char* text = std::getenv("VUSK_BENCH_THREADS");
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    if (text == nullptr) return all > 0 ? all : 1;
    const int n = std::atoi(text);
    return n > 0 ? n : 1;
}

// Held for the whole program: the cap lasts while the object lives.
inline const std::unique_ptr<tbb::global_control> kThreadCap = [] {
    const int n = benchThreads();
    benchmark::AddCustomContext("threads", std::to_string(n));
    return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                 static_cast<std::size_t>(n));
}();

}  // namespace vusk::bench
