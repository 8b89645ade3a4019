// The separable resampler gives the sums of its taps, across then down, in
// the taps' order, bit for bit, whether it works in bands of output rows
// (their count following the pool) or over all the source rows at once.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cstdint>
#include <vector>

#include "color/Resampler.h"

using namespace vusk;

namespace {

// The resampling as one pass across every source row, then one down.
std::vector<float> reference(const std::vector<float>& src, _Size<int> from, _Size<int> to, int channels,
                             ResampleKernel kernel, bool antialias) {
    const auto across = resampleTaps(from.width, to.width, kernel, antialias);
    const auto down = resampleTaps(from.height, to.height, kernel, antialias);
    const std::size_t row = static_cast<std::size_t>(to.width) * channels;
    std::vector<float> tmp(row * static_cast<std::size_t>(from.height)), out(row * static_cast<std::size_t>(to.height));
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < to.width; ++x)
            for (int c = 0; c < channels; ++c) {
                float acc = 0.0f;
                for (const ResampleTap& t : across[static_cast<std::size_t>(x)])
                    acc += t.weight * src[(static_cast<std::size_t>(y) * from.width + t.index) * channels + c];
                tmp[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * channels + c] = acc;
            }
    for (int y = 0; y < to.height; ++y)
        for (std::size_t i = 0; i < row; ++i) {
            float acc = 0.0f;
            for (const ResampleTap& t : down[static_cast<std::size_t>(y)])
                acc += t.weight * tmp[static_cast<std::size_t>(t.index) * row + i];
            out[static_cast<std::size_t>(y) * row + i] = acc;
        }
    return out;
}

}  // namespace

TEST(ResamplerConcurrencyTest, BandedAndWholeGiveTheSumsOfTheTapsOnEveryPoolSize) {
    struct Case {
        const char* what;
        _Size<int> from, to;
        ResampleKernel kernel;
        bool antialias;
    };
    const Case cases[] = {
        // Tall enough for bands of output rows on every pool size.
        {"enlarging by 2.5", {160, 480}, {400, 1200}, ResampleKernel::Linear, true},
        {"reducing by 2.5", {400, 1200}, {160, 480}, ResampleKernel::Linear, true},
        {"reducing a lot (one pass over all rows)", {90, 400}, {9, 20}, ResampleKernel::CatmullRom, true},
        {"reducing without antialias", {64, 333}, {50, 217}, ResampleKernel::Lanczos2, false},
        {"a few rows", {30, 7}, {45, 11}, ResampleKernel::CatmullRom, true},
    };
    constexpr int kChannels = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> src(static_cast<std::size_t>(c.from.width) * c.from.height * kChannels);
        std::uint32_t state = 12345;
        for (float& v : src) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(state >> 8) / 16777216.0f * 1.3f - 0.1f;
        }
        const std::vector<float> want = reference(src, c.from, c.to, kChannels, c.kernel, c.antialias);
        for (const int threads : {1, 3, 7, 15}) {
            std::vector<float> got(want.size(), -7.0f);
            tbb::task_arena(threads).execute([&] {
                resampleSeparable(
                    {src.data(), static_cast<std::size_t>(c.from.width) * kChannels * sizeof(float), c.from},
                    {got.data(), c.to}, kChannels, SampleType::Float32, c.kernel, c.antialias);
            });
            EXPECT_TRUE(got == want) << threads << " threads";
        }
    }
}
