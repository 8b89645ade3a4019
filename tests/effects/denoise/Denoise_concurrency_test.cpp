// Denoise runs from several threads at once: the effects' locks, the
// denoise core's and the tiled denoiser's nest the same way in every caller,
// so mixed runs finish, each with the result it gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeRandomImage;
using test::RgbImage;

TEST(DenoiseConcurrency, EffectsAndTheRawDevelopmentCallFinishSideBySide) {
    const auto in = makeRandomImage(96, 80, 31);
    auto reference = std::make_shared<RgbImage>(*in);
    denoiseLaplacian(reference, reference, 0.7f, 0.5f, 0.1f, 2.0f, 1.0f);

    struct Run {
        const char* id;
        const char* slider;
        float value;
    };
    // Two non-local Bayes runs, which take no lock, side by side with each
    // other too; every run must give what it gives alone.
    const Run runs[] = {{effect_id::VUSKDenoiseLaplacianEffect, "Luminosity", 60},
                        {effect_id::VUSKDenoiseEffect, "Fine", 40},
                        {effect_id::VUSKDenoiseCoarseEffect, "Coarse", 40},
                        {effect_id::VUSKDenoiseLaplacianNLBEffect, "Denoise", 20},
                        {effect_id::VUSKDenoiseLaplacianNLBEffect, "Boost", 75}};
    std::vector<std::shared_ptr<RgbImage>> alone;
    for (const Run& run : runs) {
        auto effect = EffectFactory::instance().makeEffectWithID(run.id, nullptr);
        test::setSlider(*effect, run.slider, run.value);
        alone.push_back(test::runEffect(*effect, in));
    }
    std::vector<std::thread> threads;
    std::atomic<int> effectMismatches{0};
    int mismatches = 0;
    for (std::size_t r = 0; r < std::size(runs); ++r)
        threads.emplace_back([&in, &alone, &effectMismatches, run = runs[r], r] {
            auto effect = EffectFactory::instance().makeEffectWithID(run.id, nullptr);
            test::setSlider(*effect, run.slider, run.value);
            for (int i = 0; i < 4; ++i) {
                const auto out = test::runEffect(*effect, in);
                if (std::memcmp(out->data(), alone[r]->data(), out->sizeInBytes()) != 0) ++effectMismatches;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 4; ++i) {
            auto image = std::make_shared<RgbImage>(*in);
            denoiseLaplacian(image, image, 0.7f, 0.5f, 0.1f, 2.0f, 1.0f);
            if (std::memcmp(image->data(), reference->data(), image->sizeInBytes()) != 0) ++mismatches;
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, 0) << "a run beside others gives the result of a run alone";
    EXPECT_EQ(effectMismatches.load(), 0) << "an effect run beside others gives the result of a run alone";
}

}  // namespace
}  // namespace vusk
