// Tiles of one colour-table effect processed at the same time right after a
// change of its settings, as the processor's tiles are: each must come out as
// a fresh effect with those settings makes it, never through the table of the
// settings before.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ColorTableRun.h"
#include "effects/EffectTestImages.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

constexpr int kThreads = 2;

struct TableEffect {
    const char* id;
    const char* parameter;
    // Values set one after another on the same effect. Neighbours differ, so each round starts
    // with the table of the round before out of date, and the third round returns to the first
    // value.
    std::vector<float> rounds;
};

TEST(ColorTableEffectsConcurrency, TilesRightAfterAChangeMapThroughTheirOwnTable) {
    const TableEffect effects[] = {
        {effect_id::VUSKColorBalanceEffect, "SRed", {60, -60, 60, 10}},
        {effect_id::VUSKBWChannelsEffect, "lGreen", {80, -80, 80, 0}},
        {effect_id::VUSKChannelMixerEffect, "RBlue", {90, -90, 90, 5}},
        {effect_id::VUSKChannelsEffect, "hRed", {100, -100, 100, 20}},
        {effect_id::VUSKPolarizeEffect, "Amount", {100, 20, 100, 60}},
        {effect_id::VUSKFoliageEnhanceEffect, "Amount", {100, 20, 100, 60}},
    };
    std::vector<std::shared_ptr<const RgbImage>> tiles;
    // Each tile has its own seed, so outputs swapped between threads would show up. The range goes
    // past 0 and 1 to cover the excess as well.
    for (int t = 0; t < kThreads; ++t) tiles.push_back(makeRandomImage(12, 8, 40 + t, -0.1f, 1.2f));

    for (const TableEffect& te : effects) {
        const auto shared = EffectFactory::instance().makeEffectWithID(te.id, nullptr);
        ASSERT_TRUE(shared) << te.id;
        for (float value : te.rounds) {
            // Set while no worker is running; the threads therefore race over the table refill and
            // not over the parameter.
            findParameter(shared->parameters(), te.parameter)->setValue(value);
            // Sized before the threads start, so each one writes its own slot and the vector is
            // never resized under them.
            std::vector<std::shared_ptr<RgbImage>> outputs(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] { outputs[t] = processDirect(*shared, tiles[t]); });
            // Joining ends the round: the outputs may be read and the next value set just after
            // this.
            for (auto& th : threads) th.join();

            // A new effect has no earlier table to fall back on, and it runs on this thread alone,
            // so its result is the reference. Equality is exact because the same settings must
            // give the same table.
            const auto fresh = EffectFactory::instance().makeEffectWithID(te.id, nullptr);
            findParameter(fresh->parameters(), te.parameter)->setValue(value);
            for (int t = 0; t < kThreads; ++t) {
                const auto want = processDirect(*fresh, tiles[t]);
                for (unsigned long long i = 0; i < want->area(); ++i)
                    ASSERT_EQ(outputs[t]->data()[i], want->data()[i])
                        << te.id << " " << te.parameter << "=" << value << " tile " << t << " pixel " << i;
            }
        }
    }
}

}  // namespace
