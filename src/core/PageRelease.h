// Handing the pages of memory that is no longer read back to the system, and
// asking for large pages where a big buffer is written through.
#pragma once

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace vusk {

// The whole pages of bytes [from, to) of block stop counting as resident;
// they read as zeros when touched again, and the memory stays the block's.
inline void releasePages(void* block, std::uint64_t from, std::uint64_t to) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + from + page - 1) / page * page;
    const std::uintptr_t end = (start + to) / page * page;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The size of the large pages the system maps on request.
inline constexpr std::uint64_t kLargePage = std::uint64_t{2} << 20;

// Asks the system to back the whole large pages of [block, block + bytes)
// with large pages when it first touches them: a full-size buffer then
// costs a few hundred page faults instead of tens of thousands. Contents
// and zero-filling are unchanged; without large-page support this does
// nothing.
inline void adviseLargePages(void* block, std::uint64_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t end = (start + bytes) / kLargePage * kLargePage;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace vusk
