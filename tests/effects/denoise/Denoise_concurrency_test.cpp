// Denoise runs from several threads at once: the effects' locks, the
// denoise core's and the tiled denoiser's nest the same way in every caller,
// so mixed runs finish.
#include <gtest/gtest.h>

#include <cstring>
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
    const Run runs[] = {{effect_id::VUSKDenoiseLaplacianEffect, "Luminosity", 60},
                        {effect_id::VUSKDenoiseEffect, "Fine", 40},
                        {effect_id::VUSKDenoiseCoarseEffect, "Coarse", 40},
                        {effect_id::VUSKDenoiseLaplacianNLBEffect, "Denoise", 20}};
    std::vector<std::thread> threads;
    int mismatches = 0;
    for (const Run& run : runs)
        threads.emplace_back([&in, run] {
            auto effect = EffectFactory::instance().makeEffectWithID(run.id, nullptr);
            test::setSlider(*effect, run.slider, run.value);
            for (int i = 0; i < 4; ++i) test::runEffect(*effect, in);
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
}

}  // namespace
}  // namespace vusk
