// 16-byte-aligned heap blocks outside the buffer pool: the home of four-float
// images, whose lanes are loaded as aligned vectors. Blocks handed out here
// are released with alignedFree16 and never through MemoryManager.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vusk {

inline constexpr std::size_t kVectorAlignment = 16;

// Throws std::bad_alloc when the system has no memory for the block; a
// request of 0 bytes still yields a distinct block that must be released.
inline void* alignedAlloc16(std::size_t bytes) {
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = bytes == 0 ? kVectorAlignment
                                           : (bytes + kVectorAlignment - 1) / kVectorAlignment * kVectorAlignment;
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
