// The denoisers give the same bits on any number of threads: the tiles, the
// planes, the aggregation phases and the filters' strips may run side by
// side, but every pixel's sums are made in one order. The wide and tall fixtures are
// cut into two tiles, whose borders read each other's pixels.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cstring>
#include <memory>
#include <string>

#include "effects/EffectTestImages.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeRandomImage;
using test::RgbImage;

template <typename F>
std::shared_ptr<RgbImage> inArena(int threads, F run) {
    std::shared_ptr<RgbImage> result;
    tbb::task_arena arena(threads);
    arena.execute([&] { result = run(); });
    return result;
}

TEST(DenoiseThreadCounts, EveryThreadCountGivesTheOneThreadBits) {
    struct Case {
        const char* name;
        int width;
        int height;
        // "laplacian", "laplacian in place", "laplacian luma", or an effect id
        // with its slider.
        std::string kind;
        float boostOrSlider;
        // The effect's slider, and the width of the picture the input is
        // taken from (0: none).
        const char* slider = "";
        int sourceWidth = 0;
    };
    // A boost of 2 makes two levels, 1 denoises the picture itself. The
    // details take a radius of 4 from a picture 6000 wide; the filters of the
    // details and the structure cut the fixtures into several strips.
    const Case cases[] = {
        {"small, two levels", 96, 80, "laplacian", 2.0f},
        {"two tiles down, in place", 24, 1030, "laplacian in place", 1.0f},
        {"two tiles across, luma only", 1030, 24, "laplacian luma", 1.0f},
        {"fine, two tiles across", 1030, 24, effect_id::VUSKDenoiseEffect, 60, "Fine"},
        {"details", 301, 207, effect_id::VUSKDenoiseDetailsEffect, 80, "Amount", 6000},
        {"structure", 301, 207, effect_id::VUSKDenoiseStructureEffect, 90, "Amount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = makeRandomImage(c.width, c.height, 17, 0.2f, 0.8f);
        auto run = [&]() -> std::shared_ptr<RgbImage> {
            if (c.kind == "laplacian" || c.kind == "laplacian luma") {
                auto out = std::make_shared<RgbImage>(input->size(), TOLVA_RGB);
                const float color = c.kind == "laplacian" ? 0.5f : 0.0f;
                denoiseLaplacian(input, out, 0.7f, color, 0.1f, c.boostOrSlider, 1.0f);
                return out;
            }
            if (c.kind == "laplacian in place") {
                auto image = std::make_shared<RgbImage>(*input);
                denoiseLaplacian(image, image, 0.7f, 0.5f, 0.1f, c.boostOrSlider, 1.0f);
                return image;
            }
            auto effect = EffectFactory::instance().makeEffectWithID(c.kind, nullptr);
            test::setSlider(*effect, c.slider, c.boostOrSlider);
            if (c.sourceWidth == 0) return test::runEffect(*effect, input);
            auto ctx = test::callOn(input, input->rect(), test::fakeSourceImage(c.sourceWidth, c.sourceWidth));
            EXPECT_TRUE(effect->processImage(ctx));
            return ctx.outImage;
        };
        const auto one = inArena(1, run);
        for (int threads : {3, 7, 15}) {
            const auto many = inArena(threads, run);
            EXPECT_EQ(std::memcmp(one->data(), many->data(), one->sizeInBytes()), 0) << threads << " threads";
        }
        EXPECT_NE(std::memcmp(one->data(), input->data(), one->sizeInBytes()), 0) << "the denoise changed nothing";
    }
}

}  // namespace
}  // namespace vusk
