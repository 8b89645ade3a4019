// The pyramid walk may denoise the levels below the finest side by side: the
// result must keep the bits of one level after another, every level must be
// denoised once by the denoiser meant for it, and a level of the input's
// size must never share the machine with another denoise (its memory would
// add to theirs).
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/denoise/DenoiseLaplacianNLB.h"
#include "effects/denoise/DenoisePyramid.h"
#include "filters/PixelLoops.h"

namespace vusk {
namespace {

using test::makeImage;
using test::makeRandomImage;
using test::RgbImage;

// Each call: which denoiser, and the level's sides.
using Call = std::tuple<char, int, int>;

struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;
    std::atomic<int> running{0};
    std::atomic<int> fullSizeRunning{0};
    std::atomic<int> overlapsWithFullSize{0};
    std::size_t fullArea = 0;

    // A cheap denoise that depends on the level and the denoiser, in a
    // parallel loop of its own like the real ones.
    LevelDenoiser denoiser(char which) {
        return [this, which](_ImageData<PixelRGB<float>>& level) {
            const bool full = level.area() >= fullArea;
            if (full) ++fullSizeRunning;
            if (++running > 1 && fullSizeRunning > 0) ++overlapsWithFullSize;
            {
                std::lock_guard lock(mutex);
                calls.emplace_back(which, level.width(), level.height());
            }
            const float k = which == 'c' ? 0.75f : 0.9f + 0.001f * static_cast<float>(level.width() % 7);
            PixelRGB<float>* px = level.data();
            forEachPixelIndex(level.width(), level.height(), [&](std::int64_t i) {
                px[i] = {px[i].r * k + 0.1f, px[i].g * k + 0.05f, px[i].b * k};
            });
            --running;
            if (full) --fullSizeRunning;
        };
    }
};

std::shared_ptr<RgbImage> walk(const std::shared_ptr<const RgbImage>& input, float depth, CoarseLevels mode,
                               Recorder& recorder) {
    recorder.fullArea = input->area();
    auto out = makeImage(input->width(), input->height(), PixelRGB<float>(-2.0f));
    std::shared_ptr<RgbImage> result;
    tbb::task_arena arena(4);
    arena.execute([&] {
        result = denoiseAcrossPyramid(input, laplacianDepth(depth), 1.3f, recorder.denoiser('c'),
                                      recorder.denoiser('d'), out, mode);
    });
    return result;
}

TEST(DenoisePyramidConcurrency, SideBySideLevelsGiveTheBitsOfOneAfterAnother) {
    struct Case {
        const char* what;
        float depth;
        std::size_t calls;
    };
    // 300 x 260 holds four levels (37 x 32 the coarsest).
    const Case cases[] = {
        {"one level, blended", 0.5f, 1}, {"two levels, blended at full size", 1.5f, 3},
        {"two levels", 2.0f, 2},         {"three levels, blended", 2.5f, 4},
        {"three levels", 3.0f, 3},       {"four levels, blended", 3.4f, 5},
    };
    const auto input = makeRandomImage(300, 260, 21, -0.1f, 1.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder inTurn, sideBySide;
        const auto one = walk(input, c.depth, CoarseLevels::inTurn, inTurn);
        const auto many = walk(input, c.depth, CoarseLevels::sideBySide, sideBySide);
        ASSERT_TRUE(one && many);
        EXPECT_EQ(std::memcmp(one->data(), many->data(), one->sizeInBytes()), 0);
        std::sort(inTurn.calls.begin(), inTurn.calls.end());
        std::sort(sideBySide.calls.begin(), sideBySide.calls.end());
        EXPECT_EQ(sideBySide.calls, inTurn.calls);
        EXPECT_EQ(sideBySide.calls.size(), c.calls);
        EXPECT_EQ(sideBySide.overlapsWithFullSize.load(), 0) << "a full-size level ran beside another";
    }
}

TEST(DenoisePyramidConcurrency, TheNonLocalBayesPyramidKeepsItsBitsWithLevelsSideBySide) {
    // Three blended levels (140, 70, 35) and three plain ones, denoised by the
    // effect's own level denoiser.
    const auto input = makeRandomImage(140, 140, 22, 0.2f, 0.8f);
    const LevelDenoiser level = [](_ImageData<PixelRGB<float>>& l) { denoiseLevelNLB(l, 0.2f, 1.0f, 1.0f); };
    for (float depth : {2.5f, 3.0f}) {
        SCOPED_TRACE(depth);
        std::shared_ptr<RgbImage> results[2];
        const CoarseLevels modes[2] = {CoarseLevels::inTurn, CoarseLevels::sideBySide};
        for (int m = 0; m < 2; ++m) {
            auto out = makeImage(140, 140);
            tbb::task_arena arena(3);
            arena.execute([&] {
                results[m] = denoiseAcrossPyramid(input, laplacianDepth(depth), 1.2f, level, level, out, modes[m]);
            });
            ASSERT_TRUE(results[m]);
        }
        EXPECT_EQ(std::memcmp(results[0]->data(), results[1]->data(), results[0]->sizeInBytes()), 0);
        EXPECT_NE(std::memcmp(results[0]->data(), input->data(), input->sizeInBytes()), 0);
    }
}

}  // namespace
}  // namespace vusk
