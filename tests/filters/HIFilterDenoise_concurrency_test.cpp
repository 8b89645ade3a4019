// Two host processors denoising one image at once: in place must give what
// out of place gives, since band-edge tiles read rows the other band writes.
// A run on the lone host processor takes no lock that shared processors need.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <random>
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
