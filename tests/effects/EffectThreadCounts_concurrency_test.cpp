// Effects whose work is split across threads give the same picture to the
// bit on every run and whatever the pool size: rays of the zoom blur that
// cross the same pixels, and the grid sums under the micro structure's base.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/blur/ZoomSettings.h"
#include "effects/detail/MicroStructureEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

// A picture whose bytes are the effect's output.
using PictureRun = std::function<std::vector<unsigned char>(const RgbImage& in)>;

template <typename T>
std::vector<unsigned char> bytesOf(const T* data, std::size_t count) {
    std::vector<unsigned char> bytes(count * sizeof(T));
    std::memcpy(bytes.data(), data, bytes.size());
    return bytes;
}

PictureRun zoomBlur(int cx, int cy, int inner, int outer, int maxRadius) {
    return [=](const RgbImage& in) {
        const int W = in.width(), H = in.height();
        auto out = test::makeImage(W, H);
        std::copy_n(in.data(), in.area(), out->data());
        ZoomBlur blur(in.data(), out->data(), test::zoomSettings(W, H, cx, cy, inner, outer, maxRadius));
        blur.process();
        return bytesOf(out->data(), out->area());
    };
}

PictureRun microStructure(float softness) {
    return [=](const RgbImage& in) {
        const float sigma = microStructureSigma(softness, 1.0f, in.width());
        const auto gain = computeMicroStructureGain(in, sigma, 1.0f);
        return bytesOf(gain->data(), gain->area());
    };
}

TEST(EffectThreadCountsConcurrencyTest, OutputIsTheSameOnEveryRunAndPoolSize) {
    const struct Case {
        std::string name;
        int width, height;
        PictureRun run;
    } cases[] = {
        {"zoom blur, centred", 320, 240, zoomBlur(160, 120, 20, 120, 24)},
        {"zoom blur, off centre, small disc", 257, 190, zoomBlur(40, 150, 2, 60, 12)},
        {"zoom blur, centre outside", 200, 150, zoomBlur(230, -20, 10, 80, 16)},
        {"micro structure, fine base", 301, 203, microStructure(0.03f)},
        {"micro structure, middle base", 301, 203, microStructure(0.115f)},
        {"micro structure, coarse base", 640, 97, microStructure(0.2f)},
    };
    for (const Case& c : cases) {
        const auto in = test::makeRandomImage(c.width, c.height, 1234);
        std::vector<unsigned char> first;
        tbb::task_arena(1).execute([&] { first = c.run(*in); });
        for (const int threads : {1, 3, 7}) {
            for (int round = 0; round < 2; ++round) {
                std::vector<unsigned char> again;
                tbb::task_arena(threads).execute([&] { again = c.run(*in); });
                ASSERT_EQ(again.size(), first.size()) << c.name;
                EXPECT_TRUE(again == first) << c.name << ", " << threads << " threads, run " << round + 1;
            }
        }
    }
}

}  // namespace
}  // namespace vusk
