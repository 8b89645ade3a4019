/*
 * Runs the memory pool and the saturated image copy on several threads, checking that blocks stay
 * exclusive and that the parallel copy equals the sequential one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/ImageData.h"
#include "core/MemoryManager.h"

using namespace vusk;

// Many threads allocate, write, and free blocks of a few sizes at once: every
// block must be exclusively theirs until they free it.
TEST(MemoryManagerConcurrency, ThreadsNeverShareABlock) {
    MemoryManager pool;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the sums are read after the joins, so no lock
    // is needed.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            for (int i = 0; i < 400; ++i) {
                // Five sizes from 256 to 512 bytes, shifted by thread: t = 1, i = 2 gives 256 + 64
                // * 3 = 448.
                const std::size_t size = 256 + 64 * ((i + t) % 5);
                unsigned char* p = pool.allocate(size);
                std::memset(p, t + 1, size);
                for (std::size_t k = 0; k < size; k += 31)
                    if (p[k] != t + 1) ++failures[t];
                pool.free(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_NE(pool.getStatus().find("0bytes used"), std::string::npos);
}

TEST(MemoryManagerConcurrency, ParallelSaturatedCopyMatchesSequential) {
    // Red runs from -1 to 2 and green from 0 to 1.92, so samples beyond both ends are copied.
    ImageDataRGBf img({301, 97}, SRGB);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.at(x, y) = {x * 0.01f - 1.0f, y * 0.02f, 0.5f};
    auto seq = img.copy_saturated({}, false);
    auto par = img.copy_saturated({}, true);
    ASSERT_TRUE(seq && par);
    EXPECT_EQ(std::memcmp(seq->data(), par->data(), seq->sizeInBytes()), 0);
}
