/*
 * Checks that rebuilding clipped greens gives the same bytes however the work is spread over
 * threads. One test runs two images at once from separate threads, the other compares a run on one
 * thread with a run on the whole pool, including the lists of changed greens. The rebuild works in
 * place, so each run gets its own copy of the scene.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "raw/ClippedGreenReconstruction.h"

namespace vusk {
namespace {

// Two images of different sizes, so that their discs ask the shared weight
// cache for different radii at the same time.
struct Scene {
    int w, h;
    std::vector<PixelRGB<float>> img;
    std::vector<std::uint8_t> flags;
    // flags takes its size from img, so img must stay declared before it.
    Scene(int w_, int h_) : w(w_), h(h_), img(static_cast<std::size_t>(w_) * h_), flags(img.size(), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Peaks at 1.2 in the centre and falls to about 0.8 at the left and right edges.
                // Green is cut at 1 there while red and blue keep their slope.
                const float v = 1.2f - 0.8f * std::abs(x - w / 2) / w - 0.6f * std::abs(y - h / 2) / h;
                img[y * w + x] = {v - 0.2f, std::min(v, 1.0f), v - 0.1f};
                if (v >= 0.95f) flags[y * w + x] = 2;
            }
    }
};

TEST(ClippedGreenConcurrency, ParallelRebuildsMatchSequentialOnes) {
    Scene a(900, 300), b(1300, 500);
    // Copied before the first rebuild, which overwrites a and b.
    Scene a2 = a, b2 = b;
    rebuildClippedGreen(a.img.data(), a.flags.data(), a.w, a.h, nullptr);
    rebuildClippedGreen(b.img.data(), b.flags.data(), b.w, b.h, nullptr);
    std::thread t1([&] { rebuildClippedGreen(a2.img.data(), a2.flags.data(), a2.w, a2.h, nullptr); });
    std::thread t2([&] { rebuildClippedGreen(b2.img.data(), b2.flags.data(), b2.w, b2.h, nullptr); });
    t1.join();
    t2.join();
    EXPECT_EQ(std::memcmp(a.img.data(), a2.img.data(), a.img.size() * sizeof a.img[0]), 0);
    EXPECT_EQ(std::memcmp(b.img.data(), b2.img.data(), b.img.size() * sizeof b.img[0]), 0);
}

TEST(ClippedGreenConcurrency, ChangedGreensListedFromEveryThreadMatchASequentialList) {
    // The rows are blended by the pool's tasks at once, each row's list by
    // the one task that blends it.
    const Scene scene(1300, 500);
    Scene first = scene, second = scene;
    ChangedGreens sequential, parallel;
    {
        // An arena with one slot leaves the work to the calling thread, which makes this run the
        // sequential reference.
        tbb::task_arena one(1);
        one.execute(
            [&] { rebuildClippedGreen(first.img.data(), first.flags.data(), first.w, first.h, nullptr, &sequential); });
    }
    rebuildClippedGreen(second.img.data(), second.flags.data(), second.w, second.h, nullptr, &parallel);
    EXPECT_EQ(std::memcmp(first.img.data(), second.img.data(), first.img.size() * sizeof first.img[0]), 0);
    EXPECT_TRUE(sequential.rows == parallel.rows);
    // Two empty lists would compare equal as well, so the scene must really change some greens.
    std::size_t listed = 0;
    for (const auto& row : parallel.rows) listed += row.size();
    EXPECT_GT(listed, 0u) << "the scene changes no green";
}

}  // namespace
}  // namespace vusk
