/*
 * Four threads copy and read one const tiled image at once with no lock around it, and each copy
 * must equal the source image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/ImageFixtures.h"
#include "reader/TileImage.h"

using namespace vusk;

TEST(TileImageConcurrencyTest, OneTiledImageCopiedFromManyThreads) {
    auto image = test::makeGradientImage(600, 300);
    const NpTileImage tiled(image);
    std::vector<int> equal(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                auto back = tiled.copy();
                // Each thread writes its own element, so the counts need no lock. A round adds 2,
                // so three rounds give 6; 88 is 600 - 2 * 256.
                equal[t] += back && std::memcmp(back->data(), image->data(), image->sizeInBytes()) == 0;
                equal[t] += tiled.tile(tiled.tiles_w() - 1, tiled.tiles_h() - 1).width() == 88u;
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(equal[t], 6) << "thread " << t;
}
