// A 3-D colour lookup table that caches an expensive per-pixel colour
// function: the function is run once on a grid of colours and every pixel is
// then interpolated from the grid.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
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
    // green, k of red.
    std::vector<Pixel> table = std::vector<Pixel>(kEntries);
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
            for (std::size_t p = r.begin(); p != r.end(); ++p) pixels[p] = lut.lookup(pixels[p]);
        });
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
    static void runParallel(Pixel* pixels, std::size_t count, const Function& f) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count),
                          [&](const tbb::blocked_range<std::size_t>& r) { f(pixels + r.begin(), r.size()); });
    }

    void fill(const Function& f) {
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
