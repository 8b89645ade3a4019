// Handing the pages of memory that is no longer read back to the system.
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

}  // namespace vusk
