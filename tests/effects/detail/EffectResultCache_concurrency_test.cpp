/*
 * Checks that overlapping requests for the same result lead to a single computation. The first
 * test forces the overlap on a bare cache by holding the computation until both threads have
 * asked; the second runs one shared ClarityEffect from two threads and compares their output
 * pixels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/ClarityEffect.h"
#include "effects/detail/EffectResultCache.h"

namespace vusk {
namespace {

TEST(EffectResultCacheConcurrency, TwoThreadsAskingForOneKeyShareOneComputation) {
    EffectResultCache<int, int> cache;
    std::atomic<int> runs{0};
    std::latch bothAsked(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto compute = [&] {
        ++runs;
        released.wait();
        return 7;
    };
    int results[2] = {0, 0};
    auto asker = [&](int slot) {
        // get() has to return while the computation is still held. If it waited for the value
        // here, the latch would never reach zero, release would never be set and the test would
        // hang.
        auto future = cache.get(1, compute);
        bothAsked.count_down();
        results[slot] = future.get();
    };
    std::thread a(asker, 0), b(asker, 1);
    // The computation is held until both have their futures, so neither can
    // find it finished and the second must find it running.
    bothAsked.wait();
    release.set_value();
    a.join();
    b.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(results[0], 7);
    EXPECT_EQ(results[1], 7);
}

TEST(EffectResultCacheConcurrency, ParallelClarityRunsOnOneRegionComputeThePlanesOnce) {
    auto input = test::makeRandomImage(48, 32, 5);
    ClarityEffect effect;
    effect.setContext(test::previewContext(input));
    test::setSlider(effect, "Clarity", 60.0f);
    std::shared_ptr<test::RgbImage> outputs[2];
    auto run = [&](int slot) {
        EffectCallContext ctx = test::callOn(input);
        EXPECT_TRUE(effect.processImage(ctx));
        outputs[slot] = ctx.outImage;
    };
    // Nothing forces these two runs to overlap: whether the second finds the planes finished or
    // still being computed, the count below must be 1.
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(test::computations(&effect), 1u);
    for (int i = 0; i < 48 * 32; ++i) {
        EXPECT_EQ(outputs[0]->data()[i].r, outputs[1]->data()[i].r);
        EXPECT_EQ(outputs[0]->data()[i].b, outputs[1]->data()[i].b);
    }
}

}  // namespace
}  // namespace vusk
