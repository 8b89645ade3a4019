#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "effects/EffectRun.h"
#include "effects/tone/ContrastEffect.h"
#include "effects/tone/ExposureEffect.h"

namespace {

using namespace vusk;

// One effect object run from several threads at once, as the processor does
// for tiles: the curve cache and the per-run curves must not interfere.
template <typename E>
void runFromThreads(float slider) {
    E effect;
    effect.parameters()[0].setValue(slider);
    std::vector<float> values;
    for (int i = 0; i < 4096; ++i) values.push_back(i / 4095.0f);
    const auto input = vusk::test::greyRow(values);
    const auto expected = vusk::test::runEffect(effect, input);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 3; ++k) {
                const auto out = vusk::test::runEffect(effect, input);
                for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(out->data()[i], expected->data()[i]);
            }
        });
    }
    for (auto& th : threads) th.join();
}

TEST(ToneEffectsConcurrency, ContrastFromThreads) { runFromThreads<ContrastEffect>(40.0f); }

TEST(ToneEffectsConcurrency, ExposureFromThreads) { runFromThreads<ExposureEffect>(-30.0f); }

}  // namespace
