/*
 * Puts the shared work counts under load from eight threads and checks the totals after all of
 * them have joined.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/WorkCounts.h"

namespace vusk {
namespace {

// Threads bumping one shared owner and one of their own, while others make
// and forget owners of their own, lose no bump.
TEST(WorkCountsConcurrency, BumpsFromManyThreadsAllCount) {
    constexpr int kThreads = 8, kBumps = 2000;
    const int shared = 0;
    // Sized before the threads start and never resized, so the element addresses used as owners
    // stay valid and distinct.
    std::vector<int> own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Lives on the thread's stack, so it is forgotten before the lambda returns; a later
            // object at the same address would otherwise inherit its counts.
            const int passing = 0;
            for (int i = 0; i < kBumps; ++i) {
                work_counts::bump(Work::Computation, &shared);
                work_counts::bump(Work::TableFill, &own[static_cast<std::size_t>(t)], t % 2);
                work_counts::bump(Work::CurveBuild, &passing);
                if (i % 100 == 0) work_counts::forget(&passing);
            }
            work_counts::forget(&passing);
        });
    for (auto& t : threads) t.join();
    // 8 threads of 2000 bumps each must give exactly 16000.
    EXPECT_EQ(work_counts::count(Work::Computation, &shared), std::uint64_t{kThreads} * kBumps);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(work_counts::count(Work::TableFill, &own[static_cast<std::size_t>(t)], t % 2),
                  static_cast<std::uint64_t>(kBumps))
            << t;
    work_counts::forget(&shared);
    for (const int& o : own) work_counts::forget(&o);
}

}  // namespace
}  // namespace vusk
