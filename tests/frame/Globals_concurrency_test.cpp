/*
 * Six threads take the same mutex 2000 times each and update plain integers under it, so overlap
 * would show as more than one thread inside or as lost increments.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame/Globals.h"

namespace {

// Work under one of the process-wide locks never overlaps.
TEST(GlobalsConcurrency, ProcessMutexSerialises) {
    int inside = 0;
    int maxInside = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::lock_guard<std::mutex> lock(vusk::faceDetectionMutex());
                ++inside;
                if (inside > maxInside) maxInside = inside;
                ++counter;
                --inside;
            }
        });
    }
    // Joining first makes the unlocked reads below free of races.
    for (auto& th : threads) th.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(counter, 6 * 2000);
}

}  // namespace
