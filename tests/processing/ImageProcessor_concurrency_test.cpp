#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LayerEffectsSupport.h"
#include "ProcessingTestSupport.h"
#include "core/Listener.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

using namespace vusk;
using namespace vusk::test;

namespace {



}  // namespace

TEST(ImageProcessorConcurrencyTest, UpdateFromAnotherThreadClearsTheCachesForTheNextRun) {
    ImageProcessor processor;
    auto image = std::make_shared<ImageLayer>(makeImage({32, 24}, PixelRGB<float>(0.5f), false));
    processor.addLayer(image, 0);
    const auto effect = addEffect(0.1f);
    processor.addLayer(adjustmentWith(effect), 1);
    ImageProcessorSettings s;
    s.processingSize = {32, 24};
    s.useCache = true;
    processor.startProcessing(s);
    processor.startProcessing(s);
    const int restoredRuns = effect->runs;  // the second run restored everything

    // The loader thread announces new data while the host sets its callback and runs.
    std::atomic<int> called{0};
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            const auto callback = processor.update();
            if (callback) callback();
        }
    });
    for (int i = 0; i < 50; ++i) processor.setUpdateCallback([&called] { ++called; });
    loader.join();

    processor.startProcessing(s);
    EXPECT_GT(effect->runs, restoredRuns);  // caches were cleared: the effect ran again
    EXPECT_NEAR(processor.getLastResult()->at(3, 3).r, 0.6f, 1e-5f);
    const int afterClear = effect->runs;
    processor.startProcessing(s);
    EXPECT_EQ(effect->runs, afterClear);  // and the flag was reset by that run
}
