// Two runs of one fade effect at once, across a change of its settings: each
// must map through a table built for its own settings.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "effects/color/ColorTableRun.h"
#include "effects/EffectRun.h"
#include "effects/film/FadeEffect.h"

namespace vusk {
namespace {

using namespace test;

TEST(FadeEffectConcurrency, OverlappingRunsMapThroughTheirOwnTable) {
    const float fades[] = {0, 90, 20, 90, 60};
    const std::shared_ptr<const RgbImage> tiles[] = {makeRandomImage(12, 8, 1, -0.1f, 1.2f),
                                                     makeRandomImage(12, 8, 2, -0.1f, 1.2f)};
    FadeEffect shared;
    setSlider(shared, "Amount", 100);
    setSlider(shared, "ToningRange", 50);
    for (float fade : fades) {
        setSlider(shared, "Fade", fade);
        std::shared_ptr<RgbImage> outputs[2];
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { outputs[t] = processDirect(shared, tiles[t]); });
        for (auto& th : threads) th.join();

        FadeEffect fresh;
        setSlider(fresh, "Amount", 100);
        setSlider(fresh, "ToningRange", 50);
        setSlider(fresh, "Fade", fade);
        for (int t = 0; t < 2; ++t) {
            const auto want = processDirect(fresh, tiles[t]);
            for (unsigned long long i = 0; i < want->area(); ++i)
                ASSERT_EQ(outputs[t]->data()[i], want->data()[i]) << "Fade " << fade << " tile " << t << " " << i;
        }
    }
}

}  // namespace
}  // namespace vusk
