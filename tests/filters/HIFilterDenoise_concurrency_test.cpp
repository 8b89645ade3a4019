// Two host processors denoising one image at once: in place must give what
// out of place gives, since band-edge tiles read rows the other band writes.
// A run on the lone host processor takes no lock that shared processors need.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "filters/HIFilterDenoise.h"
#include "gpu/HIFilters.h"
#include "gpu/TiledProcessorDenoiseCPU.h"

namespace vusk {
namespace {

TEST(DenoiseWithHIFilterConcurrency, TwoHostProcessorsInPlaceEqualOutOfPlace) {
    registerHIFilters(false);
    auto& manager = hcim::TiledProcessorsManager::instance();
    manager.addProcessor("HIFilterDenoise", std::make_shared<hcim::TiledProcessorDenoiseCPU>());
    ASSERT_EQ(manager.workingProcessorCount("HIFilterDenoise"), 2u);
    const int w = 80, h = 120;
    std::vector<float> a(std::size_t(w) * h), b(a.size());
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> d(0.2f, 0.8f);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = d(gen);
        b[i] = d(gen);
    }
    // Equal figures give both runs the same bands, hence the same tiles.
    auto evenBands = [&] {
        for (const auto& p : manager.getProcessors("HIFilterDenoise")) p->performance = 1.0;
    };
    std::vector<float> outA(a.size()), outB(a.size());
    const float* sources[] = {a.data(), b.data()};
    float* destinations[] = {outA.data(), outB.data()};
    evenBands();
    denoiseWithHIFilter(sources, a.data(), destinations, 2, w, h, 0.1f, nullptr, false);
    float* same[] = {a.data(), b.data()};
    evenBands();
    denoiseWithHIFilter(same, a.data(), same, 2, w, h, 0.1f, nullptr, false);
    EXPECT_EQ(a, outA);
    EXPECT_EQ(b, outB);
    for (const auto& p : manager.getProcessors("HIFilterDenoise")) EXPECT_GT(p->performance, 0.0);
}

TEST(DenoiseWithHIFilterConcurrency, InterleavedPlanesInPlaceGiveThePackedBits) {
    // One tile, whose planes are worked side by side and write the floats
    // between each other's, and two tiles, worked side by side with their
    // planes side by side or one after another.
    unregisterHIFilters();
    registerHIFilters(false);
    for (const auto& [w, h] : {std::pair{200, 150}, std::pair{1100, 60}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const std::size_t n = std::size_t(w) * h;
        std::vector<float> guide(n), packed(3 * n), interleaved(3 * n);
        std::mt19937 gen(31);
        std::uniform_real_distribution<float> d(0.2f, 0.8f);
        for (float& v : guide) v = d(gen);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t c = 0; c < 3; ++c) interleaved[3 * k + c] = packed[c * n + k] = d(gen);
        float* planes[] = {packed.data(), packed.data() + n, packed.data() + 2 * n};
        denoiseWithHIFilter(planes, guide.data(), planes, 3, w, h, 0.1f, nullptr, false);
        for (bool planesInTurn : {false, true}) {
            std::vector<float> image = interleaved;
            float* channels[] = {image.data(), image.data() + 1, image.data() + 2};
            denoiseStridedWithHIFilter(channels, 3, guide.data(), channels, 3, w, h, 0.1f, nullptr, false,
                                       planesInTurn);
            std::size_t mismatches = 0;
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < 3; ++c) mismatches += image[3 * k + c] != packed[c * n + k];
            EXPECT_EQ(mismatches, 0u) << (planesInTurn ? "planes in turn" : "planes side by side");
        }
    }
    unregisterHIFilters();
}

TEST(DenoiseWithHIFilterConcurrency, AHostRunDoesNotWaitForTheSharedProcessorsLock) {
    unregisterHIFilters();
    registerHIFilters(false);
    const int w = 96, h = 64;
    std::vector<float> in(std::size_t(w) * h), out(in.size(), -1.0f);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(0.2f, 0.8f);
    for (float& v : in) v = d(gen);
    std::unique_lock held(denoiseFilterMutex());
    auto run = std::async(std::launch::async, [&] {
        const float* sources[] = {in.data()};
        float* destinations[] = {out.data()};
        denoiseWithHIFilter(sources, in.data(), destinations, 1, w, h, 0.1f, nullptr, false);
    });
    const bool finished = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.unlock();
    run.get();
    EXPECT_TRUE(finished) << "the run waited for the lock";
    EXPECT_NE(out[std::size_t(w) * 32 + 48], -1.0f);
    unregisterHIFilters();
}

}  // namespace
}  // namespace vusk
