#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/AdjustableGraduatedEffect.h"
#include "processing/ImageTransformSettings.h"

namespace {

using namespace vusk;
using namespace vusk::test;

constexpr int kTiles = 6;
constexpr int kTileW = 16;
constexpr int kTileH = 12;

// The tiles share one placement: the line runs across the middle row.
std::shared_ptr<const EffectAdditionalSettings> wholeCanvas() {
    auto settings = std::make_shared<ImageTransformSettings>();
    settings->canvasSize = {kTileW, kTileH};
    settings->regionRect = {0.0f, 0.0f, static_cast<float>(kTileW), static_cast<float>(kTileH)};
    return std::make_shared<EffectAdditionalSettings>(settings, false);
}

void setExposures(Effect& effect, float top, float bottom) {
    findParameter(effect.parameters(), "ExposureT")->setValue(top);
    findParameter(effect.parameters(), "ExposureB")->setValue(bottom);
}

// Tiles of one image processed at the same time on one effect object, as the
// processor does, after every change of the settings: each tile must come out
// as a fresh effect with those settings makes it, never through the table of
// the settings before.
TEST(AdjustableGraduatedEffectConcurrency, ConcurrentTilesNeverMapThroughAStaleTable) {
    std::vector<std::shared_ptr<const RgbImage>> inputs;
    for (int t = 0; t < kTiles; ++t) inputs.push_back(makeRandomImage(kTileW, kTileH, 100 + t));

    AdjustableGraduatedEffect shared;
    shared.setAdditionalSettings(wholeCanvas());

    const float rounds[][2] = {{80.0f, -60.0f}, {-40.0f, 90.0f}, {80.0f, -60.0f}, {10.0f, 10.0f}, {-100.0f, 100.0f}};
    for (const auto& [top, bottom] : rounds) {
        setExposures(shared, top, bottom);
        std::vector<std::shared_ptr<RgbImage>> outputs(kTiles);
        std::vector<std::thread> threads;
        for (int t = 0; t < kTiles; ++t) {
            outputs[t] = makeImage(kTileW, kTileH);
            threads.emplace_back([&, t] {
                EffectCallContext ctx(inputs[t], outputs[t], nullptr, {}, nullptr, nullptr);
                EXPECT_TRUE(shared.processImage(ctx));
            });
        }
        for (auto& th : threads) th.join();

        AdjustableGraduatedEffect fresh;
        setExposures(fresh, top, bottom);
        fresh.setAdditionalSettings(wholeCanvas());
        for (int t = 0; t < kTiles; ++t) {
            const auto want = runEffect(fresh, inputs[t]);
            for (int y = 0; y < kTileH; ++y)
                for (int x = 0; x < kTileW; ++x)
                    ASSERT_EQ(outputs[t]->at(x, y), want->at(x, y))
                        << "settings " << top << "/" << bottom << " tile " << t << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(test::tableFills(&shared, 0), 5);
    EXPECT_EQ(test::tableFills(&shared, 1), 5);
}

}  // namespace
