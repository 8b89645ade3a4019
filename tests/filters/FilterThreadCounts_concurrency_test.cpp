// Whatever the pool size (the box filter splits its rows into bands past
// eight threads), the filters give the same result to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "filters/BoxFilter.h"
#include "filters/FilterTestImage.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// Taller than a band of the box filter, wider than its eight strips.
constexpr int W = 67, H = 530;

struct Case {
    std::string name;
    int dstW, dstH;
    std::function<void(const float* src, const float* guide, float* dst)> run;
};

template <typename P>
std::vector<Case> casesFor() {
    auto px = [](const float* f) { return reinterpret_cast<const P*>(f); };
    auto out = [](float* f) { return reinterpret_cast<P*>(f); };
    return {
        {"box r3", W, H, [=](const float* s, const float*, float* d) { boxFilter(out(d), px(s), W, H, 3); }},
        {"box r200", W, H, [=](const float* s, const float*, float* d) { boxFilter(out(d), px(s), W, H, 200); }},
        {"guided", W, H,
         [=](const float* s, const float*, float* d) { guidedFilter(px(s), out(d), W, H, 9.0f, 0.1f); }},
        {"fast guided", W, H,
         [=](const float* s, const float*, float* d) { fastGuidedFilter(px(s), out(d), W, H, 24.0f, 0.1f); }},
        {"two-image guided", W, H,
         [=](const float* s, const float* g, float* d) { guidedFilter(px(s), px(g), out(d), W, H, 7.0f, 0.05f); }},
        {"area to a quarter", W / 4, H / 4,
         [=](const float* s, const float*, float* d) { resizeArea(px(s), out(d), W, H, W / 4, H / 4); }},
        {"bilinear enlargement", 2 * W + 1, H + 9,
         [=](const float* s, const float*, float* d) { resizeBilinear(px(s), out(d), W, H, 2 * W + 1, H + 9); }},
    };
}

template <typename P>
void expectSameOnEveryPoolSize() {
    constexpr int N = FilterChannels<P>::count;
    FilterImage<P> src(W, H), guide(W, H);
    src.randomize(530);
    guide.randomize(67);
    std::vector<Case> cases = casesFor<P>();
    if constexpr (N != 4) {
        cases.push_back({"gaussian", W, H, [](const float* s, const float*, float* d) {
                             gaussianApproxBlur(reinterpret_cast<P*>(d), reinterpret_cast<const P*>(s), W, H, 40);
                         }});
    }
    for (const Case& c : cases) {
        const std::size_t floats = static_cast<std::size_t>(c.dstW) * c.dstH * N;
        std::vector<float> alone(floats), pooled(floats);
        tbb::task_arena(1).execute([&] { c.run(channelsOf(src.data()), channelsOf(guide.data()), alone.data()); });
        for (int threads : {2, 3, 8, 12}) {
            std::fill(pooled.begin(), pooled.end(), -1.0f);
            tbb::task_arena(threads).execute(
                [&] { c.run(channelsOf(src.data()), channelsOf(guide.data()), pooled.data()); });
            EXPECT_EQ(std::memcmp(alone.data(), pooled.data(), floats * sizeof(float)), 0)
                << c.name << ", " << N << " channels, " << threads << " threads";
        }
    }
}

}  // namespace

TEST(FilterThreadCountsConcurrencyTest, EveryPoolSizeGivesTheSameBits) {
    expectSameOnEveryPoolSize<float>();
    expectSameOnEveryPoolSize<PixelRGB<float>>();
    expectSameOnEveryPoolSize<PixelRGBA<float>>();
}
