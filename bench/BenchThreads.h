// The thread count of a bench program: VUSK_BENCH_THREADS (a positive
// number) caps the TBB pool, and the OpenCV benches cap OpenCV's pool the
// same way, so that one binary measures scaling from one thread to all
// cores. Unset, every core is used. The count shows in the run's context.
//
// A bench that takes its thread count as an argument (withThreadCounts)
// runs on one thread and on the capped count in one run, in a task arena of
// that size, so that the two are measured side by side. On a machine whose
// load comes and goes (a shared host), one run of each can fall in different
// spells; run them as repetitions taken in random order and compare the
// fastest of each, whose times withThreadCounts reports as "_min" (bench
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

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

// The thread counts a bench runs with: one and the capped count, as its
// last argument "threads".
inline void withThreadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    b->Arg(1);
    if (benchThreads() > 1) b->Arg(benchThreads());
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Runs fn in a task arena of threads threads.
template <typename F>
void inThreadArena(std::int64_t threads, F fn) {
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute(fn);
}

}  // namespace vusk::bench
