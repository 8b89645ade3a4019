#include "filters/BilateralGrid.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/Guard.h"
#include "core/Types.h"

namespace vusk {

namespace {

// The intensity axis never gets more cells than this: a plane with a huge
// range span is sampled more coarsely instead.
constexpr std::uint64_t kMaxRangeCells = 4096;
// A spatial axis holds at most this many cells a pixel of its side (sigmaS
// down to a quarter), so its extent is bounded by the plane's; a short side
// may still get the floor's cells, as fine grids of small bands ask.
constexpr std::uint64_t kMostCellsPerPixel = 4;
constexpr std::uint64_t kMostCellsFloor = 1024;
// Above this many cells a grid is refused rather than attempted.
constexpr std::uint64_t kMaxGridCells = std::uint64_t(1) << 31;

struct Cell {
    float sum = 0.0f;
    float count = 0.0f;
};

struct Cell_grid {
    std::int32_t X = 0, Y = 0, Z = 0;
    std::vector<Cell> cells;

    Cell_grid(std::int32_t x, std::int32_t y, std::int32_t z)
        : X(x), Y(y), Z(z), cells(std::size_t(x) * std::size_t(y) * std::size_t(z)) {}
    std::size_t index(std::size_t x, std::size_t y, std::size_t z) const {
        return (x * std::size_t(Y) + y) * std::size_t(Z) + z;
    }
};

// float -> index, rounding as the caller did, clamped into [lo, hi]; the
// comparison first keeps NaN and out-of-range values from the conversion.
inline std::size_t clampIndex(float v, std::size_t lo, std::size_t hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<std::size_t>(v);
}

class Image_filter_truncated {
public:
    Image_filter_truncated(const float* input, const float* range, std::size_t width, std::size_t height, float sigmaS,
                           float sigmaR, float* output)
        : input_(input),
          range_(range),
          width_(width),
          height_(height),
          invS_(1.0f / sigmaS),
          invR_(1.0f / sigmaR),
          output_(output) {
        scanRange();
        const float sx = static_cast<float>(width_ - 1) * invS_;
        const float sy = static_cast<float>(height_ - 1) * invS_;
        if (!(sx >= 0.0f && sy >= 0.0f && sx < 2e9f && sy < 2e9f) || !(invR_ > 0.0f))
            throw std::length_error("bilateral grid: spatial or range sampling out of range");
        extentX_ = static_cast<std::uint64_t>(sx) + 5;
        extentY_ = static_cast<std::uint64_t>(sy) + 5;
        // Beyond a few cells a pixel a spatial axis only adds empty cells.
        auto mostCells = [](std::size_t side) {
            return std::max<std::uint64_t>(kMostCellsPerPixel * side, kMostCellsFloor) + 5;
        };
        if (extentX_ > mostCells(width_) || extentY_ > mostCells(height_))
            throw std::length_error("bilateral grid: more spatial cells than the plane can fill");
        float sz = invR_ * span_;
        if (!(sz < static_cast<float>(kMaxRangeCells))) {
            // Finite but huge span (or sigmaR far too small): spread the span
            // over the largest range axis instead of indexing past it.
            invR_ = static_cast<float>(kMaxRangeCells) / span_;
            sz = invR_ * span_;
            if (!(sz < static_cast<float>(kMaxRangeCells))) sz = static_cast<float>(kMaxRangeCells - 1);
        }
        extentZ_ = static_cast<std::uint64_t>(sz) + 5;
        if (extentX_ * extentY_ > kMaxGridCells / extentZ_)
            throw std::length_error("bilateral grid: too many cells for the sampling");
    }

    void run();

private:
    void scanRange();
    // Range coordinate of sample i before rounding; a non-finite sample sits
    // at the range minimum.
    float rangeOffset(std::size_t i) const {
        const float v = range_[i];
        return std::isfinite(v) ? (v - rangeMin_) * invR_ : 0.0f;
    }
    void build_grid(Cell_grid& grid) const;
    static void blur_grid(Cell_grid& dst, const Cell_grid& src, std::size_t offset);
    void process_result(const Cell_grid& grid) const;
    static Cell trilinearCell(const Cell_grid& grid, float X, float Y, float Z);

    const float* input_;
    const float* range_;
    std::size_t width_;
    std::size_t height_;
    float invS_;
    float invR_;
    float* output_;
    float rangeMin_ = 0.0f;
    float rangeMax_ = 0.0f;
    float span_ = 0.0f;
    std::uint64_t extentX_ = 0;
    std::uint64_t extentY_ = 0;
    std::uint64_t extentZ_ = 0;
};

void Image_filter_truncated::scanRange() {
    struct MinMax {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
    };
    const std::size_t n = width_ * height_;
    std::vector<MinMax> perRow(height_);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_), [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t r = rows.begin(); r != rows.end(); ++r) {
            MinMax m;
            const float* p = range_ + r * width_;
            for (std::size_t c = 0; c < width_; ++c) {
                const float v = p[c];
                if (!std::isfinite(v)) continue;
                m.lo = std::min(m.lo, v);
                m.hi = std::max(m.hi, v);
            }
            perRow[r] = m;
        }
    });
    MinMax all;
    for (const MinMax& m : perRow) {
        all.lo = std::min(all.lo, m.lo);
        all.hi = std::max(all.hi, m.hi);
    }
    if (n == 0 || all.lo > all.hi) all.lo = all.hi = 0.0f;  // no finite sample
    rangeMin_ = all.lo;
    rangeMax_ = all.hi;
    span_ = rangeMax_ - rangeMin_;  // may overflow to inf for extreme values
    if (!std::isfinite(span_)) span_ = std::numeric_limits<float>::max();
}

void Image_filter_truncated::build_grid(Cell_grid& grid) const {
    // Every column splats into one x slab, and a slab's columns are
    // neighbours. Tasks take whole slabs, so no two write the same cell and
    // each cell adds its samples row by row, column by column, whatever the
    // split: the sums are the same on every run and thread count.
    const std::size_t hiX = extentX_ - 2, hiY = extentY_ - 2, hiZ = extentZ_ - 2;
    auto slabOf = [&](std::size_t c) { return clampIndex(static_cast<float>(c) * invS_ + 0.5f, 0, hiX - 2) + 2; };
    std::vector<std::size_t> slabStarts;
    for (std::size_t c = 0; c < width_; ++c)
        if (c == 0 || slabOf(c) != slabOf(c - 1)) slabStarts.push_back(c);
    slabStarts.push_back(width_);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slabStarts.size() - 1, 1),
                      [&](const tbb::blocked_range<std::size_t>& slabs) {
                          for (std::size_t s = slabs.begin(); s != slabs.end(); ++s) {
                              const std::size_t c0 = slabStarts[s], c1 = slabStarts[s + 1];
                              const std::size_t gx = slabOf(c0);
                              for (std::size_t r = 0; r < height_; ++r) {
                                  const std::size_t gy =
                                      clampIndex(static_cast<float>(r) * invS_ + 0.5f, 0, hiY - 2) + 2;
                                  for (std::size_t c = c0; c != c1; ++c) {
                                      const std::size_t i = r * width_ + c;
                                      const float v = input_[i];
                                      if (!std::isfinite(v)) continue;  // would poison every cell the blur reaches
                                      const std::size_t gz = clampIndex(rangeOffset(i) + 0.5f, 0, hiZ - 2) + 2;
                                      Cell& cell = grid.cells[grid.index(gx, gy, gz)];
                                      cell.sum += v;
                                      cell.count += 1.0f;
                                  }
                              }
                          }
                      });
}

void Image_filter_truncated::blur_grid(Cell_grid& dst, const Cell_grid& src, std::size_t offset) {
    const std::size_t X = std::size_t(src.X), Y = std::size_t(src.Y), Z = std::size_t(src.Z);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(1, X - 1, 1), [&](const tbb::blocked_range<std::size_t>& xs) {
        for (std::size_t x = xs.begin(); x != xs.end(); ++x)
            for (std::size_t y = 1; y + 1 < Y; ++y) {
                const std::size_t base = src.index(x, y, 0);
                for (std::size_t z = 1; z + 1 < Z; ++z) {
                    const std::size_t i = base + z;
                    const Cell& a = src.cells[i - offset];
                    const Cell& b = src.cells[i];
                    const Cell& c = src.cells[i + offset];
                    dst.cells[i].sum = (a.sum + 2.0f * b.sum + c.sum) * 0.25f;
                    dst.cells[i].count = (a.count + 2.0f * b.count + c.count) * 0.25f;
                }
            }
    });
}

Cell Image_filter_truncated::trilinearCell(const Cell_grid& grid, float X, float Y, float Z) {
    const std::size_t ex = std::size_t(grid.X) - 1, ey = std::size_t(grid.Y) - 1, ez = std::size_t(grid.Z) - 1;
    const std::size_t ix = clampIndex(X, 0, ex), iy = clampIndex(Y, 0, ey), iz = clampIndex(Z, 0, ez);
    const std::size_t ix1 = std::min(ix + 1, ex), iy1 = std::min(iy + 1, ey), iz1 = std::min(iz + 1, ez);
    const float fx = X - static_cast<float>(ix), fy = Y - static_cast<float>(iy), fz = Z - static_cast<float>(iz);
    Cell out;
    const std::size_t xs[2] = {ix, ix1}, ys[2] = {iy, iy1}, zs[2] = {iz, iz1};
    const float wx[2] = {1.0f - fx, fx}, wy[2] = {1.0f - fy, fy}, wz[2] = {1.0f - fz, fz};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c) {
                const float w = wx[a] * wy[b] * wz[c];
                const Cell& cell = grid.cells[grid.index(xs[a], ys[b], zs[c])];
                out.sum += w * cell.sum;
                out.count += w * cell.count;
            }
    return out;
}

void Image_filter_truncated::process_result(const Cell_grid& grid) const {
    // Each pixel reads only the finished grid and its own range value, so
    // rows are independent and the output may alias the input.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_, 1), [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t r = rows.begin(); r != rows.end(); ++r) {
            const float y = static_cast<float>(r) * invS_ + 2.0f;
            for (std::size_t c = 0; c < width_; ++c) {
                const std::size_t i = r * width_ + c;
                const Cell s = trilinearCell(grid, static_cast<float>(c) * invS_ + 2.0f, y, rangeOffset(i) + 2.0f);
                output_[i] = clampUnit(s.sum / s.count);
            }
        }
    });
}

void Image_filter_truncated::run() {
    const auto X = static_cast<std::int32_t>(extentX_), Y = static_cast<std::int32_t>(extentY_),
               Z = static_cast<std::int32_t>(extentZ_);
    auto a = std::make_unique<Cell_grid>(X, Y, Z);
    build_grid(*a);
    auto b = std::make_unique<Cell_grid>(X, Y, Z);
    const std::size_t offsets[3] = {std::size_t(Y) * std::size_t(Z), std::size_t(Z), 1};
    for (std::size_t offset : offsets)
        for (int pass = 0; pass < 2; ++pass) {
            std::swap(a, b);
            blur_grid(*a, *b, offset);
        }
    process_result(*a);
}

}  // namespace

void bilateralGridFilter(const float* src, float* dst, std::size_t width, std::size_t height, float sigmaS,
                         float sigmaR) {
    if (width == 0 || height == 0) return;
    try {
        Image_filter_truncated filter(src, src, width, height, sigmaS, sigmaR, dst);
        filter.run();
    } catch (const std::length_error& e) {
        VUSK_GUARD(e.what());
        throw;
    }
}

}  // namespace vusk
