/*
 * Runs every resize method from eight threads at once on one shared source image and compares each
 * result with one computed beforehand on a single thread. Each thread also makes an
 * affine-transformed copy of the same source.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "color/ImageDataResample.h"
#include "color/Resize.h"
#include "core/AffineTransform.h"
#include "core/ImageData.h"

using namespace vusk;

// The resizers keep no state: calls from several threads at once give what
// one call alone gives.
TEST(ResizeConcurrencyTest, ConcurrentResizesMatchASingleOne) {
    ImageDataRGBf src({120, 90}, SRGB);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) src.at(x, y) = {x / 120.0f, y / 90.0f, ((x * y) % 7) / 7.0f};
    const InterpolationType types[] = {INTERPOLATION_NEAREST, INTERPOLATION_LINEAR, INTERPOLATION_CUBIC,
                                       INTERPOLATION_LANCZOS, INTERPOLATION_SUPER};
    // The reference results must be finished before the first thread starts, as the threads read
    // them without a lock.
    std::vector<std::vector<PixelRGB<float>>> expected;
    for (InterpolationType t : types) {
        std::vector<PixelRGB<float>> out(50 * 40);
        ASSERT_TRUE(resizeIpp(src.data(), src.size(), out.data(), {50, 40}, 3, true, t));
        expected.push_back(out);
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own counter, so no atomics are needed. The counters are checked
    // after the joins, once all writes are complete.
    std::vector<int> mismatches(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t k = 0; k < std::size(types); ++k) {
                    std::vector<PixelRGB<float>> out(50 * 40);
                    resizeIpp(src.data(), src.size(), out.data(), {50, 40}, 3, true, types[k]);
                    if (out != expected[k]) ++mismatches[static_cast<std::size_t>(i)];
                }
            AffineTransform t = AffineTransform::identity();
            t.rotate(0.3f);
            // Each thread has its own destination; only the source is shared, and it is only read.
            auto dst = std::make_shared<ImageDataRGBf>(_Size<int>{60, 45}, SRGB);
            copyAffineTransformed(src, dst, {0, 0, 120, 90}, t, {});
        });
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
