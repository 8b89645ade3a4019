// 16-byte-aligned heap blocks outside the buffer pool: the home of four-float
// images, whose lanes are loaded as aligned vectors. Blocks handed out here
// are released with alignedFree16 and never through MemoryManager.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vusk {

inline constexpr std::size_t kVectorAlignment = 16;
// Full-size buffers start on a huge-page boundary and ask for huge pages: a
// 24-megapixel float image is then first touched in about 140 faults instead
// of 70 000, which otherwise cost more than the pixel work of a cheap effect.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
inline constexpr std::size_t kHugePageThreshold = 4 * kHugePageBytes;

// Throws std::bad_alloc when the system has no memory for the block; a
// request of 0 bytes still yields a distinct block that must be released.
inline void* alignedAlloc16(std::size_t bytes) {
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = bytes == 0 ? kVectorAlignment
                                           : (bytes + kVectorAlignment - 1) / kVectorAlignment * kVectorAlignment;
    if (rounded >= kHugePageThreshold) {
        const std::size_t whole = (rounded + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        void* p = std::aligned_alloc(kHugePageBytes, whole);
        if (p == nullptr) throw std::bad_alloc();
        // Only advice: where huge pages are off the block works as it is.
        madvise(p, whole, MADV_HUGEPAGE);
        return p;
    }
    void* p = std::aligned_alloc(kVectorAlignment, rounded);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

template <typename T>
inline T* alignedAlloc16(std::size_t count) {
    return static_cast<T*>(alignedAlloc16(count * sizeof(T)));
}

inline void alignedFree16(void* p) { std::free(p); }

}  // namespace vusk
