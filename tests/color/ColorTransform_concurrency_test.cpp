#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"

using namespace vusk;

// The carried profiles are built on first use; threads racing to that first
// use, and conversions sharing one transform across workers, must agree.
TEST(ColorTransformConcurrencyTest, ThreadsBuildProfilesOnceAndConvertAlike) {
    constexpr int kThreads = 8;
    const std::vector<PixelRGB<float>> in(2048, PixelRGB<float>(0.3f, 0.6f, 0.9f));
    std::vector<std::vector<PixelRGB<float>>> out(kThreads, std::vector<PixelRGB<float>>(in.size()));
    std::vector<const void*> profile(kThreads);
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::size_t size = 0;
            profile[t] = findEmbeddedFile("TolvaRGB.icc", &size);
            const auto to = t % 2 ? TOLVA_RGB : ADOBE_RGB_1998;
            ok[t] = colorTransformIpp(in.data(), out[t].data(), SRGB, to, IMAGE_DATA_TYPE_RGB,
                                      {static_cast<int>(in.size()), 1});
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(ok[t]);
        EXPECT_EQ(profile[t], profile[0]);
        EXPECT_EQ(out[t], out[t % 2]) << t;
        for (const auto& p : out[t]) EXPECT_EQ(p, out[t][0]);
    }
}
