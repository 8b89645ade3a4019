#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "color/TransferKernels.h"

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

// One decoded-sample transform shared by threads converting their own parts,
// and the direct path's tables built on first use by racing threads.
TEST(ColorTransformConcurrencyTest, SharedTablesConvertAlikeFromEveryThread) {
    constexpr int kThreads = 8;
    constexpr std::size_t kPixels = 4096;
    const void* srgb = nullptr;
    const void* tolva = nullptr;
    const std::size_t srgbSize = getEmbeddedColorProfile(srgb, SRGB);
    const std::size_t tolvaSize = getEmbeddedColorProfile(tolva, TOLVA_RGB);
    const DecodedSampleTransform transform(srgb, srgbSize, tolva, tolvaSize, IMAGE_DATA_TYPE_RGB);
    std::vector<std::uint16_t> samples(3 * kPixels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 977);
    const std::vector<PixelRGB<float>> in(kPixels, PixelRGB<float>(0.2f, 0.5f, 0.8f));

    std::vector<std::vector<float>> decoded(kThreads, std::vector<float>(samples.size()));
    std::vector<std::vector<PixelRGB<unsigned char>>> out8(kThreads, std::vector<PixelRGB<unsigned char>>(kPixels));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            transform.convert(samples.data(), decoded[t].data(), kPixels);
            // The kernel itself: a parallel loop would run on this thread under
            // ThreadSanitizer anyway, and the race looked for is the tables' first use.
            kernels::tolvaToSrgb(in.data(), out8[t].data(), kPixels);
        });
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(decoded[t], decoded[0]) << t;
        EXPECT_EQ(out8[t], out8[0]) << t;
    }
}
