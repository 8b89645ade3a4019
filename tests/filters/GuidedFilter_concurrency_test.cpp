// The guided filters and the passes built on them draw all their scratch from
// the shared pool and run nested TBB loops; concurrent callers must each get
// what a lone caller gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <tbb/task_arena.h>

#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/EdgeMask.h"
#include "filters/FilterTestImage.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

using namespace vusk;
using vusk::test::FilterImage;

TEST(GuidedFilterConcurrencyTest, ConcurrentCallersGetTheResultsOfALoneCaller) {
    constexpr int W = 131, H = 57, kThreads = 6;
    FilterImage<PixelRGB<float>> src(W, H), fast(W, H), full(W, H);
    FilterImage<float> plane(W, H), guide(W, H), twoImage(W, H), edges(W, H);
    src.randomize(5);
    plane.randomize(6);
    guide.randomize(7);
    fastGuidedFilter(src.data(), fast.data(), W, H, 24.0f, 0.1f);
    guidedFilter(src.data(), full.data(), W, H, 5.0f, 0.1f);
    fastGuidedFilter(plane.data(), guide.data(), twoImage.data(), W, H, 16.0f, 0.05f);
    buildEdgeMask(plane.data(), edges.data(), W, H, 0.5f);

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                FilterImage<PixelRGB<float>> a(W, H), b(W, H);
                FilterImage<float> c(W, H), d(W, H);
                fastGuidedFilter(src.data(), a.data(), W, H, 24.0f, 0.1f);
                guidedFilter(src.data(), b.data(), W, H, 5.0f, 0.1f);
                fastGuidedFilter(plane.data(), guide.data(), c.data(), W, H, 16.0f, 0.05f);
                buildEdgeMask(plane.data(), d.data(), W, H, 0.5f);
                mismatches[t] += std::memcmp(a.data(), fast.data(), a.bytes()) != 0;
                mismatches[t] += std::memcmp(b.data(), full.data(), b.bytes()) != 0;
                mismatches[t] += std::memcmp(c.data(), twoImage.data(), c.bytes()) != 0;
                mismatches[t] += std::memcmp(d.data(), edges.data(), d.bytes()) != 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

namespace {

// run(dst, over) with dst filled with -1 or, when over, with overwritten
// (the filter then writes over one of its sources), with plain and with
// streamed stores, on 1, 3 and 15 threads; dst must then hold want.
template <typename P, typename Run>
void expectEveryRunGives(const std::vector<float>& want, FilterImage<P>& dst, const FilterImage<P>& overwritten,
                         const std::string& what, Run run) {
    const std::size_t bytes = want.size() * sizeof(float);
    for (bool streamed : {false, true}) {
        streamedOutputBytes = streamed ? 0 : lastLevelCacheBytes();
        for (bool over : {false, true})
            for (int threads : {1, 3, 15}) {
                if (over)
                    std::memcpy(dst.data(), overwritten.data(), bytes);
                else
                    std::fill_n(channelsOf(dst.data()), want.size(), -1.0f);
                tbb::task_arena(threads).execute([&] { run(dst.data(), over); });
                EXPECT_EQ(std::memcmp(channelsOf(dst.data()), want.data(), bytes), 0)
                    << what << ", " << FilterChannels<P>::count << " channels, " << threads << " threads"
                    << (over ? ", over a source" : "") << (streamed ? ", streamed" : "");
            }
    }
    streamedOutputBytes = lastLevelCacheBytes();
}

// The full guided filter as two mean-filter slides one after the other on
// one thread: the window means of the image and of its squares give the
// coefficients a = v / (v + eps) and b = m - a * m (v = mean2 - m * m), the
// window means of a and b give (mean of a) * src + mean of b.
template <typename P>
std::vector<float> guidedAsTwoSlides(const FilterImage<P>& src, int r, float eps) {
    const int w = src.width(), h = src.height();
    const std::size_t floats = static_cast<std::size_t>(w) * h * FilterChannels<P>::count;
    FilterImage<P> a(w, h), b(w, h);
    std::vector<float> out(floats);
    tbb::task_arena(1).execute([&] {
        float* ca = channelsOf(a.data());
        float* cb = channelsOf(b.data());
        box_detail::slideBoxWindowsOf<P, 2>(std::array<const P*, 2>{src.data(), src.data()}, w, h, r,
                                            box_detail::PlainThenSquared{}, [&](std::int64_t f, float m, float mean2) {
                                                const float v = mean2 - m * m;
                                                const float k = v / (v + eps);
                                                ca[f] = k;
                                                cb[f] = m - k * m;
                                            });
        const float* in = channelsOf(src.data());
        box_detail::slideBoxWindowsOf<P, 2>(
            std::array<const P*, 2>{a.data(), b.data()}, w, h, r, box_detail::PlainSample{},
            [&](std::int64_t f, float am, float bm) { out[static_cast<std::size_t>(f)] = am * in[f] + bm; });
    });
    return out;
}

struct GuidedCase {
    int width, height;
    float radius;
};

// The full filter against its two slides one after the other, to the bit,
// over cases, in place and not, with plain and with streamed stores, on 1, 3
// and 15 threads; for float planes the form with the caller's scratch too,
// for float and RGB images the form that hands its rows to an emit.
template <typename P>
void expectGuidedAsTwoSlides(const std::vector<GuidedCase>& cases, const std::string& note) {
    constexpr float kSigma = 0.1f;
    for (const GuidedCase& c : cases) {
        FilterImage<P> src(c.width, c.height), dst(c.width, c.height);
        src.randomize(static_cast<unsigned>(c.width * 7 + c.height));
        const std::vector<float> want = guidedAsTwoSlides(src, static_cast<int>(c.radius), kSigma * kSigma);
        const std::string what =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " + std::to_string(c.radius) + note;
        expectEveryRunGives(want, dst, src, what, [&](P* d, bool inPlace) {
            guidedFilter(inPlace ? d : src.data(), d, c.width, c.height, c.radius, kSigma);
        });
        if constexpr (std::is_same_v<P, float> || std::is_same_v<P, PixelRGB<float>>) {
            // Handed to an emit that writes the values where the filter would,
            // over the source when in place.
            expectEveryRunGives(want, dst, src, what + ", emitted", [&](P* d, bool inPlace) {
                float* to = channelsOf(d);
                guidedFilterEmit(
                    inPlace ? d : src.data(), c.width, c.height, c.radius, kSigma,
                    [to](std::int64_t first, float* values, std::int64_t n) { std::copy_n(values, n, to + first); });
            });
        }
        if constexpr (std::is_same_v<P, float>) {
            std::vector<float> scratch(2 * want.size(), -1.0f);
            expectEveryRunGives(want, dst, src, what + ", scratch", [&](P* d, bool inPlace) {
                guidedFilter(inPlace ? d : src.data(), d, c.width, c.height, c.radius, kSigma, scratch.data());
            });
        }
    }
}

template <typename... P>
void expectGuidedAsTwoSlidesForEachPixel(const std::vector<GuidedCase>& cases, const std::string& note = "") {
    (expectGuidedAsTwoSlides<P>(cases, note), ...);
}

}  // namespace

// The filter's two slides run together, each piece of the second waiting for
// the rows of the first it reads: the result must be the two slides' one
// after the other to the bit, for windows reaching other strips, radii beyond
// the image, one row, one column, images narrower than the strips or shorter
// than a piece.
TEST(GuidedFilterConcurrencyTest, SlidesRunningTogetherGiveTheBitsOfOneAfterTheOther) {
    expectGuidedAsTwoSlidesForEachPixel<float, PixelRGB<float>, PixelARGB<float>>({
        {67, 530, 9.0f},
        {67, 530, 40.0f},
        {200, 37, 2.0f},
        {67, 130, 300.0f},
        {29, 1, 6.0f},
        {1, 41, 5.0f},
        {5, 41, 60.0f},
        {3, 17, 10.0f},
        {1, 1, 3.0f},
        {40, 33, 0.5f},
    });
}

// The coefficients in rings of rows: with the ring the scheduler's rule
// allows at the least (2r + 1 + two pieces of rows) and with the usual one,
// the result must be that of full-size coefficients to the bit, for rings
// that wrap many times, windows reaching other strips and lanes, strips of
// one pixel, radius 0, a ring of the image's height less one, and images
// narrower than the strips (chains with no columns beside the threads that
// own them; one column).
TEST(GuidedFilterConcurrencyTest, CoefficientsInRingsOfRowsGiveTheBitsOfFullSizeOnes) {
    for (int slack : {guided_detail::kLeastRingSlackRows, guided_detail::kRingSlackRows}) {
        guided_detail::ringSlackRows = slack;
        expectGuidedAsTwoSlidesForEachPixel<float, PixelRGB<float>, PixelARGB<float>>(
            {{67, 300, 3.0f},
             {200, 150, 1.0f},
             {131, 97, 12.0f},
             {9, 200, 5.0f},
             {67, 120, 0.5f},
             {40, 52, 9.0f},
             {97, 400, 30.0f},
             {3, 300, 4.0f},
             {1, 200, 2.0f}},
            ", ring slack " + std::to_string(slack));
    }
    guided_detail::ringSlackRows = guided_detail::kRingSlackRows;
}

namespace {

// The fast two-image filter from its public pieces on one thread: the
// coefficients from mean filters of the quarter-size area averages, enlarged
// whole, then a * guide + b.
template <typename P>
std::vector<float> fastTwoImageFromPieces(const FilterImage<P>& input, const FilterImage<P>& guide, float radius,
                                          float eps) {
    const int w = input.width(), h = input.height();
    const int sw = std::max(w / 4, 1), sh = std::max(h / 4, 1);
    const int r = static_cast<int>(std::trunc(radius * 0.25f));
    const std::size_t small = static_cast<std::size_t>(sw) * sh * FilterChannels<P>::count;
    std::vector<float> out(static_cast<std::size_t>(w) * h * FilterChannels<P>::count);
    tbb::task_arena(1).execute([&] {
        FilterImage<P> I(sw, sh), p(sw, sh), mI(sw, sh), mp(sw, sh), t(sw, sh), mt(sw, sh), a(sw, sh), b(sw, sh),
            A(w, h), B(w, h);
        resizeArea(guide.data(), I.data(), w, h, sw, sh);
        resizeArea(input.data(), p.data(), w, h, sw, sh);
        auto f = [](FilterImage<P>& img) { return channelsOf(img.data()); };
        boxFilter(mI.data(), I.data(), sw, sh, r);
        boxFilter(mp.data(), p.data(), sw, sh, r);
        for (std::size_t i = 0; i < small; ++i) f(t)[i] = f(I)[i] * f(p)[i];
        boxFilter(mt.data(), t.data(), sw, sh, r);
        for (std::size_t i = 0; i < small; ++i) {
            f(a)[i] = f(mt)[i] - f(mp)[i] * f(mI)[i];
            f(t)[i] = f(I)[i] * f(I)[i];
        }
        boxFilter(mt.data(), t.data(), sw, sh, r);
        for (std::size_t i = 0; i < small; ++i) {
            const float variance = f(mt)[i] - f(mI)[i] * f(mI)[i];
            const float k = f(a)[i] / (variance + eps);
            f(a)[i] = k;
            f(b)[i] = f(mp)[i] - k * f(mI)[i];
        }
        boxFilter(mI.data(), a.data(), sw, sh, r);
        boxFilter(mp.data(), b.data(), sw, sh, r);
        resizeBilinear(mI.data(), A.data(), sw, sh, w, h);
        resizeBilinear(mp.data(), B.data(), sw, sh, w, h);
        const float* g = channelsOf(guide.data());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(A)[i] * g[i] + f(B)[i];
    });
    return out;
}

// The fast two-image filter applies its enlarged coefficients a row at a
// time: the result must be the whole enlargement's, for sides under four,
// one row, one column, radii beyond the reduced image, dst the guide, with
// plain and streamed stores, on 1, 3 and 15 threads.
template <typename P>
void expectFastTwoImageAsItsPieces() {
    struct Case {
        int width, height;
        float radius;
    };
    const Case cases[] = {{131, 57, 16.0f}, {67, 530, 40.0f}, {3, 2, 8.0f},     {29, 1, 12.0f},
                          {1, 41, 8.0f},    {1, 1, 4.0f},     {40, 33, 900.0f}, {61, 23, 2.0f}};
    constexpr float kSigma = 0.05f;
    for (const Case& c : cases) {
        FilterImage<P> input(c.width, c.height), guide(c.width, c.height), dst(c.width, c.height);
        input.randomize(static_cast<unsigned>(c.width * 5 + c.height));
        guide.randomize(static_cast<unsigned>(c.width + c.height * 11));
        const std::vector<float> want = fastTwoImageFromPieces(input, guide, c.radius, kSigma * kSigma);
        expectEveryRunGives(
            want, dst, guide,
            std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " + std::to_string(c.radius),
            [&](P* d, bool intoGuide) {
                fastGuidedFilter(input.data(), intoGuide ? d : guide.data(), d, c.width, c.height, c.radius, kSigma);
            });
    }
}

}  // namespace

TEST(GuidedFilterConcurrencyTest, FastTwoImageFormGivesTheBitsOfItsWholeEnlargement) {
    expectFastTwoImageAsItsPieces<float>();
    expectFastTwoImageAsItsPieces<PixelRGB<float>>();
    expectFastTwoImageAsItsPieces<PixelRGBA<float>>();
}
