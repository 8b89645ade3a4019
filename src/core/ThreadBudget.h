// The threads a parallel run may count on: what the calling thread's arena
// offers within the process-wide cap, which TBB derives from the CPUs the
// process may use (its affinity mask), not from the machine's.
#pragma once

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vusk {

inline int usableThreads() {
    const std::size_t arena = static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
    const std::size_t cap = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    return static_cast<int>(std::max<std::size_t>(std::min(arena, cap), 1));
}

// The size of an arena meant to hold up to wanted threads: no more than the
// process may use, so TBB never has to refuse (and warn about) the extra ones.
inline int arenaThreads(int wanted) { return std::clamp(usableThreads(), 1, std::max(wanted, 1)); }

// The threads a pass of work units earns, each thread's share at least
// perThread units: at most most, and what the process may use. A pool worker
// woken for a small share spins after it (for the next piece of work) about
// as long as it worked, so a small picture's passes keep to a few threads
// and a large one's take every core.
inline int threadsForWork(std::uint64_t work, std::uint64_t perThread, int most) {
    const std::uint64_t earned = std::max<std::uint64_t>(work / std::max<std::uint64_t>(perThread, 1), 1);
    return arenaThreads(
        static_cast<int>(std::min<std::uint64_t>(earned, static_cast<std::uint64_t>(std::max(most, 1)))));
}

// The threads running a streamed export's stack on the bands (the decoder and
// the encoder have one each): six keep ahead of the encoder with a few
// effects; more mostly spin between bands, which costs processor time and
// gains none.
inline constexpr int kStreamedStackThreads = 6;

}  // namespace vusk
