// Process-wide pool of pixel buffers: a freed block stays idle for a while and
// is handed out again for a request of similar size. An idle block is
// released after five requests of at least a quarter of its size that found
// no use for it have passed it by; smaller requests, and those it could have
// served (another idle block of its size took them), leave it waiting for
// the next run of its size.
// When a work ends (a PoolWork, or an open and the life of the
// picture it gave), what it left idle goes back to the system at once, so a
// process that opens many files keeps only the blocks of the works under way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Export.h"

namespace vusk {

class MemoryManagerImpl;

class MemoryManager {
public:
    VUSK_API static MemoryManager* instance();

    // A block of at least size bytes, 64-byte aligned; zeroed when asked.
    // Throws std::bad_alloc when the system has no memory for it.
    unsigned char* allocate(std::uint64_t size, bool zeroFill = false);
    // A block of at least size bytes for a short-lived buffer of the last
    // step of a run: the idle block freed last that holds it, whatever its
    // capacity, so that its mapped pages serve instead of fresh ones; a new
    // block when no idle block is large enough. Given back with free.
    unsigned char* allocateInIdleBlock(std::uint64_t size);
    void free(unsigned char* block);
    // free for a block that may come from elsewhere: false, and nothing
    // done, when the pool did not hand it out.
    bool freeIfManaged(unsigned char* block);
    // Releases every idle block but the one a request of size would now be
    // handed, so a last large request reuses mapped pages and nothing else
    // idle stays beside it.
    void releaseIdleBlocksExceptOneFor(std::uint64_t size);
    // Releases every idle block but the one allocateInIdleBlock(size) would
    // now take, and that block's pages past size: a last request smaller
    // than the block keeps only the mapped pages it writes.
    void releaseIdleBlocksExceptOneHolding(std::uint64_t size);
    // Releases every idle block.
    void releaseIdleBlocks();
    // How many blocks the pool has handed out so far, new or idle: a mark
    // taken where a work begins (the opening of a file).
    std::uint64_t handedOutSoFar() const;
    // Releases the idle blocks handed out after the mark: what a work that
    // has ended (a failed open, a picture nobody holds any longer) left
    // idle goes back to the system, while blocks idle since before it
    // stay for the work they came from. Blocks another thread took meanwhile
    // go too if they are idle: that work only gets fresh ones next time.
    void releaseIdleBlocksHandedOutSince(std::uint64_t mark);
    // Gives the pages of every idle block back to the system and keeps the
    // blocks: they count as resident again only where written after reuse,
    // and, unlike releasing them, this leaves the C library's choice of where
    // later allocations go as it was.
    void releaseIdlePages();
    // Gives back the pages of what the C library holds freed in its heaps
    // (one per thread that allocated): what is freed below its mapping
    // threshold, the tiles and scratch of a pass and pool blocks of a few
    // megabytes, otherwise stays resident until that thread allocates again.
    // For the end of a pass that made many such buffers on many threads;
    // their next allocations fault their pages in afresh.
    static void releaseFreeHeapPages();
    // Switching pooling off releases every idle block at once.
    void setPoolingEnabled(bool enabled);
    bool isPoolingEnabled() const;
    std::string getStatus() const;
    // The capacities of the blocks the pool holds, in use and idle.
    std::uint64_t heldBytes() const;

    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

private:
    std::unique_ptr<MemoryManagerImpl> impl_;
};

// A pool block owned by a scope: given back on every way out of it.
class PoolBlock {
public:
    explicit PoolBlock(std::uint64_t size, bool zeroFill = false)
        : block_(MemoryManager::instance()->allocate(size, zeroFill)) {}
    // A block from allocateInIdleBlock: for a buffer that ends with its step,
    // held in pages an earlier step gave back.
    struct InIdleBlock {};
    PoolBlock(std::uint64_t size, InIdleBlock) : block_(MemoryManager::instance()->allocateInIdleBlock(size)) {}
    // A block for a pass that holds most of its memory in it: every idle
    // block but the one it is handed goes back first, so the buffers of the
    // step before (a filter on the previous level) do not stay mapped beside
    // it.
    struct AloneInPool {};
    PoolBlock(std::uint64_t size, AloneInPool)
        : block_((MemoryManager::instance()->releaseIdleBlocksExceptOneFor(size),
                  MemoryManager::instance()->allocate(size))) {}
    ~PoolBlock() { MemoryManager::instance()->free(block_); }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    template <typename T>
    T* as() const {
        return reinterpret_cast<T*>(block_);
    }

private:
    unsigned char* block_;
};

// One work on the pool, as long as this object lives (the merge of
// a bracket, a host's open, develop and export of a picture): the blocks
// handed out meanwhile, on any thread, are reused within it and go back to
// the system when it ends, those that are idle by then. Works nest on a
// thread: one begun inside another leaves its blocks to the outer one, and
// opens inside a work leave theirs to it too.
class VUSK_API PoolWork {
public:
    explicit PoolWork(MemoryManager& pool = *MemoryManager::instance());
    ~PoolWork();
    PoolWork(const PoolWork&) = delete;
    PoolWork& operator=(const PoolWork&) = delete;

    // Whether the calling thread is inside a work.
    static bool onThisThread();

private:
    MemoryManager& pool_;
    std::uint64_t mark_;
    bool outermost_;
};

// "1023KB"-style text: the count shifted down by 10 bits per unit step.
std::string formatByteSize(std::uint64_t bytes);

}  // namespace vusk
