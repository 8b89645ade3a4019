#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "effects/EffectRun.h"
#include "effects/tone/ContrastEffect.h"
#include "effects/tone/ExposureEffect.h"

namespace {

using namespace vusk;

// processImage of one effect object from several threads at once, as the
// processor does for tiles: the curve cache and the per-run curves must not
// interfere. (The wrapper refreshes the effect's settings on every run, so it
// is not called concurrently on one object.)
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
                auto out = std::make_shared<vusk::test::RgbImage>(_Size<int>(input->width(), 1), TOLVA_RGB);
                EffectCallContext ctx(input, out, nullptr, {}, nullptr, nullptr);
                ASSERT_TRUE(effect.processImage(ctx));
                for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(out->data()[i], expected->data()[i]);
            }
        });
    }
    for (auto& th : threads) th.join();
}

TEST(ToneEffectsConcurrency, ContrastFromThreads) { runFromThreads<ContrastEffect>(40.0f); }

TEST(ToneEffectsConcurrency, ExposureFromThreads) { runFromThreads<ExposureEffect>(-30.0f); }

}  // namespace
