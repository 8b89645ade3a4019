#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "core/PageRelease.h"

using namespace vusk;

TEST(MemoryManagerTest, IdleBlockIsReusedForMoreThanHalfAndAtMostAllOfItsCapacity) {
    struct Case {
        std::uint64_t request;
        bool reused;
    };
    for (const Case c :
         {Case{500, false}, Case{501, true}, Case{600, true}, Case{1000, true}, Case{1001, false}, Case{0, false}}) {
        MemoryManager pool;
        unsigned char* block = pool.allocate(1000);
        pool.free(block);
        unsigned char* again = pool.allocate(c.request);
        EXPECT_EQ(again == block, c.reused) << "request " << c.request;
        if (c.reused) {
            EXPECT_EQ(pool.getStatus(), "MM: 1000bytes used | 0bytes idle | 1000bytes total");
        }
        pool.free(again);
    }
}

// The last step of a run may take a much larger idle block, so that its
// buffer lands on mapped pages; a request that no idle block holds gets a new
// one.
TEST(MemoryManagerTest, LastStepBufferTakesAnyIdleBlockThatHoldsIt) {
    struct Case {
        std::uint64_t request;
        bool reused;
    };
    for (const Case c : {Case{1, true}, Case{250, true}, Case{1000, true}, Case{1001, false}, Case{0, false}}) {
        MemoryManager pool;
        unsigned char* older = pool.allocate(1000);
        unsigned char* newer = pool.allocate(1000);
        pool.free(older);
        pool.free(newer);
        unsigned char* got = pool.allocateInIdleBlock(c.request);
        EXPECT_EQ(got == newer, c.reused) << "request " << c.request;
        EXPECT_NE(got, older) << "request " << c.request;
        pool.free(got);
    }
}

TEST(MemoryManagerTest, BlocksAreAlignedAndZeroFilledOnRequest) {
    MemoryManager pool;
    unsigned char* a = pool.allocate(1000);
    for (int i = 0; i < 1000; ++i) a[i] = 0xAB;
    pool.free(a);
    unsigned char* b = pool.allocate(900, true);
    ASSERT_EQ(a, b);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    for (int i = 0; i < 900; ++i) ASSERT_EQ(b[i], 0) << i;
    pool.free(b);
}

TEST(MemoryManagerTest, IdleBlockAgesOutDuringTheFifthAllocationOfItsOrderOfSizeThatPassesIt) {
    MemoryManager pool;
    unsigned char* big = pool.allocate(1000);
    pool.free(big);
    // Requests below a quarter of its size leave it waiting.
    unsigned char* small[8];
    for (auto*& p : small) p = pool.allocate(249);
    EXPECT_NE(pool.getStatus().find("1000bytes idle"), std::string::npos);
    unsigned char* held[5];
    for (int i = 0; i < 4; ++i) {
        held[i] = pool.allocate(250);
        EXPECT_NE(pool.getStatus().find("1000bytes idle"), std::string::npos) << "after " << i + 1;
    }
    held[4] = pool.allocate(2000);
    EXPECT_NE(pool.getStatus().find("| 0bytes idle |"), std::string::npos) << pool.getStatus();
    for (auto* p : held) pool.free(p);
    for (auto* p : small) pool.free(p);
}

// Which idle blocks a request ages follows the rule, not the order the pool
// keeps its blocks in: those it could not use age, wherever they lie, and
// those of the size in demand wait while another of them serves it (as
// several do between the calls of a filter on many threads).
TEST(MemoryManagerTest, ARequestAgesEveryIdleBlockItCouldNotUseAndNoneItCould) {
    {
        MemoryManager pool;
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 8; ++i) blocks.push_back(pool.allocate(1000));
        for (unsigned char* b : blocks) pool.free(b);
        for (int i = 0; i < 20; ++i) pool.free(pool.allocate(1000));
        EXPECT_EQ(pool.heldBytes(), 8000u) << "blocks of the size in demand aged";
    }
    {
        MemoryManager pool;
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 10; ++i) blocks.push_back(pool.allocate(1000));
        blocks.push_back(pool.allocate(300));
        for (unsigned char* b : blocks) pool.free(b);
        // Each request of 250 takes the block of 300 and passes the others by.
        for (int i = 0; i < 4; ++i) pool.free(pool.allocate(250));
        EXPECT_EQ(pool.heldBytes(), 10300u);
        pool.free(pool.allocate(250));
        EXPECT_EQ(pool.heldBytes(), 300u) << "a block the requests could not use was left to age by its place";
    }
}

// A run at the same size after many small temporaries gets its block back
// instead of a new mapping from the kernel.
TEST(MemoryManagerTest, ReleasedFullSizeBlockIsHandedBackForTheNextRunOfItsSize) {
    constexpr std::uint64_t kFullSize = 6000ull * 4000 * 12;
    MemoryManager pool;
    unsigned char* full = pool.allocate(kFullSize);
    pool.free(full);
    for (int i = 0; i < 100; ++i) pool.free(pool.allocate(120 * 80 * 12));
    unsigned char* again = pool.allocate(kFullSize);
    EXPECT_EQ(again, full);
    pool.free(again);
}

// The block freed last has its pages mapped and warm; an older one may hold
// none yet.
TEST(MemoryManagerTest, OfTheIdleBlocksThatFitTheOneFreedLastIsHandedOut) {
    MemoryManager pool;
    unsigned char* older = pool.allocate(1000);
    unsigned char* newer = pool.allocate(1500);
    pool.free(older);
    pool.free(newer);
    unsigned char* again = pool.allocate(800);
    EXPECT_EQ(again, newer);
    unsigned char* next = pool.allocate(800);
    EXPECT_EQ(next, older);
    pool.free(again);
    pool.free(next);
}

TEST(MemoryManagerTest, ReleasingIdleBlocksKeepsTheOneForTheNextRequest) {
    struct Case {
        std::uint64_t request;
        const char* status;
    };
    for (const Case& c : {Case{700, "MM: 100bytes used | 1000bytes idle | 1KB total"},
                          Case{3000, "MM: 100bytes used | 0bytes idle | 100bytes total"}}) {
        MemoryManager pool;
        unsigned char* busy = pool.allocate(100);
        unsigned char* blocks[] = {pool.allocate(1000), pool.allocate(400), pool.allocate(2000)};
        for (unsigned char* b : blocks) pool.free(b);
        pool.releaseIdleBlocksExceptOneFor(c.request);
        EXPECT_EQ(pool.getStatus(), c.status) << c.request;
        pool.free(busy);
    }
}

namespace {

// How many of the pages of [from, to) of block are resident.
std::size_t residentPages(unsigned char* block, std::uint64_t from, std::uint64_t to) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + from + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + to) / page * page;
    if (end <= begin) return 0;
    std::vector<unsigned char> flags((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, flags.data()) != 0) return SIZE_MAX;
    std::size_t resident = 0;
    for (unsigned char f : flags) resident += f & 1;
    return resident;
}

}  // namespace

// A last request smaller than the idle block (the JPEG coefficients in a
// freed full-size picture) keeps the block's mapped head; its tail is no
// longer resident, and every other idle block is gone. A request that no
// idle block holds keeps none.
TEST(MemoryManagerTest, KeepingTheBlockThatHoldsARequestGivesBackItsPagesPastIt) {
    constexpr std::uint64_t kBlock = std::uint64_t{16} << 20;
    struct Case {
        std::uint64_t request;
        bool kept;
    };
    for (const Case& c : {Case{kBlock / 4, true}, Case{kBlock, true}, Case{kBlock + 1, false}}) {
        MemoryManager pool;
        unsigned char* other = pool.allocate(kBlock / 2);
        unsigned char* block = pool.allocate(kBlock);
        for (std::uint64_t at = 0; at < kBlock; at += 4096) block[at] = 1;
        pool.free(other);
        pool.free(block);
        const std::size_t headPages = residentPages(block, 0, c.request);
        pool.releaseIdleBlocksExceptOneHolding(c.request);
        if (!c.kept) {
            EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 0bytes idle | 0bytes total") << c.request;
            continue;
        }
        EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 16MB idle | 16MB total") << c.request;
        EXPECT_EQ(residentPages(block, 0, c.request), headPages) << c.request;
        EXPECT_EQ(residentPages(block, c.request, kBlock), 0u) << c.request;
        unsigned char* again = pool.allocateInIdleBlock(c.request);
        EXPECT_EQ(again, block) << c.request;
        // The given-back pages read as zeros and take writes again.
        if (c.request < kBlock) {
            EXPECT_EQ(again[kBlock - 1], 0);
            again[kBlock - 1] = 5;
            EXPECT_EQ(again[kBlock - 1], 5);
        }
        pool.free(again);
    }
}

// Giving back the pages of idle blocks keeps every block, idle or in use, in
// the pool: an idle block has no resident page left and serves the next
// request of its size again, a block in use keeps its contents.
TEST(MemoryManagerTest, GivingBackIdlePagesKeepsTheBlocksAndLeavesBusyOnesAlone) {
    constexpr std::uint64_t kBlock = std::uint64_t{4} << 20;
    MemoryManager pool;
    unsigned char* idle = pool.allocate(kBlock);
    unsigned char* busy = pool.allocate(kBlock / 2);
    for (std::uint64_t at = 0; at < kBlock; at += 4096) idle[at] = 1;
    for (std::uint64_t at = 0; at < kBlock / 2; at += 4096) busy[at] = 7;
    pool.free(idle);
    const std::size_t busyPages = residentPages(busy, 0, kBlock / 2);
    pool.releaseIdlePages();
    EXPECT_EQ(pool.getStatus(), "MM: 2MB used | 4MB idle | 6MB total");
    EXPECT_EQ(residentPages(idle, 0, kBlock), 0u);
    EXPECT_EQ(residentPages(busy, 0, kBlock / 2), busyPages);
    bool kept = true;
    for (std::uint64_t at = 0; at < kBlock / 2; at += 4096) kept = kept && busy[at] == 7;
    EXPECT_TRUE(kept);
    unsigned char* again = pool.allocate(kBlock);
    EXPECT_EQ(again, idle);
    EXPECT_EQ(again[4096], 0);
    again[4096] = 3;
    EXPECT_EQ(again[4096], 3);
    pool.free(again);
    pool.free(busy);
}

// Only whole pages inside the range go: a page that also holds bytes
// before from or at to stays, with its contents.
TEST(PageReleaseTest, OnlyTheWholePagesInsideTheRangeStopBeingResident) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        std::uint64_t from, to;
        std::size_t residentAfter;  // of the 8 pages
    };
    for (const Case& c : {Case{0, 8 * page, 0}, Case{page, 3 * page, 6}, Case{page + 1, 3 * page, 7},
                          Case{page, 3 * page - 1, 7}, Case{2 * page + 5, 2 * page + 9, 8}}) {
        MemoryManager pool;
        unsigned char* block = pool.allocate(16 * page);
        // The 8 pages from the first page boundary in the block.
        const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
        auto* pages = reinterpret_cast<unsigned char*>(first);
        for (std::uint64_t i = 0; i < 8 * page; ++i) pages[i] = 3;
        releasePages(pages, c.from, c.to);
        EXPECT_EQ(residentPages(pages, 0, 8 * page), c.residentAfter) << c.from << ".." << c.to;
        if (c.from > 0) {
            EXPECT_EQ(pages[c.from - 1], 3) << c.from;
        }
        if (c.to < 8 * page) {
            EXPECT_EQ(pages[c.to], 3) << c.to;
        }
        pool.free(block);
    }
}

TEST(MemoryManagerTest, ReleasingEveryIdleBlockLeavesTheBlocksInUseAsTheyAre) {
    // Large enough that the idle block gives its pages back in parallel chunks.
    constexpr std::uint64_t kLarge = std::uint64_t{96} << 20;
    MemoryManager pool;
    unsigned char* busy = pool.allocate(kLarge);
    unsigned char* idle = pool.allocate(kLarge);
    unsigned char* small = pool.allocate(1000);
    const std::uint64_t spots[] = {0, 4095, 4096, kLarge / 2, kLarge - 1};
    for (std::uint64_t at : spots) busy[at] = static_cast<unsigned char>(1 + at % 251);
    idle[0] = idle[kLarge - 1] = 7;
    pool.free(idle);
    pool.free(small);
    EXPECT_EQ(pool.heldBytes(), 2 * kLarge + 1000);
    pool.releaseIdleBlocks();
    EXPECT_EQ(pool.getStatus(), "MM: 96MB used | 0bytes idle | 96MB total");
    EXPECT_EQ(pool.heldBytes(), kLarge);
    for (std::uint64_t at : spots) EXPECT_EQ(busy[at], static_cast<unsigned char>(1 + at % 251)) << at;
    pool.free(busy);
}

// The end of a work gives back what the pool handed out for it,
// new blocks and idle ones taken again alike, once idle; blocks idle since
// before its mark stay for the work they came from, and blocks still in use
// stay whenever they were handed out.
TEST(MemoryManagerTest, EndOfAWorkReleasesTheIdleBlocksHandedOutSinceItsMark) {
    struct Case {
        const char* name;
        bool takeOldBlockAgain;  // the work reuses the block idle before its mark
        bool keepNewBlockInUse;
        const char* status;
    };
    for (const Case& c : {Case{"new block idle", false, false, "MM: 0bytes used | 1000bytes idle | 1000bytes total"},
                          Case{"old block taken again", true, false, "MM: 0bytes used | 0bytes idle | 0bytes total"},
                          Case{"new block in use", false, true, "MM: 2KB used | 1000bytes idle | 3KB total"}}) {
        MemoryManager pool;
        pool.free(pool.allocate(1000));
        const std::uint64_t mark = pool.handedOutSoFar();
        if (c.takeOldBlockAgain) pool.free(pool.allocate(900));
        unsigned char* fresh = pool.allocate(3000);
        if (!c.keepNewBlockInUse) pool.free(fresh);
        pool.releaseIdleBlocksHandedOutSince(mark);
        EXPECT_EQ(pool.getStatus(), c.status) << c.name;
        if (c.keepNewBlockInUse) pool.free(fresh);
    }
}

// Blocks of a work are reused within it and go when it ends; a work begun
// inside another leaves its blocks to the outer one.
TEST(MemoryManagerTest, AWorkGivesBackItsIdleBlocksWhenItEndsAndAnInnerOneLeavesThemToIt) {
    MemoryManager pool;
    pool.free(pool.allocate(1000));
    EXPECT_FALSE(PoolWork::onThisThread());
    {
        const PoolWork outer(pool);
        pool.free(pool.allocate(3000));
        {
            const PoolWork inner(pool);
            pool.free(pool.allocate(5000));
            EXPECT_TRUE(PoolWork::onThisThread());
        }
        EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 8KB idle | 8KB total");
        unsigned char* again = pool.allocate(2000);
        EXPECT_EQ(pool.getStatus(), "MM: 2KB used | 5KB idle | 8KB total");
        pool.free(again);
    }
    EXPECT_FALSE(PoolWork::onThisThread());
    EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 1000bytes idle | 1000bytes total");
}

TEST(MemoryManagerTest, FreeIfManagedTakesOnlyThePoolsOwnBlocks) {
    MemoryManager pool;
    unsigned char* block = pool.allocate(100);
    int local = 0;
    std::string err = test::captureStderr([&] {
        EXPECT_FALSE(pool.freeIfManaged(reinterpret_cast<unsigned char*>(&local)));
        EXPECT_TRUE(pool.freeIfManaged(block));
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 100bytes idle | 100bytes total");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
}

TEST(MemoryManagerTest, PoolingOffReleasesIdleBlocksAndFreesAtOnce) {
    MemoryManager pool;
    unsigned char* idle = pool.allocate(100);
    unsigned char* busy = pool.allocate(200);
    pool.free(idle);
    pool.setPoolingEnabled(false);
    EXPECT_EQ(pool.getStatus(), "MM: 200bytes used | 0bytes idle | 200bytes total");
    unsigned char* unpooled = pool.allocate(300);
    pool.free(unpooled);
    EXPECT_EQ(pool.getStatus(), "MM: 200bytes used | 0bytes idle | 200bytes total");
    // A block made while pooling was on still becomes idle when freed.
    pool.free(busy);
    EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 200bytes idle | 200bytes total");
    pool.setPoolingEnabled(true);
}

TEST(MemoryManagerTest, FreeingAnUnknownBlockOnlyPrintsTheGuardMessage) {
    MemoryManager pool;
    int local = 0;
    const std::string err = test::captureStderr([&] { pool.free(reinterpret_cast<unsigned char*>(&local)); });
    EXPECT_NE(err.find("MemoryManagerImpl::free"), std::string::npos);
    EXPECT_NE(err.find("Buffer isn't managed by MemoryManager\n"), std::string::npos);
    EXPECT_EQ(pool.getStatus(), "MM: 0bytes used | 0bytes idle | 0bytes total");
    const std::string errNull = test::captureStderr([&] { pool.free(nullptr); });
    EXPECT_NE(errNull.find("Buffer isn't managed by MemoryManager"), std::string::npos);
}

TEST(MemoryManagerTest, FailedAllocationThrowsBadAlloc) {
    MemoryManager pool;
    EXPECT_THROW(pool.allocate(UINT64_MAX / 2), std::bad_alloc);
}

TEST(MemoryManagerTest, SizeFormatter) {
    EXPECT_EQ(formatByteSize(0), "0bytes");
    EXPECT_EQ(formatByteSize(1023), "1023bytes");
    EXPECT_EQ(formatByteSize(1536), "1KB");
    EXPECT_EQ(formatByteSize(1048575), "1023KB");
    EXPECT_EQ(formatByteSize(1048576), "1MB");
    EXPECT_EQ(formatByteSize(5ull << 40), "5TB");
    EXPECT_EQ(formatByteSize(3000ull << 40), "3000TB");
    MemoryManager pool;
    unsigned char* p = pool.allocate(1536);
    EXPECT_EQ(pool.getStatus(), "MM: 1KB used | 0bytes idle | 1KB total");
    pool.free(p);
}
