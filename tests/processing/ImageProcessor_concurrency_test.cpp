#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "LayerEffectsSupport.h"
#include "ProcessingTestSupport.h"
#include "core/Listener.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "frame/EffectIds.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// A source that keeps the listener it is given and notifies it on demand, as
// a loader announcing new data from its own thread does.
class NotifyingSource : public ImageSource {
public:
    NotifyingSource()
        : ImageSource(std::make_shared<ImageDataRGBf>(_Size<int>{16, 12}, PixelRGB<float>(0.5f), TOLVA_RGB),
                      std::make_shared<ImageMetadata>()) {}

    void setUpdateCallback(Listener listener) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = std::move(listener);
    }

    void notify() const {
        std::shared_ptr<Listener::Provider> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = listener_.provider.lock();
        }
        if (!hook) return;
        if (const Listener::Callback callback = (*hook)()) callback();
    }

private:
    mutable std::mutex mutex_;
    mutable Listener listener_;
};

}  // namespace

// The notifier may hold the hook and run it while the processor goes away.
TEST(ImageProcessorConcurrencyTest, NotificationWhileTheProcessorIsDestroyedIsSafe) {
    const auto source = std::make_shared<NotifyingSource>();
    const auto image = std::make_shared<Image>(source);
    std::atomic<int> called{0};
    for (int round = 0; round < 40; ++round) {
        auto processor = std::make_unique<ImageProcessor>();
        processor->addLayer(std::make_shared<ImageLayer>(image), 0);
        processor->setUpdateCallback([&called] { ++called; });
        std::atomic<bool> started{false};
        std::thread loader([&] {
            started = true;
            for (int i = 0; i < 50; ++i) source->notify();
        });
        while (!started) std::this_thread::yield();
        processor.reset();
        loader.join();
    }
    EXPECT_GT(called.load(), 0);
}

// An assigned layer runs its own effects: two processors holding the
// original and the assigned copy run at the same time without sharing state.
TEST(ImageProcessorConcurrencyTest, AssignedAdjustmentLayerRunsBesideItsOriginal) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKExposureEffect, nullptr);
    ASSERT_TRUE(effect);
    effect->parameters().list[0].setValue(30.0f);
    const auto original = adjustmentWith(effect);
    const auto assigned = std::make_shared<AdjustmentLayer>();
    *assigned = *original;
    ASSERT_EQ(assigned->effectsCount(), 1u);
    ASSERT_NE(assigned->effectAtIndex(0), original->effectAtIndex(0));

    const auto image = makeImage({32, 24}, PixelRGB<float>(0.5f), false);
    ImageProcessor first, second;
    for (auto* p : {&first, &second}) p->addLayer(std::make_shared<ImageLayer>(image), 0);
    first.addLayer(original, 1);
    second.addLayer(assigned, 1);
    const auto runs = [](ImageProcessor& p) {
        ImageProcessorSettings s;
        s.exportMode = true;
        for (int i = 0; i < 20; ++i) {
            p.clearCache();
            p.startProcessing(s);
        }
    };
    std::thread other([&] { runs(second); });
    runs(first);
    other.join();
    for (auto* p : {&first, &second}) ASSERT_TRUE(p->lastRunStatus().succeeded());
    EXPECT_GT(first.getLastResult()->at(3, 3).r, 0.5f);
    EXPECT_EQ(first.getLastResult()->at(3, 3), second.getLastResult()->at(3, 3));
}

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
