#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <vector>

#include "color/FilterHelpers.h"

using namespace vusk;

// The banded gaussian hands its bands out on several threads while others
// still read the rows below them: a caller writing each band over its own
// source, as an effect working in place does, must get the whole blur, with
// no band reading a row another has written.
TEST(FilterHelpersConcurrencyTest, BandsWrittenOverTheirSourceOnManyThreadsGiveTheWholeBlur) {
    const int w = 600, h = 120;
    std::vector<PixelRGB<float>> src(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = {float((i * 7919) % 101) / 100.0f, float((i * 104729) % 37) / 36.0f, float(i % 13) / 12.0f};
    for (float radius : {2.0f, 25.0f}) {
        std::vector<PixelRGB<float>> want(src.size());
        gaussianBlurRgbIpp(want.data(), src.data(), w, h, radius);
        std::vector<PixelRGB<float>> got = src;
        tbb::task_arena(8).execute([&] {
            gaussianBlurRgbBands(got.data(), w, h, radius, nullptr,
                                 [&](int first, int count, const PixelRGB<float>* rows) {
                                     std::memcpy(got.data() + static_cast<std::size_t>(first) * w, rows,
                                                 static_cast<std::size_t>(count) * w * sizeof(PixelRGB<float>));
                                 });
        });
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(PixelRGB<float>)), 0) << radius;
    }
}
