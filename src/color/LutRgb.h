// A 3-D colour lookup table that caches an expensive per-pixel colour
// function: the function is run once on a grid of colours and every pixel is
// then interpolated from the grid.
#pragma once

#include <emmintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/Types.h"

namespace vusk {

// The grid is spaced by the fourth root of the channel value, finest near
// black, where a curve changes fastest. Grid index n holds (n * 1.26/64)^4,
// so index 63 is about 2.37 and the clamped channel range 0..2 maps inside it.
struct lut_mapper_sqrtInv {
    float operator()(int n) const {
        const float t = static_cast<float>(n) * 0.015625f * 1.26f;
        return (t * t) * (t * t);
    }
};

struct lut_mapper_sqrt {
    float operator()(float v) const {
        v = v > 0.0f ? (v < 2.0f ? v : 2.0f) : 0.0f;
        return std::sqrt(std::sqrt(v)) * 50.79365f;
    }
    // The same map on four values at once, bit for bit: NaN and values not
    // above zero give 0, as in the scalar form.
    static __m128 map4(__m128 v) {
        const __m128 positive = _mm_cmpgt_ps(v, _mm_setzero_ps());
        v = _mm_and_ps(positive, _mm_min_ps(v, _mm_set1_ps(2.0f)));
        return _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(50.79365f));
    }
};

template <int N, typename Pixel, typename Mapper, typename InverseMapper, typename Function>
class lut_rgb {
public:
    using FunctionType = Function;
    static constexpr std::size_t kEntries = static_cast<std::size_t>(N) * N * N;
    // Up to this many pixels the function is cheaper run directly than
    // filling the grid.
    static constexpr std::size_t kDirectLimit = 524288;

    // Entry (i, j, k) at i*N*N + j*N + k: i grid coordinate of blue, j of
    // green, k of red. Allocated by the first fill: a table that is never
    // filled (a small picture, an effect only listed) costs no memory.
    std::vector<Pixel> table;
    // The table does not hold the current function yet.
    bool dirty = true;

    static std::size_t index(int i, int j, int k) {
        return (static_cast<std::size_t>(i) * N + static_cast<std::size_t>(j)) * N + static_cast<std::size_t>(k);
    }

    // Runs f over the pixels, through the table for large runs. force marks
    // the table stale (the function changed). f is called on sub-ranges
    // (pointer, length) from several threads at once.
    static void apply(lut_rgb& lut, Pixel* pixels, std::size_t count, Function f, bool force) {
        lut.dirty = lut.dirty || force;
        if (lut.dirty) {
            if (count <= kDirectLimit) {
                runParallel(pixels, count, f);
                return;
            }
            lut.fill(f);
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
            lut.lookupRun(pixels + r.begin(), r.size());
        });
    }

    // lookup over a run of pixels in place. The float colour table takes a
    // four-wide path with the same operations in the same order, so its
    // values are identical to lookup's.
    void lookupRun(Pixel* pixels, std::size_t count) const {
        if constexpr (kFourWide) {
            for (std::size_t done = 0; done < count; done += kBlock)
                lookupBlock(pixels + done, std::min(kBlock, count - done));
        } else {
            for (std::size_t p = 0; p != count; ++p) pixels[p] = lookup(pixels[p]);
        }
    }

    // The interpolated table value for a colour: bilinear in red and green on
    // the two blue slices around it, blended by the blue fraction. The red and
    // green cell is found once and read in both slices.
    Pixel lookup(const Pixel& c) const {
        const Mapper toGrid;
        const float cr = toGrid(c.r), cg = toGrid(c.g), cb = toGrid(c.b);
        const int iz = static_cast<int>(cb);
        const Cell cell(cr, cg);
        const Pixel s0 = slice(std::min(iz, N - 1), cell);
        const Pixel s1 = slice(std::min(iz + 1, N - 1), cell);
        const float fz = cb - std::floor(cb);
        return {s0.r + fz * (s1.r - s0.r), s0.g + fz * (s1.g - s0.g), s0.b + fz * (s1.b - s0.b)};
    }

private:
    static constexpr bool kFourWide = std::is_same_v<Pixel, PixelRGB<float>> &&
                                      std::is_same_v<Mapper, lut_mapper_sqrt> &&
                                      sizeof(PixelRGB<float>) == 3 * sizeof(float);
    // Pixels per block: their grid cells fit in a few kilobytes of stack.
    static constexpr std::size_t kBlock = 256;

    // Reads an entry's three channels into lanes 0..2 (lane 3 zero) without
    // reading past it: the last entry ends the table.
    static __m128 loadEntry(const Pixel& e) {
        const float* f = &e.r;
        const __m128 rg = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)));
        return _mm_movelh_ps(rg, _mm_load_ss(f + 2));
    }
    static __m128 lerp(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a))); }

    // The block's grid coordinates are mapped four channels at a time (the
    // pixels' channels are contiguous, so no shuffling is needed), then each
    // pixel reads its eight corners as whole entries and blends them channel
    // by channel in one register.
    void lookupBlock(Pixel* pixels, std::size_t count) const {
        float* channels = &pixels->r;
        const std::size_t values = 3 * count;
        alignas(16) int whole[3 * kBlock];
        alignas(16) float fraction[3 * kBlock];
        const __m128 top = _mm_set1_ps(static_cast<float>(N - 1));
        std::size_t v = 0;
        for (; v + 4 <= values; v += 4) {
            __m128 x = Mapper::map4(_mm_loadu_ps(channels + v));
            x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), top);
            const __m128i i = _mm_cvttps_epi32(x);
            _mm_store_si128(reinterpret_cast<__m128i*>(whole + v), i);
            _mm_store_ps(fraction + v, _mm_sub_ps(x, _mm_cvtepi32_ps(i)));
        }
        const Mapper toGrid;
        for (; v < values; ++v) {
            const float x = std::clamp(toGrid(channels[v]), 0.0f, static_cast<float>(N - 1));
            whole[v] = static_cast<int>(x);
            fraction[v] = x - static_cast<float>(whole[v]);
        }
        for (std::size_t p = 0; p < count; ++p) {
            const int* c = whole + 3 * p;
            const float* f = fraction + 3 * p;
            const std::size_t x0 = static_cast<std::size_t>(c[0]), y0 = static_cast<std::size_t>(c[1]);
            const std::size_t dx = c[0] < N - 1 ? 1 : 0, dy = c[1] < N - 1 ? N : 0;
            const int z = std::min(c[2], N - 1);
            const std::size_t dz = z < N - 1 ? static_cast<std::size_t>(N) * N : 0;
            const Pixel* e = table.data() + index(z, static_cast<int>(y0), static_cast<int>(x0));
            const __m128 fx = _mm_set1_ps(f[0]), fy = _mm_set1_ps(f[1]), fz = _mm_set1_ps(f[2]);
            const auto slice = [&](const Pixel* s) {
                const __m128 upper = lerp(loadEntry(s[0]), loadEntry(s[dx]), fx);
                const __m128 lower = lerp(loadEntry(s[dy]), loadEntry(s[dy + dx]), fx);
                return lerp(upper, lower, fy);
            };
            const __m128 result = lerp(slice(e), slice(e + dz), fz);
            float* out = channels + 3 * p;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(result));
            _mm_store_ss(out + 2, _mm_movehl_ps(result, result));
        }
    }

    static void runParallel(Pixel* pixels, std::size_t count, const Function& f) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count),
                          [&](const tbb::blocked_range<std::size_t>& r) { f(pixels + r.begin(), r.size()); });
    }

    void fill(const Function& f) {
        table.resize(kEntries);
        const InverseMapper fromGrid;
        tbb::parallel_for(0, N, [&](int i) {
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k) table[index(i, j, k)] = Pixel(fromGrid(k), fromGrid(j), fromGrid(i));
        });
        runParallel(table.data(), kEntries, f);
        dirty = false;
    }

    // The red and green corners of a colour's cell and its fractions.
    struct Cell {
        int x0, x1, y0, y1;
        float fx, fy;
        Cell(float x, float y) {
            x = std::clamp(x, 0.0f, static_cast<float>(N - 1));
            y = std::clamp(y, 0.0f, static_cast<float>(N - 1));
            x0 = static_cast<int>(x);
            y0 = static_cast<int>(y);
            x1 = std::min(x0 + 1, N - 1);
            y1 = std::min(y0 + 1, N - 1);
            fx = x - static_cast<float>(x0);
            fy = y - static_cast<float>(y0);
        }
    };

    Pixel slice(int z, const Cell& cell) const {
        const Pixel& a = table[index(z, cell.y0, cell.x0)];
        const Pixel& b = table[index(z, cell.y0, cell.x1)];
        const Pixel& c = table[index(z, cell.y1, cell.x0)];
        const Pixel& d = table[index(z, cell.y1, cell.x1)];
        const float fx = cell.fx, fy = cell.fy;
        const auto mix = [&](float pa, float pb, float pc, float pd) {
            const float top = pa + fx * (pb - pa);
            const float bottom = pc + fx * (pd - pc);
            return top + fy * (bottom - top);
        };
        return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
    }
};

// The one table the develop code uses: 64^3 float colours, 3 MiB.
using DevelopLut = lut_rgb<64, PixelRGB<float>, lut_mapper_sqrt, lut_mapper_sqrtInv,
                           std::function<void(PixelRGB<float>*, std::size_t)>>;

}  // namespace vusk
