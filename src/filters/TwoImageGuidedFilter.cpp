// Guided filters with a separate guide: the input is fitted, window by
// window, by a linear function of the guide.
#include <cmath>
#include <cstdint>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

namespace vusk {

namespace {

using guided_detail::boxRadius;
using guided_detail::chainedSlides;
using guided_detail::forEachFloat;
using guided_detail::reducedSide;

// On return T1 holds the window means of a = cov(I, p) / (var(I) + eps) and
// T2 those of b = mean(p) - a * mean(I); T3 .. T5 are scratch. False (with a
// guard message) for a radius the box filter refuses. Three slides of two
// sources each: the means of I and p; the means of I * p and I * I, which
// give a and b at once; the means of a and b, running together with the
// one before (they overwrite the means of I and p, which the one before
// reads only at the rows it emits). The additions and the formulas are
// those of one mean filter after another.
template <typename P>
bool twoImageCoefficients(const P* I, const P* p, int width, int height, int R, float eps, P* T1, P* T2, P* T3, P* T4,
                          P* T5) {
    if (!boxRadiusAccepted(R, width, height, __PRETTY_FUNCTION__)) return false;
    const float* guide = channelsOf(I);
    const float* input = channelsOf(p);
    float* t1 = channelsOf(T1);
    float* t2 = channelsOf(T2);
    float* t3 = channelsOf(T3);
    float* t4 = channelsOf(T4);
    float* t5 = channelsOf(T5);
    box_detail::slideBoxWindowsOf<P, 2>({I, p}, width, height, R, box_detail::PlainSample{},
                                        [t1, t2](std::int64_t f, float meanI, float meanP) {
                                            t1[f] = meanI;
                                            t2[f] = meanP;
                                        });
    forEachFloat<P>(width, height, [&](std::int64_t f) { t5[f] = guide[f] * input[f]; });
    // Sources I * p and I, the second squared: the means of I * I.
    chainedSlides<P>(
        {T5, I}, box_detail::PlainThenSquared{},
        [t1, t2, t3, t4, eps](std::int64_t f, float meanIp, float meanII) {
            const float covariance = meanIp - t2[f] * t1[f];
            const float variance = meanII - t1[f] * t1[f];
            const float a = covariance / (variance + eps);
            t3[f] = a;
            t4[f] = t2[f] - a * t1[f];
        },
        {T3, T4}, width, height, R,
        [t1, t2](std::int64_t f, float meanA, float meanB) {
            t1[f] = meanA;
            t2[f] = meanB;
        });
    return true;
}

template <typename P>
struct Temporaries {
    explicit Temporaries(std::size_t n) : T1(n), T2(n), T3(n), T4(n), T5(n) {}
    FilterBuffer<P> T1, T2, T3, T4, T5;
};

template <typename P>
void applyCoefficients(const P* A, const P* B, const P* guide, P* dst, int width, int height) {
    const float* a = channelsOf(A);
    const float* b = channelsOf(B);
    const float* g = channelsOf(guide);
    float* out = channelsOf(dst);
    forEachFloat<P>(width, height, [&](std::int64_t f) { out[f] = a[f] * g[f] + b[f]; });
}

template <typename P>
void guidedFilterT(const P* input, const P* guide, P* dst, std::size_t w, std::size_t h, float radius, float sigma) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    Temporaries<P> t(w * h);
    if (!twoImageCoefficients(guide, input, width, height, boxRadius(radius), sigma * sigma, t.T1.get(), t.T2.get(),
                              t.T3.get(), t.T4.get(), t.T5.get()))
        return;
    applyCoefficients(t.T1.get(), t.T2.get(), guide, dst, width, height);
}

template <typename P>
void fastGuidedFilterT(const P* input, const P* guide, P* dst, std::size_t w, std::size_t h, float radius,
                       float sigma) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    // At least one reduced pixel per side: a side under 4 would otherwise
    // leave nothing to compute the coefficients on.
    const int sw = reducedSide(width);
    const int sh = reducedSide(height);
    FilterBuffer<P> I4(resizeAreaAlloc(guide, width, height, sw, sh));
    FilterBuffer<P> p4(resizeAreaAlloc(input, width, height, sw, sh));
    Temporaries<P> t(static_cast<std::size_t>(sw) * sh);
    const float reducedRadius = std::trunc(radius * 0.25f);
    if (!twoImageCoefficients(I4.get(), p4.get(), sw, sh, boxRadius(reducedRadius), sigma * sigma, t.T1.get(),
                              t.T2.get(), t.T3.get(), t.T4.get(), t.T5.get()))
        return;
    // The enlarged coefficients are made a row at a time and used at once:
    // no full-size buffer of either.
    const BilinearRows<P> aRows(t.T1.get(), sw, sh, width, height);
    const BilinearRows<P> bRows(t.T2.get(), sw, sh, width, height);
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * FilterChannels<P>::count;
    const float* g = channelsOf(guide);
    float* out = channelsOf(dst);
    const bool streamed = streamsOutput(guided_detail::imageBytes<P>(width, height));
    // Each thread's two rows are taken from the pool once, not by every
    // range of rows: the ranges come by the hundred, and their takes and
    // returns queued on the pool's lock.
    struct Rows {
        std::unique_ptr<FilterBuffer<P>> a, b;
    };
    tbb::enumerable_thread_specific<Rows> rowsOfThread;
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        Rows& own = rowsOfThread.local();
        if (own.a == nullptr) {
            own.a = std::make_unique<FilterBuffer<P>>(w);
            own.b = std::make_unique<FilterBuffer<P>>(w);
        }
        FilterBuffer<P>& aRow = *own.a;
        FilterBuffer<P>& bRow = *own.b;
        float* a = aRow.floats();
        float* b = bRow.floats();
        for (int y = rows.begin(); y < rows.end(); ++y) {
            aRows.row(y, aRow.get());
            bRows.row(y, bRow.get());
            const std::int64_t first = y * rowFloats;
            if (streamed) {
                // A full-size output goes out past the caches.
                for (std::int64_t f = 0; f < rowFloats; ++f) a[f] = a[f] * g[first + f] + b[f];
                streamFloats(out + first, a, rowFloats);
            } else {
                for (std::int64_t f = 0; f < rowFloats; ++f) out[first + f] = a[f] * g[first + f] + b[f];
            }
        }
        if (streamed) endStreamedStores();
    });
}

}  // namespace

#define VUSK_TWO_IMAGE_GUIDED_FOR(P) \
    void guidedFilter(const P* input, const P* guide, P* dst, std::size_t width, std::size_t height, float radius, \
                      float sigma) { \
        guidedFilterT(input, guide, dst, width, height, radius, sigma); \
    } \
    void fastGuidedFilter(const P* input, const P* guide, P* dst, std::size_t width, std::size_t height, float radius, \
                          float sigma) { \
        fastGuidedFilterT(input, guide, dst, width, height, radius, sigma); \
    }

VUSK_TWO_IMAGE_GUIDED_FOR(float)
VUSK_TWO_IMAGE_GUIDED_FOR(PixelRGB<float>)
VUSK_TWO_IMAGE_GUIDED_FOR(PixelARGB<float>)
VUSK_TWO_IMAGE_GUIDED_FOR(PixelRGBA<float>)

#undef VUSK_TWO_IMAGE_GUIDED_FOR

}  // namespace vusk
