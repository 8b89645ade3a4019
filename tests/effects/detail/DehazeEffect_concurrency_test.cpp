// One dehaze effect running tiles on two threads at once: each run keeps its
// settings and images to itself, so the tiles come out as when run alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/detail/DehazeEffect.h"

using namespace vusk;
using namespace vusk::test;

TEST(DehazeConcurrencyTest, TwoThreadsRunTilesOfOneInstance) {
    DehazeEffect effect;
    setSlider(effect, "Amount", 70.0f);
    // processImage directly: the wrapper rewrites the effect's settings copy
    // on every run, which the processing core does from one thread.
    const std::vector<std::shared_ptr<RgbImage>> tiles = {makeRandomImage(96, 64, 1, 0.2f, 0.9f),
                                                          makeRandomImage(80, 72, 2, 0.1f, 0.8f)};
    std::vector<std::shared_ptr<RgbImage>> alone;
    for (const auto& tile : tiles) {
        EffectCallContext ctx = callOn(tile);
        ASSERT_TRUE(effect.processImage(ctx));
        alone.push_back(ctx.outImage);
    }

    constexpr int kRounds = 8;
    // One flag per thread, not bits of one word.
    std::vector<int> same(tiles.size(), 1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                EffectCallContext ctx = callOn(tiles[t]);
                if (!effect.processImage(ctx)) same[t] = 0;
                for (std::int64_t i = 0; i < static_cast<std::int64_t>(tiles[t]->area()); ++i)
                    if (!(ctx.outImage->data()[i] == alone[t]->data()[i])) same[t] = 0;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < tiles.size(); ++t) EXPECT_TRUE(same[t]) << "tile " << t;
}
