// Aligned heap blocks: those of the buffer pool, and the 16-byte ones outside
// it, the home of four-float images whose lanes are loaded as aligned
// vectors. Every block handed out here is released with alignedFree16; one
// from alignedAlloc16 never goes through MemoryManager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vusk {

inline constexpr std::size_t kVectorAlignment = 16;

// A block of bytes starting on a multiple of alignment (a power of two, at
// least that of a pointer), released with alignedFree16. Throws
// std::bad_alloc when the system has no memory for the block; a request of
// 0 bytes still yields a distinct block that must be released.
inline void* alignedAlloc(std::size_t bytes, std::size_t alignment) {
    if (bytes > SIZE_MAX - alignment) throw std::bad_alloc();
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

inline void* alignedAlloc16(std::size_t bytes) { return alignedAlloc(bytes, kVectorAlignment); }

template <typename T>
inline T* alignedAlloc16(std::size_t count) {
    return static_cast<T*>(alignedAlloc16(count * sizeof(T)));
}

inline void alignedFree16(void* p) { std::free(p); }

}  // namespace vusk
