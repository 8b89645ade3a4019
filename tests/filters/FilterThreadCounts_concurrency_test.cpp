// Whatever the pool size and however the box filter splits its rows into
// bands and its strips into lanes, the filters give the same result to the
// bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/FilterTestImage.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// Taller than a piece of the box filter's strips, wider than its eight
// strips.
constexpr int kW = 67, kH = 530;
// Wide enough for the box filter to cut its strips into lanes past eight
// threads.
constexpr int kLanedW = 600, kLanedH = 40;

struct Case {
    std::string name;
    int dstW, dstH;
    std::function<void(const float* src, const float* guide, float* dst)> run;
};

template <typename P>
std::vector<Case> casesFor(int W, int H) {
    auto px = [](const float* f) { return reinterpret_cast<const P*>(f); };
    auto out = [](float* f) { return reinterpret_cast<P*>(f); };
    std::vector<Case> cases{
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
    if constexpr (FilterChannels<P>::count != 4) {
        cases.push_back({"gaussian", W, H,
                         [=](const float* s, const float*, float* d) { gaussianApproxBlur(out(d), px(s), W, H, 40); }});
    }
    return cases;
}

// Streams every output, the small passes of the fast forms included, while
// it lives.
struct StreamEveryOutput {
    StreamEveryOutput() { streamedOutputBytes = 0; }
    ~StreamEveryOutput() { streamedOutputBytes = lastLevelCacheBytes(); }
};

// Each case on one thread with plain stores against every pool size, with
// plain stores or with every output streamed past the caches (rows that do
// not start on a cache line, as the width is odd, and strips that share
// lines included).
template <typename P>
void expectSameOnEveryPoolSize(bool streamed, int W = kW, int H = kH) {
    constexpr int N = FilterChannels<P>::count;
    FilterImage<P> src(W, H), guide(W, H);
    src.randomize(530);
    guide.randomize(67);
    std::vector<Case> cases = casesFor<P>(W, H);
    cases.push_back({"guided in place", W, H, [W, H](const float* s, const float*, float* d) {
                         std::copy(s, s + static_cast<std::size_t>(W) * H * N, d);
                         guidedFilter(reinterpret_cast<const P*>(d), reinterpret_cast<P*>(d), W, H, 9.0f, 0.1f);
                     }});
    for (const Case& c : cases) {
        const std::size_t floats = static_cast<std::size_t>(c.dstW) * c.dstH * N;
        std::vector<float> alone(floats), pooled(floats);
        tbb::task_arena(1).execute([&] { c.run(channelsOf(src.data()), channelsOf(guide.data()), alone.data()); });
        std::optional<StreamEveryOutput> streaming;
        if (streamed) streaming.emplace();
        for (int threads : {1, 2, 3, 8, 12, 15}) {
            std::fill(pooled.begin(), pooled.end(), -1.0f);
            tbb::task_arena(threads).execute(
                [&] { c.run(channelsOf(src.data()), channelsOf(guide.data()), pooled.data()); });
            EXPECT_EQ(std::memcmp(alone.data(), pooled.data(), floats * sizeof(float)), 0)
                << c.name << ", " << W << "x" << H << ", " << N << " channels, " << threads << " threads"
                << (streamed ? ", streamed" : "");
        }
    }
}

}  // namespace

TEST(FilterThreadCountsConcurrencyTest, EveryPoolSizeGivesTheSameBits) {
    expectSameOnEveryPoolSize<float>(false);
    expectSameOnEveryPoolSize<PixelRGB<float>>(false);
    expectSameOnEveryPoolSize<PixelRGBA<float>>(false);
}

TEST(FilterThreadCountsConcurrencyTest, StreamedOutputsGiveTheSameBits) {
    expectSameOnEveryPoolSize<float>(true);
    expectSameOnEveryPoolSize<PixelRGB<float>>(true);
    expectSameOnEveryPoolSize<PixelRGBA<float>>(true);
}

TEST(FilterThreadCountsConcurrencyTest, StripsCutIntoLanesGiveTheSameBits) {
    for (bool streamed : {false, true}) {
        expectSameOnEveryPoolSize<float>(streamed, kLanedW, kLanedH);
        expectSameOnEveryPoolSize<PixelRGB<float>>(streamed, kLanedW, kLanedH);
        expectSameOnEveryPoolSize<PixelRGBA<float>>(streamed, kLanedW, kLanedH);
    }
}

namespace {

// The window means of sample(v) in the box filter's order of additions, one
// sum at a time: each column's sum of the window around row 0 adds its rows
// top down and then slides (leaving row first), each row sum adds its
// strip's first window left to right and then slides (leaving column
// first). Columns outside the image have the border column's sums.
template <typename P, typename Sample>
std::vector<float> windowMeansInOrder(const FilterImage<P>& img, int r, Sample sample) {
    constexpr int N = FilterImage<P>::channels;
    const int w = img.width(), h = img.height();
    const float norm = 1.0f / static_cast<float>(static_cast<double>(2 * r + 1) * (2 * r + 1));
    auto at = [&](int x, int y, int c) { return sample(img.at(x, std::clamp(y, 0, h - 1), c)); };
    std::vector<float> columns(static_cast<std::size_t>(w) * h * N), means(columns.size());
    auto column = [&](int x, int y, int c) -> float& {
        return columns[(static_cast<std::size_t>(y) * w + std::clamp(x, 0, w - 1)) * N + c];
    };
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < N; ++c) {
            float s = at(x, -r, c);
            for (int y = -r + 1; y <= r; ++y) s += at(x, y, c);
            column(x, 0, c) = s;
            for (int y = 1; y < h; ++y) {
                s = (s - at(x, y - 1 - r, c)) + at(x, y + r, c);
                column(x, y, c) = s;
            }
        }
    for (int strip = 0; strip < kBoxFilterStrips; ++strip) {
        const auto [x0, x1] = boxFilterStrip(strip, w);
        if (x1 <= x0) continue;
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < N; ++c) {
                float s = column(x0 - r, y, c);
                for (int x = x0 - r + 1; x <= x0 + r; ++x) s += column(x, y, c);
                means[(static_cast<std::size_t>(y) * w + x0) * N + c] = s * norm;
                for (int x = x0 + 1; x < x1; ++x) {
                    s = (s - column(x - 1 - r, y, c)) + column(x + r, y, c);
                    means[(static_cast<std::size_t>(y) * w + x) * N + c] = s * norm;
                }
            }
    }
    return means;
}

template <typename P>
void expectEveryBandSizeGivesTheOrderedSums() {
    constexpr int N = FilterChannels<P>::count;
    struct BandCase {
        int width, height, radius, bandRows;
        int lanes = 0;
    };
    // Band rows and lanes 0 are the filter's own choice (the one-call
    // result); bands of one row, of fewer rows than the float rows slide at
    // once, bands that do not divide the height, radii beyond a band and
    // beyond the image, images narrower than the strips. Lanes of one pixel
    // (and more asked for than a strip has pixels), lanes under a band of one
    // row and under bands whose last ends short on the image's last row,
    // lanes with windows beyond the image, of one row, of radius 0; the
    // filter's own lanes on an image wide enough for them.
    const BandCase cases[] = {
        {67, 130, 3, 0},      {67, 130, 3, 1},     {67, 130, 3, 3},        {67, 130, 3, 7},    {67, 130, 3, 130},
        {67, 130, 20, 5},     {67, 130, 20, 64},   {67, 130, 150, 9},      {67, 130, 150, 0},  {5, 41, 60, 4},
        {3, 17, 2, 2},        {1, 9, 4, 0},        {29, 1, 6, 1},          {40, 33, 0, 6},     {67, 130, 3, 0, 2},
        {67, 130, 3, 0, 8},   {67, 130, 20, 0, 3}, {67, 130, 150, 0, 100}, {67, 130, 3, 1, 3}, {67, 130, 20, 7, 2},
        {16, 21, 20, 0, 2},   {1, 9, 4, 0, 4},     {29, 1, 6, 1, 3},       {40, 33, 0, 6, 5},  {600, 37, 20, 0},
        {600, 37, 20, 10, 0},
    };
    for (const BandCase& c : cases) {
        FilterImage<P> src(c.width, c.height);
        src.randomize(static_cast<unsigned>(c.width * 1000 + c.height));
        const std::vector<float> plain = windowMeansInOrder(src, c.radius, box_detail::PlainSample{});
        const std::vector<float> squared = windowMeansInOrder(src, c.radius, box_detail::SquaredSample{});
        std::vector<float> out(plain.size());
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                                 std::to_string(c.radius) + " bands of " + std::to_string(c.bandRows) + ", " +
                                 std::to_string(c.lanes) + " lanes, " + std::to_string(N) + " channels, ";
        for (int threads : {1, 3, 7, 15}) {
            tbb::task_arena(threads).execute([&] {
                std::fill(out.begin(), out.end(), -1.0f);
                box_detail::slideBoxWindows(
                    src.data(), c.width, c.height, c.radius, box_detail::PlainSample{},
                    [&](std::int64_t f, float mean) { out[static_cast<std::size_t>(f)] = mean; }, c.bandRows, c.lanes);
                EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0)
                    << what << threads << " threads";
                std::fill(out.begin(), out.end(), -1.0f);
                box_detail::slideBoxWindows(
                    src.data(), c.width, c.height, c.radius, box_detail::SquaredSample{},
                    [&](std::int64_t f, float mean) { out[static_cast<std::size_t>(f)] = mean; }, c.bandRows, c.lanes);
                EXPECT_EQ(std::memcmp(out.data(), squared.data(), out.size() * sizeof(float)), 0)
                    << what << "squared, " << threads << " threads";
            });
        }
        // Both means of one slide over the image as its own two sources.
        std::vector<float> means2(plain.size());
        for (int threads : {1, 3, 7, 15}) {
            tbb::task_arena(threads).execute([&] {
                std::fill(out.begin(), out.end(), -1.0f);
                std::fill(means2.begin(), means2.end(), -1.0f);
                box_detail::slideBoxWindowsOf<P, 2>(
                    std::array<const P*, 2>{src.data(), src.data()}, c.width, c.height, c.radius,
                    box_detail::PlainThenSquared{},
                    [&](std::int64_t f, float mean, float mean2) {
                        out[static_cast<std::size_t>(f)] = mean;
                        means2[static_cast<std::size_t>(f)] = mean2;
                    },
                    c.bandRows, c.lanes);
            });
            EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0)
                << what << "plain beside squared, " << threads << " threads";
            EXPECT_EQ(std::memcmp(means2.data(), squared.data(), out.size() * sizeof(float)), 0)
                << what << "squared beside plain, " << threads << " threads";
        }
        if (c.bandRows == 0 && c.lanes == 0) {
            FilterImage<P> dst(c.width, c.height);
            boxFilter(dst.data(), src.data(), c.width, c.height, c.radius);
            EXPECT_EQ(std::memcmp(channelsOf(dst.data()), plain.data(), plain.size() * sizeof(float)), 0)
                << what << "boxFilter";
        }
    }
}

}  // namespace

TEST(FilterThreadCountsConcurrencyTest, EveryBandSizeGivesTheSumsInTheirFixedOrder) {
    expectEveryBandSizeGivesTheOrderedSums<float>();
    expectEveryBandSizeGivesTheOrderedSums<PixelRGB<float>>();
    expectEveryBandSizeGivesTheOrderedSums<PixelRGBA<float>>();
}

namespace {

struct GaussianCase {
    int width, height, radius;
};

// The gaussian runs its three mean-filter passes together, piece by piece,
// handing rows on through rings of rows, on more than one thread each chain
// kept to a thread of its own. The result must be that of the three passes
// one after another, from src into dst and in place, on every pool size, and
// whether or not full-size outputs are streamed (as the mean filter streams
// them past eight threads).
template <typename P, typename Radius>
void expectChainedGaussianAsThreePasses(const std::vector<GaussianCase>& cases, bool streamed = false,
                                        const std::string& note = "") {
    for (const GaussianCase& c : cases) {
        FilterImage<P> src(c.width, c.height), tmp(c.width, c.height), passes(c.width, c.height),
            chained(c.width, c.height);
        src.randomize(static_cast<unsigned>(c.width * 31 + c.height));
        const int box = static_cast<int>(static_cast<float>(c.radius) * 0.39f);
        tbb::task_arena(1).execute([&] {
            boxFilter(passes.data(), src.data(), c.width, c.height, box);
            boxFilter(tmp.data(), passes.data(), c.width, c.height, box);
            boxFilter(passes.data(), tmp.data(), c.width, c.height, box);
        });
        std::optional<StreamEveryOutput> streaming;
        if (streamed) streaming.emplace();
        const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * sizeof(P);
        // The mean filter streams its output past eight threads only.
        const std::vector<int> threadCounts = streamed ? std::vector<int>{12, 15} : std::vector<int>{1, 3, 8, 12, 15};
        for (bool inPlace : {false, true})
            for (int threads : threadCounts) {
                if (inPlace)
                    std::memcpy(chained.data(), src.data(), bytes);
                else
                    std::fill_n(channelsOf(chained.data()), bytes / sizeof(float), -1.0f);
                const P* from = inPlace ? chained.data() : src.data();
                tbb::task_arena(threads).execute([&] {
                    gaussianApproxBlur(chained.data(), from, c.width, c.height, static_cast<Radius>(c.radius));
                });
                EXPECT_EQ(std::memcmp(channelsOf(chained.data()), channelsOf(passes.data()), bytes), 0)
                    << c.width << "x" << c.height << " radius " << c.radius << ", " << FilterChannels<P>::count
                    << " channels, " << threads << " threads" << (inPlace ? ", in place" : "")
                    << (streamed ? ", streamed" : "") << note;
            }
    }
}

template <typename... P>
void expectChainedGaussianForEachPixel(const std::vector<GaussianCase>& cases, bool streamed = false,
                                       const std::string& note = "") {
    (expectChainedGaussianAsThreePasses<P, int>(cases, streamed, note), ...);
    expectChainedGaussianAsThreePasses<PixelARGB<float>, float>(cases, streamed, note);
}

}  // namespace

// Strips that read their neighbours' columns, windows beyond the image and
// images narrower than the strips or shorter than a piece.
TEST(FilterThreadCountsConcurrencyTest, ChainedGaussianGivesTheThreePassesBits) {
    expectChainedGaussianForEachPixel<float, PixelRGB<float>>({
        {67, 530, 40},
        {67, 530, 3},
        {67, 130, 300},
        {200, 37, 90},
        {5, 41, 60},
        {3, 17, 10},
        {1, 9, 8},
        {29, 1, 6},
        {600, 45, 50},
        {600, 45, 3},
    });
}

// The rings between the passes: with the ring the scheduler's rule allows
// at the least (2r + 1 + two pieces of rows) and with the usual one, rings
// that wrap many times, windows wider than the image, one column, a box
// radius of 0, a ring of the image's height less one, strips of a few
// pixels; and the same images through the streamed road.
TEST(FilterThreadCountsConcurrencyTest, GaussianRingsOfRowsGiveTheThreePassesBits) {
    for (int slack : {guided_detail::kLeastRingSlackRows, guided_detail::kRingSlackRows}) {
        guided_detail::ringSlackRows = slack;
        for (bool streamed : {false, true})
            expectChainedGaussianForEachPixel<float, PixelRGB<float>>({{67, 300, 10},
                                                                       {67, 530, 40},
                                                                       {200, 150, 5},
                                                                       {5, 300, 200},
                                                                       {1, 200, 20},
                                                                       {40, 52, 24},
                                                                       {97, 400, 78},
                                                                       {600, 120, 12},
                                                                       {30, 100, 2}},
                                                                      streamed,
                                                                      ", ring slack " + std::to_string(slack));
    }
    guided_detail::ringSlackRows = guided_detail::kRingSlackRows;
}
