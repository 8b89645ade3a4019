// Self-guided filters: the image is its own guide, so the covariance of guide
// and input is the local variance and one windowed pass of squared samples
// gives both coefficients.
#include "filters/GuidedFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "filters/BoxWindowSums.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/PointSamplers.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

namespace vusk {

namespace {

using guided_detail::boxRadius;
using guided_detail::imageBytes;
using guided_detail::reducedSide;

// The coefficients of a pixel from the window means m of the image and
// mean2 of its squares: a = v / (v + eps) and b = m - a * m.
struct PlainCoefficient {
    float a, b;
};
inline PlainCoefficient plainCoefficient(float m, float mean2, float eps) {
    const float v = mean2 - m * m;
    const float c = v / (v + eps);
    return {c, m - c * m};
}

// The coefficients of a full-size image, each row of a strip of a and of b
// streamed past the caches.
struct StreamCoefficients {
    float* a;
    float* b;
    float eps;
    void row(std::int64_t first, float* m, float* mean2, std::int64_t n) const {
        for (std::int64_t i = 0; i < n; ++i) {
            const PlainCoefficient k = plainCoefficient(m[i], mean2[i], eps);
            mean2[i] = k.a;
            m[i] = k.b;
        }
        streamFloats(a + first, mean2, n);
        streamFloats(b + first, m, n);
    }
};

// On return aPlain holds the coefficients a and bPlain those of b of image
// (see plainCoefficient), where m and mean2 are the window means around each
// pixel, both taken in one slide over the image; their window means are
// still to be taken. False (with a guard message, dst of the filter left as
// it was) for a radius the box filter refuses.
template <typename P>
bool guidedFilterPlainCoefficients(const P* image, int width, int height, int R, float eps, P* aPlain,
                                   P* bPlain) {
    if (!boxRadiusAccepted(R, width, height, __PRETTY_FUNCTION__)) return false;
    float* a = channelsOf(aPlain);
    float* b = channelsOf(bPlain);
    const std::array<const P*, 2> sources{image, image};
    if (streamsOutput(imageBytes<P>(width, height))) {
        box_detail::slideBoxWindowsOf<P, 2>(sources, width, height, R, box_detail::PlainThenSquared{},
                                            StreamCoefficients{a, b, eps});
        return true;
    }
    box_detail::slideBoxWindowsOf<P, 2>(sources, width, height, R, box_detail::PlainThenSquared{},
                                        [a, b, eps](std::int64_t f, float m, float mean2) {
                                            const PlainCoefficient k = plainCoefficient(m, mean2, eps);
                                            a[f] = k.a;
                                            b[f] = k.b;
                                        });
    return true;
}

// The last pass of a full-size image: out = (mean of a) * in + mean of b,
// each row of a strip streamed past the caches.
struct StreamApplied {
    const float* in;
    float* out;
    void row(std::int64_t first, float* am, float* bm, std::int64_t n) const {
        for (std::int64_t i = 0; i < n; ++i) am[i] = am[i] * in[first + i] + bm[i];
        streamFloats(out + first, am, n);
    }
};

// Strips of the mean filter's split, or the columns a strip reads and
// another's: true when they share a column.
inline bool columnsMeet(std::pair<int, int> a, std::pair<int, int> b) {
    return a.first < b.second && b.first < a.second;
}

// True when strip task of the second slide may run its next piece: every
// strip of the first slide whose coefficients it reads has emitted every row
// it reads, and every strip of the first that reads the image columns it
// writes has read their rows for the last time (the windows of both slides
// reach r rows up and down, so both come to the same rows; this is what
// makes the filter in place safe).
template <typename First, typename Second>
bool coefficientsReady(const First& first, const Second& second, int width, int task) {
    const int need = second.sourceRowsRead(second.nextPieceEnd(task));
    const std::pair<int, int> written = boxFilterStrip(task, width);
    for (int j = 0; j < kBoxFilterStrips; ++j)
        if ((columnsMeet(second.readColumns(task), boxFilterStrip(j, width)) ||
             columnsMeet(first.readColumns(j), written)) &&
            first.emittedRows(j) < need)
            return false;
    return true;
}

// Rows of a piece when the two slides run together: few, so that the second
// reads the coefficient rows the first wrote while they are in the cache.
constexpr int kChainedPieceRows = 16;

// The two slides of the filter running together piece after piece: the
// first takes the window means of the image and of its squares into the
// coefficients a and b, the second the window means of a and b into
// dst = (mean of a) * src + mean of b, each of its pieces waiting for the
// coefficient rows it reads (and for the first to be done with the rows of
// src it overwrites when dst is src). One band of rows each, so that no
// column sum slides down the image beforehand: the sixteen strips of the two
// slides keep the threads busy. The additions are the mean filter's, so the
// result is the same to the bit as two slides one after the other.
template <typename P, typename FirstEmit, typename SecondEmit>
void chainedGuidedSlides(const P* src, const P* a, const P* b, int width, int height, int R, FirstEmit firstEmit,
                         SecondEmit secondEmit) {
    using box_detail::BoxSlide;
    const int threads = usableThreads();
    BoxSlide<P, 2, box_detail::PlainThenSquared, FirstEmit> first({src, src}, width, height, R,
                                                                  box_detail::PlainThenSquared{}, firstEmit, threads,
                                                                  height, kChainedPieceRows);
    BoxSlide<P, 2, box_detail::PlainSample, SecondEmit> second({a, b}, width, height, R, box_detail::PlainSample{},
                                                               secondEmit, threads, height, kChainedPieceRows);
    auto ready = [&](int slide, int task) { return slide == 0 || coefficientsReady(first, second, width, task); };
    box_detail::runBoxSlides(threads, ready, first, second);
}

// scratch: null, or room for 2 w h pixels that the coefficients take instead
// of two pool buffers.
template <typename P>
void guidedFilterT(const P* src, P* dst, std::size_t w, std::size_t h, float radius, float sigma,
                   P* scratch = nullptr) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const std::size_t n = w * h;
    const int R = boxRadius(radius);
    if (!boxRadiusAccepted(R, width, height, __PRETTY_FUNCTION__)) return;
    std::optional<FilterBuffer<P>> aOwned, bOwned;
    if (scratch == nullptr) aOwned.emplace(n), bOwned.emplace(n);
    P* const a = scratch == nullptr ? aOwned->get() : scratch;
    P* const b = scratch == nullptr ? bOwned->get() : scratch + n;
    // The coefficients are stored plainly: the second slide reads each row
    // soon after, while it is in the cache. Their window means come out
    // together, so dst takes (mean of a) * src + mean of b pixel by pixel
    // without a full-size buffer of either mean.
    const float eps = sigma * sigma;
    float* ca = channelsOf(a);
    float* cb = channelsOf(b);
    auto coefficients = [ca, cb, eps](std::int64_t f, float m, float mean2) {
        const PlainCoefficient k = plainCoefficient(m, mean2, eps);
        ca[f] = k.a;
        cb[f] = k.b;
    };
    const float* in = channelsOf(src);
    float* out = channelsOf(dst);
    if (streamsOutput(imageBytes<P>(width, height)))
        chainedGuidedSlides(src, a, b, width, height, R, coefficients, StreamApplied{in, out});
    else
        chainedGuidedSlides(src, a, b, width, height, R, coefficients,
                            [in, out](std::int64_t f, float am, float bm) { out[f] = am * in[f] + bm; });
}

// The channels of a bilinear sample of a P image: an RGB sample carries the
// weight sum in front of its channels.
template <typename P, typename S>
inline const float* sampleChannels(const S& s) {
    if constexpr (std::is_same_v<P, PixelRGB<float>>)
        return &s.r;
    else if constexpr (std::is_same_v<P, float>)
        return &s;
    else
        return reinterpret_cast<const float*>(&s);
}

template <typename P>
void fastGuidedFilterT(const P* src, P* dst, std::size_t w, std::size_t h, float radius, float sigma) {
    constexpr int N = FilterChannels<P>::count;
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const int sw = reducedSide(width);
    const int sh = reducedSide(height);
    FilterBuffer<P> small(resizeAreaAlloc(src, width, height, sw, sh));
    const std::size_t n = static_cast<std::size_t>(sw) * sh;
    // The means of b take the place of the plain a once those are averaged.
    FilterBuffer<P> aPlain(n), bPlain(n), aMean(n);
    // The quarter radius in single precision, truncated: 7.9 gives 1.
    const int R = boxRadius(std::trunc(radius * 0.25f));
    if (!guidedFilterPlainCoefficients(small.get(), sw, sh, R, sigma * sigma, aPlain.get(), bPlain.get())) return;
    boxFilter(aMean.get(), aPlain.get(), sw, sh, R);
    boxFilter(aPlain.get(), bPlain.get(), sw, sh, R);

    const float sx = cornerAlignedScale(sw, width);
    const float sy = cornerAlignedScale(sh, height);
    const P* a = aMean.get();
    const P* b = aPlain.get();
    const float* in = channelsOf(src);
    float* out = channelsOf(dst);
    const bool streamed = streamsOutput(imageBytes<P>(width, height));
    forEachRow(height, [&](int y) {
        const float py = static_cast<float>(y) * sy;
        const std::int64_t row = static_cast<std::int64_t>(y) * width * N;
        // Pixels x0 .. x1 - 1 of the row into to (to[0] for pixel x0).
        auto apply = [&](int x0, int x1, float* to) {
            for (int x = x0; x < x1; ++x) {
                const float px = static_cast<float>(x) * sx;
                const auto sa = sampleBilinear(a, sw, sh, px, py);
                const auto sb = sampleBilinear(b, sw, sh, px, py);
                const float* ca = sampleChannels<P>(sa);
                const float* cb = sampleChannels<P>(sb);
                const std::int64_t f = row + static_cast<std::int64_t>(x) * N;
                for (int c = 0; c < N; ++c) to[(x - x0) * N + c] = ca[c] * in[f + c] + cb[c];
            }
        };
        if (!streamed) {
            apply(0, width, out + row);
            return;
        }
        // A full-size output goes out in pieces of whole cache lines past
        // the caches.
        constexpr int kPiecePixels = 256;
        alignas(64) float piece[kPiecePixels * N];
        for (int x0 = 0; x0 < width; x0 += kPiecePixels) {
            const int x1 = std::min(width, x0 + kPiecePixels);
            apply(x0, x1, piece);
            streamFloats(out + row + static_cast<std::int64_t>(x0) * N, piece, static_cast<std::int64_t>(x1 - x0) * N);
        }
        endStreamedStores();
    });
}

}  // namespace

#define VUSK_SELF_GUIDED_FOR(P)                                                                                  \
    void guidedFilter(const P* src, P* dst, std::size_t width, std::size_t height, float radius, float sigma) { \
        guidedFilterT(src, dst, width, height, radius, sigma);                                                   \
    }                                                                                                            \
    void fastGuidedFilter(const P* src, P* dst, std::size_t width, std::size_t height, float radius,           \
                          float sigma) {                                                                         \
        fastGuidedFilterT(src, dst, width, height, radius, sigma);                                               \
    }

VUSK_SELF_GUIDED_FOR(float)
VUSK_SELF_GUIDED_FOR(PixelRGB<float>)
VUSK_SELF_GUIDED_FOR(PixelARGB<float>)
VUSK_SELF_GUIDED_FOR(PixelRGBA<float>)

#undef VUSK_SELF_GUIDED_FOR

void guidedFilter(const float* src, float* dst, std::size_t width, std::size_t height, float radius, float sigma,
                  float* scratch) {
    guidedFilterT(src, dst, width, height, radius, sigma, scratch);
}

}  // namespace vusk
