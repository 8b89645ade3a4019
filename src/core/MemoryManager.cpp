#include "core/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/AlignedMemory.h"
#include "core/Guard.h"
#include "core/PageRelease.h"
#include "core/Sanitizers.h"

#if defined(VUSK_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define VUSK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VUSK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VUSK_POISON(p, n) ((void)(p), (void)(n))
#define VUSK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vusk {

namespace {

constexpr int kTimeToLive = 5;
// The smallest request, as a share of an idle block's capacity, that ages it.
constexpr float kAgingShare = 0.25f;

// Pool blocks start on a cache line: the codec library's pixel caches come
// from the pool too, and its loops assume that alignment.
constexpr std::size_t kBlockAlignment = 64;
// From this size on a block starts on a large page and asks to be mapped in
// large pages: the full-size planes and images of a run are written once
// through, and their first touch is most of their cost in page faults. A
// small picture's blocks (the 6 MB of a megapixel's JPEG coefficients) are
// written through as well, so two large pages are enough.
constexpr std::uint64_t kLargePageBlock = 2 * kLargePage;

unsigned char* allocateBlock(std::uint64_t size, bool zeroFill) {
    if (size > SIZE_MAX) throw std::bad_alloc();
    const auto bytes = static_cast<std::size_t>(size);
    const bool large = size >= kLargePageBlock;
    auto* p = static_cast<unsigned char*>(alignedAlloc(bytes, large ? kLargePage : kBlockAlignment));
    if (large) adviseLargePages(p, size);
    if (zeroFill && size > 0) std::memset(p, 0, bytes);
    return p;
}

// Reuse only for more than half the capacity, so a small request does not tie
// up a large block.
bool fits(std::uint64_t size, std::uint64_t capacity) {
    return size <= capacity && static_cast<float>(size) > static_cast<float>(capacity) * 0.5f;
}

struct BufferRecord {
    unsigned char* buffer = nullptr;
    std::uint64_t capacity = 0;
    int timeToLive = kTimeToLive;
    bool inUse = true;
    bool pooled = true;
    std::uint64_t freedAt = 0;      // when it last became idle, in frees of the pool
    std::uint64_t handedOutAt = 0;  // when it was last handed out, in hand-outs of the pool

    BufferRecord(unsigned char* b, std::uint64_t cap, bool pool) : buffer(b), capacity(cap), pooled(pool) {}
    BufferRecord(const BufferRecord&) = delete;
    BufferRecord& operator=(const BufferRecord&) = delete;
    ~BufferRecord() {
        if (!inUse) VUSK_UNPOISON(buffer, capacity);
        alignedFree16(buffer);
    }
};

}  // namespace

class MemoryManagerImpl {
public:
    // Of the idle blocks that fit, the one freed last: its pages are the
    // likeliest to be mapped and in the caches (a block the codec library
    // reserved but never wrote has no pages yet). Null when none fits.
    BufferRecord* idleBlockFor(std::uint64_t size) {
        return lastFreedIdleBlock([size](std::uint64_t capacity) { return fits(size, capacity); });
    }

    unsigned char* allocateInIdleBlock(std::uint64_t size) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (BufferRecord* rec = lastFreedIdleBlock([size](std::uint64_t c) { return size > 0 && size <= c; }))
                return takeIdle(*rec);
        }
        return allocate(size, false);
    }

    unsigned char* allocate(std::uint64_t size, bool zeroFill) {
        std::lock_guard<std::mutex> guard(lock_);
        BufferRecord* chosen = idleBlockFor(size);
        // Every idle block the request could not use ages, wherever it lies
        // in the map; one it could have used is of the size in demand and
        // waits, even when another such block was handed out (on many threads
        // several are idle at once between their calls).
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            BufferRecord& rec = it->second;
            if (!rec.inUse && &rec != chosen) {
                // Only a request of the block's order of size ages it: the
                // many small temporaries of a run would otherwise release
                // the full-size blocks between two runs of the same size.
                if (rec.pooled && !fits(size, rec.capacity) &&
                    static_cast<float>(size) >= static_cast<float>(rec.capacity) * kAgingShare)
                    --rec.timeToLive;
                if (rec.timeToLive < 1) {
                    it = buffers_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        if (chosen) {
            unsigned char* buffer = takeIdle(*chosen);
            if (zeroFill) std::memset(buffer, 0, static_cast<std::size_t>(size));
            return buffer;
        }
        unsigned char* block = allocateBlock(size, zeroFill);
        auto placed = buffers_.try_emplace(block, block, size, pooling_.load(std::memory_order_relaxed));
        placed.first->second.handedOutAt = ++handOuts_;
        return block;
    }

    void free(unsigned char* block) {
        if (!freeIfManaged(block)) VUSK_GUARD("Buffer isn't managed by MemoryManager");
    }

    bool freeIfManaged(unsigned char* block) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = buffers_.find(block);
        if (it == buffers_.end()) return false;
        if (!it->second.pooled) {
            buffers_.erase(it);
            return true;
        }
        it->second.inUse = false;
        it->second.freedAt = ++releases_;
        VUSK_POISON(it->second.buffer, it->second.capacity);
        return true;
    }

    void releaseIdleBlocksExceptOneFor(std::uint64_t size) {
        releaseIdleBut([this, size] { return idleBlockFor(size); }, 0);
    }

    void releaseIdleBlocksExceptOneHolding(std::uint64_t size) {
        const auto holds = [size](std::uint64_t capacity) { return size > 0 && size <= capacity; };
        releaseIdleBut([this, holds] { return lastFreedIdleBlock(holds); }, size);
    }

    void releaseIdleBlocks() {
        releaseIdleBut([] { return static_cast<BufferRecord*>(nullptr); }, 0);
    }

    std::uint64_t handedOutSoFar() const {
        std::lock_guard<std::mutex> guard(lock_);
        return handOuts_;
    }

    void releaseIdleBlocksHandedOutSince(std::uint64_t mark) {
        std::vector<Node> released;  // freed after the lock is let go
        std::lock_guard<std::mutex> guard(lock_);
        takeOutIdle(released, [mark](const BufferRecord& rec) { return rec.handedOutAt > mark; });
    }

    void releaseIdlePages() {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& kv : buffers_)
            if (!kv.second.inUse) releasePages(kv.second.buffer, 0, kv.second.capacity);
    }

    void setPoolingEnabled(bool enabled) {
        pooling_.store(enabled, std::memory_order_relaxed);
        if (enabled) return;
        std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(buffers_, [](const auto& kv) { return !kv.second.inUse; });
    }

    bool isPoolingEnabled() const { return pooling_.load(std::memory_order_relaxed); }

    std::string getStatus() const {
        const Held held = heldBlocks();
        return "MM: " + formatByteSize(held.used) + " used | " + formatByteSize(held.idle) + " idle | " +
               formatByteSize(held.used + held.idle) + " total";
    }

    struct Held {
        std::uint64_t used = 0, idle = 0;
    };
    Held heldBlocks() const {
        Held held;
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& kv : buffers_) (kv.second.inUse ? held.used : held.idle) += kv.second.capacity;
        return held;
    }

private:
    template <typename Holds>
    BufferRecord* lastFreedIdleBlock(Holds holds) {
        BufferRecord* chosen = nullptr;
        for (auto& kv : buffers_) {
            BufferRecord& rec = kv.second;
            if (!rec.inUse && holds(rec.capacity) && (!chosen || rec.freedAt > chosen->freedAt)) chosen = &rec;
        }
        return chosen;
    }

    unsigned char* takeIdle(BufferRecord& rec) {
        rec.timeToLive = kTimeToLive;
        rec.handedOutAt = ++handOuts_;
        rec.inUse = true;
        VUSK_UNPOISON(rec.buffer, rec.capacity);
        return rec.buffer;
    }

    using Node = std::unordered_map<unsigned char*, BufferRecord>::node_type;

    // Releases the idle blocks but the one keep() chooses (none when it gives
    // null); with used > 0, that block's pages past its first used bytes go
    // back to the system too (they read as zeros when written again).
    template <typename Keep>
    void releaseIdleBut(Keep keep, std::uint64_t used) {
        // Taken out under the lock and freed outside it, when the nodes go.
        std::vector<Node> released;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const BufferRecord* kept = keep();
            takeOutIdle(released, [kept](const BufferRecord& rec) { return &rec != kept; });
            // Under the lock: nobody may take the block while its pages go.
            if (kept && used > 0) releasePages(kept->buffer, used, kept->capacity);
        }
    }

    // Moves the idle blocks that pick chooses out of the pool into taken;
    // the caller holds the lock.
    template <typename Pick>
    void takeOutIdle(std::vector<Node>& taken, Pick pick) {
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            const auto next = std::next(it);
            if (!it->second.inUse && pick(it->second)) taken.push_back(buffers_.extract(it));
            it = next;
        }
    }

    std::unordered_map<unsigned char*, BufferRecord> buffers_;
    std::uint64_t releases_ = 0;  // frees so far, the stamp of the latest
    std::uint64_t handOuts_ = 0;  // blocks handed out so far, the stamp of the latest
    mutable std::mutex lock_;
    std::atomic<bool> pooling_{true};
};

std::string formatByteSize(std::uint64_t bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes >>= 10;
        ++unit;
    }
    return std::to_string(bytes) + units[unit];
}

namespace {
thread_local int worksOnThisThread = 0;
}  // namespace

PoolWork::PoolWork(MemoryManager& pool)
    : pool_(pool), mark_(pool.handedOutSoFar()), outermost_(worksOnThisThread++ == 0) {}

PoolWork::~PoolWork() {
    --worksOnThisThread;
    if (outermost_) pool_.releaseIdleBlocksHandedOutSince(mark_);
}

bool PoolWork::onThisThread() { return worksOnThisThread > 0; }

MemoryManager::MemoryManager() : impl_(std::make_unique<MemoryManagerImpl>()) {}
MemoryManager::~MemoryManager() = default;

MemoryManager* MemoryManager::instance() {
    // Never destroyed: buffers may still be released from other static
    // destructors at process end.
    static MemoryManager* pool = new MemoryManager();
    return pool;
}

unsigned char* MemoryManager::allocate(std::uint64_t size, bool zeroFill) { return impl_->allocate(size, zeroFill); }
unsigned char* MemoryManager::allocateInIdleBlock(std::uint64_t size) { return impl_->allocateInIdleBlock(size); }
void MemoryManager::free(unsigned char* block) { impl_->free(block); }
bool MemoryManager::freeIfManaged(unsigned char* block) { return impl_->freeIfManaged(block); }
void MemoryManager::releaseIdleBlocksExceptOneFor(std::uint64_t size) { impl_->releaseIdleBlocksExceptOneFor(size); }
void MemoryManager::releaseIdleBlocksExceptOneHolding(std::uint64_t size) {
    impl_->releaseIdleBlocksExceptOneHolding(size);
}
void MemoryManager::releaseIdleBlocks() { impl_->releaseIdleBlocks(); }
std::uint64_t MemoryManager::handedOutSoFar() const { return impl_->handedOutSoFar(); }
void MemoryManager::releaseIdleBlocksHandedOutSince(std::uint64_t mark) {
    impl_->releaseIdleBlocksHandedOutSince(mark);
}
void MemoryManager::releaseIdlePages() { impl_->releaseIdlePages(); }
void MemoryManager::releaseFreeHeapPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
void MemoryManager::setPoolingEnabled(bool enabled) { impl_->setPoolingEnabled(enabled); }
bool MemoryManager::isPoolingEnabled() const { return impl_->isPoolingEnabled(); }
std::string MemoryManager::getStatus() const { return impl_->getStatus(); }
std::uint64_t MemoryManager::heldBytes() const {
    const MemoryManagerImpl::Held held = impl_->heldBlocks();
    return held.used + held.idle;
}

}  // namespace vusk
