/*
 * Checks that inpainting is repeatable: two runs over the same textured window, each on a new
 * thread, must give equal channels in every pixel. The runs follow one another and do not overlap,
 * because the helper joins its thread before it returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "InpaintingSupport.h"
#include "retouch/PatchMatchInpainter.h"

using namespace vusk;

namespace {

// One whole run on a thread of its own, so the search generator starts afresh.
std::vector<MaskedPixel> runOnFreshThread() {
    std::vector<MaskedPixel> pixels;
    std::thread worker([&] {
        Inpaint run(48, 36, 48, 36, 1, nullptr, nullptr, nullptr);
        run.setParameters(4, true, 2.5f);
        const auto image = run.getMaskedImage();
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) {
                MaskedPixel& p = image->at(x, y);
                for (int c = 0; c < 5; ++c) p.channels[c] = test::texture(x, y, c);
                p.mask = x >= 20 && x < 28 && y >= 14 && y < 20 ? MASK_HOLE : MASK_KNOWN;
            }
        // GoogleTest allows one stdout capture at a time, so two of these workers must not run
        // together.
        testing::internal::CaptureStdout();
        const auto result = run.inpaint();
        testing::internal::GetCapturedStdout();
        // Pixels are stored row by row, so equal indices in two results mean the same position.
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) pixels.push_back(result->at(x, y));
    });
    // The worker writes to a local vector by reference, so it has to end before the vector is
    // returned.
    worker.join();
    return pixels;
}

}  // namespace

TEST(PatchMatchInpainterTest, RunsOnFreshThreadsGiveIdenticalResults) {
    const auto first = runOnFreshThread();
    const auto second = runOnFreshThread();
    ASSERT_EQ(first.size(), second.size());
    int differing = 0;
    // The comparison is exact, without a tolerance.
    for (std::size_t i = 0; i < first.size(); ++i)
        for (int c = 0; c < 5; ++c) differing += first[i].channels[c] != second[i].channels[c];
    EXPECT_EQ(differing, 0);
}
