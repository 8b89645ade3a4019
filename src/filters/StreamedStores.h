// Stores that go around the caches, for full-size outputs that nobody reads
// at once: a plain store first reads every destination line from memory
// (for ownership) only to overwrite it, a third of a filter pass's traffic
// when it reads one plane and writes one. The values stored are the same.
//
// A thread that streamed ends its run with endStreamedStores, so that the
// stores are in memory before whoever waits for the run reads them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vusk {

// Outputs of at least this many bytes are streamed: more than the last
// level cache holds, so that their lines would be gone by the next pass
// anyway. Smaller ones stay in the cache for the pass that reads them. The
// size is the machine's own (the cache the cores share, as the system
// reports it; 32 MB where it says nothing): on a machine whose shared cache
// holds a whole 24-megapixel plane, a streamed plane is read back from
// memory by the next pass where a plain one would still be in the cache.
inline std::size_t lastLevelCacheBytes() {
    static const std::size_t bytes = [] {
        const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
        return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t(32) << 20;
    }();
    return bytes;
}

// The smallest output streamed: lastLevelCacheBytes(), unless a test or a
// bench sets another to run both kinds of store on one image.
inline std::atomic<std::size_t> streamedOutputBytes{lastLevelCacheBytes()};

inline bool streamsOutput(std::size_t bytes) { return bytes >= streamedOutputBytes.load(std::memory_order_relaxed); }

// dst[i] = src[i] for i < n: whole cache lines of dst streamed, the floats
// before the first line boundary and after the last stored plainly (a line
// that another thread writes a part of is never half streamed).
inline void streamFloats(float* dst, const float* src, std::int64_t n) {
#if defined(__x86_64__)
    constexpr std::uintptr_t kLine = 64;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(dst);
    std::int64_t i = 0;
    if (address % sizeof(float) == 0) {
        const std::int64_t head = static_cast<std::int64_t>((kLine - address % kLine) % kLine / sizeof(float));
        for (; i < std::min(head, n); ++i) dst[i] = src[i];
        for (; i + 16 <= n; i += 16) {
            _mm_stream_ps(dst + i, _mm_loadu_ps(src + i));
            _mm_stream_ps(dst + i + 4, _mm_loadu_ps(src + i + 4));
            _mm_stream_ps(dst + i + 8, _mm_loadu_ps(src + i + 8));
            _mm_stream_ps(dst + i + 12, _mm_loadu_ps(src + i + 12));
        }
    }
    for (; i < n; ++i) dst[i] = src[i];
#else
    std::copy(src, src + n, dst);
#endif
}

inline void endStreamedStores() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace vusk
