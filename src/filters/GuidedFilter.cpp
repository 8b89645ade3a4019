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
#include <vector>

#include "filters/BoxWindowSums.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/PointSamplers.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

namespace vusk {

namespace {

using guided_detail::boxRadius;
using guided_detail::chainedSlides;
using guided_detail::coefficientRingRows;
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

// The emit of the first slide: the coefficients of each pixel into a and b.
struct StoreCoefficients {
    float* a;
    float* b;
    float eps;
    void operator()(std::int64_t f, float m, float mean2) const {
        const PlainCoefficient k = plainCoefficient(m, mean2, eps);
        a[f] = k.a;
        b[f] = k.b;
    }
};

// The emit of the first slide when the coefficients go into rings of rows
// rows of the image (row y at row y % rows): a row of a lane at a time.
// streamed: the rows go past the caches, made in the means' own rows first.
// The second slide reads a row of a ring last 2r + 1 rows after it is
// written; when many cores share the last cache and the image is larger than
// it, the row is by then read from memory anyway, and a plain store would
// first fetch the row it writes over. On one core the rows written are still
// in the cache when the second slide comes to them, and stay plain.
struct StoreCoefficientRows {
    float* a;
    float* b;
    float eps;
    std::int64_t rowFloats;
    std::int64_t rows;
    bool streamed;
    void row(std::int64_t first, float* m, float* mean2, std::int64_t n) const {
        const std::int64_t y = first / rowFloats;
        const std::int64_t at = first - (y - y % rows) * rowFloats;
        if (!streamed) {
            for (std::int64_t i = 0; i < n; ++i) {
                const PlainCoefficient k = plainCoefficient(m[i], mean2[i], eps);
                a[at + i] = k.a;
                b[at + i] = k.b;
            }
            return;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            const PlainCoefficient k = plainCoefficient(m[i], mean2[i], eps);
            m[i] = k.a;
            mean2[i] = k.b;
        }
        streamFloats(a + at, m, n);
        streamFloats(b + at, mean2, n);
    }
};

// What the last pass writes of the filtered value t at float f: t itself, or
// mixed with another image's float, (t - mix) * amount + mix.
template <bool Mixed>
struct Applied {
    const float* mix = nullptr;
    float amount = 1.0f;
    float operator()(std::int64_t f, float t) const {
        if constexpr (Mixed)
            return (t - mix[f]) * amount + mix[f];
        else
            return t;
    }
};

// The last pass of a full-size image: out = (mean of a) * in + mean of b,
// as applied says, each row of a strip streamed past the caches.
template <bool Mixed>
struct StreamApplied {
    const float* in;
    float* out;
    Applied<Mixed> applied;
    void row(std::int64_t first, float* am, float* bm, std::int64_t n) const {
        for (std::int64_t i = 0; i < n; ++i) am[i] = applied(first + i, am[i] * in[first + i] + bm[i]);
        streamFloats(out + first, am, n);
    }
};

// The last pass handing each row of a strip to an emit instead of an image.
struct EmitApplied {
    const float* in;
    const GuidedEmit* emit;
    void row(std::int64_t first, float* am, float* bm, std::int64_t n) const {
        for (std::int64_t i = 0; i < n; ++i) am[i] = am[i] * in[first + i] + bm[i];
        (*emit)(first, am, n);
    }
};

// The two slides of the filter of src with radius R (accepted), the second
// writing through the emit that lastPass(in) gives (in: src's floats): the
// coefficients in rings of rows, in scratch when given (room for 2 w h
// pixels) or in two pool buffers.
template <typename P, typename LastPass>
void guidedSlides(const P* src, int width, int height, int R, float sigma, P* scratch, LastPass lastPass) {
    // The second slide reads the coefficients of the rows around each of its
    // own, so they live in rings of a window's rows and some slack that the
    // first slide fills as the second passes, not in full-size images.
    const int rows = coefficientRingRows(R, height);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    std::optional<FilterBuffer<P>> aOwned, bOwned;
    if (scratch == nullptr) aOwned.emplace(n), bOwned.emplace(n);
    P* const a = scratch == nullptr ? aOwned->get() : scratch;
    P* const b = scratch == nullptr ? bOwned->get() : scratch + n;
    // The coefficients are stored plainly: the second slide reads each row
    // soon after, while it is in the cache. Their window means come out
    // together, so dst takes (mean of a) * src + mean of b pixel by pixel
    // without a full-size buffer of either mean.
    const bool streamed = streamsOutput(imageBytes<P>(width, height));
    const StoreCoefficientRows coefficients{channelsOf(a), channelsOf(b),
                                            sigma * sigma, static_cast<std::int64_t>(width) * FilterChannels<P>::count,
                                            rows,          streamed && usableThreads() > 1};
    chainedSlides<P>({src, src}, box_detail::PlainThenSquared{}, coefficients, {a, b}, width, height, R,
                     lastPass(channelsOf(src)), rows);
}

// scratch: null, or room for 2 w h pixels that the coefficients take instead
// of two pool buffers.
template <typename P, bool Mixed = false>
void guidedFilterT(const P* src, P* dst, std::size_t w, std::size_t h, float radius, float sigma, P* scratch = nullptr,
                   Applied<Mixed> applied = {}) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const int R = boxRadius(radius);
    if (!boxRadiusAccepted(R, width, height, __PRETTY_FUNCTION__)) return;
    float* out = channelsOf(dst);
    const bool streamed = streamsOutput(imageBytes<P>(width, height));
    if (streamed) {
        guidedSlides(src, width, height, R, sigma, scratch, [&](const float* in) {
            return StreamApplied<Mixed>{in, out, applied};
        });
    } else {
        guidedSlides(src, width, height, R, sigma, scratch, [&](const float* in) {
            return [in, out, applied](std::int64_t f, float am, float bm) { out[f] = applied(f, am * in[f] + bm); };
        });
    }
}

template <typename P>
void guidedFilterEmitT(const P* src, std::size_t w, std::size_t h, float radius, float sigma, const GuidedEmit& emit) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const int R = boxRadius(radius);
    if (!boxRadiusAccepted(R, width, height, __PRETTY_FUNCTION__)) return;
    guidedSlides(src, width, height, R, sigma, static_cast<P*>(nullptr), [&](const float* in) {
        return EmitApplied{in, &emit};
    });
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

// visit, when given, is handed each filtered row instead of dst.
template <typename P>
void fastGuidedFilterT(const P* src, P* dst, std::size_t w, std::size_t h, float radius, float sigma,
                       const FastGuidedRowVisit<P>* visit = nullptr) {
    constexpr int N = FilterChannels<P>::count;
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const int sw = reducedSide(width);
    const int sh = reducedSide(height);
    // The quarter radius in single precision, truncated: 7.9 gives 1.
    const int R = boxRadius(std::trunc(radius * 0.25f));
    if (!boxRadiusAccepted(R, sw, sh, __PRETTY_FUNCTION__)) return;
    FilterBuffer<P> small(resizeAreaAlloc(src, width, height, sw, sh));
    const std::size_t n = static_cast<std::size_t>(sw) * sh;
    FilterBuffer<P> aPlain(n), bPlain(n), aMean(n);
    // The coefficients of the reduced image and their window means in two
    // slides running together; the means of b take the place of the reduced
    // image once its last window has passed.
    float* am = aMean.floats();
    float* bm = small.floats();
    chainedSlides<P>({small.get(), small.get()}, box_detail::PlainThenSquared{},
                     StoreCoefficients{aPlain.floats(), bPlain.floats(), sigma * sigma}, {aPlain.get(), bPlain.get()},
                     sw, sh, R, [am, bm](std::int64_t f, float aMeanAt, float bMeanAt) {
                         am[f] = aMeanAt;
                         bm[f] = bMeanAt;
                     });

    const float sx = cornerAlignedScale(sw, width);
    const float sy = cornerAlignedScale(sh, height);
    const P* a = aMean.get();
    const P* b = small.get();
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
        if (visit) {
            // One row buffer a thread, not a fresh zeroed one a row.
            thread_local std::vector<P> filtered;
            filtered.resize(static_cast<std::size_t>(width));
            apply(0, width, channelsOf(filtered.data()));
            (*visit)(y, filtered.data());
            return;
        }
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

#define VUSK_SELF_GUIDED_FOR(P) \
    void guidedFilter(const P* src, P* dst, std::size_t width, std::size_t height, float radius, float sigma) { \
        guidedFilterT(src, dst, width, height, radius, sigma); \
    } \
    void fastGuidedFilter(const P* src, P* dst, std::size_t width, std::size_t height, float radius, float sigma) { \
        fastGuidedFilterT(src, dst, width, height, radius, sigma); \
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

void fastGuidedFilterRows(const PixelRGB<float>* src, std::size_t width, std::size_t height, float radius, float sigma,
                          const FastGuidedRowVisit<PixelRGB<float>>& visit) {
    fastGuidedFilterT<PixelRGB<float>>(src, nullptr, width, height, radius, sigma, &visit);
}

void guidedFilterMixed(const PixelRGB<float>* src, PixelRGB<float>* dst, std::size_t width, std::size_t height,
                       float radius, float sigma, const PixelRGB<float>* mix, float amount) {
    guidedFilterT<PixelRGB<float>, true>(src, dst, width, height, radius, sigma, nullptr,
                                         Applied<true>{channelsOf(mix), amount});
}

void guidedFilterEmit(const float* src, std::size_t width, std::size_t height, float radius, float sigma,
                      const GuidedEmit& emit) {
    guidedFilterEmitT(src, width, height, radius, sigma, emit);
}

void guidedFilterEmit(const PixelRGB<float>* src, std::size_t width, std::size_t height, float radius, float sigma,
                      const GuidedEmit& emit) {
    guidedFilterEmitT(src, width, height, radius, sigma, emit);
}

bool guidedFilterTakesRadius(std::size_t width, std::size_t height, float radius) {
    return boxRadius(radius) <= mostBoxRadius(static_cast<int>(width), static_cast<int>(height));
}

std::size_t guidedFilterScratchFloats(std::size_t width, std::size_t height, float radius) {
    if (width == 0 || height == 0) return 0;
    return 2 * width * static_cast<std::size_t>(coefficientRingRows(boxRadius(radius), static_cast<int>(height)));
}

}  // namespace vusk
