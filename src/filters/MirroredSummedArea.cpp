/*
 * Builds the table in two parallel passes: rows are mirrored and prefix-summed independently, then
 * each column is accumulated downwards. The constructor only sizes and obtains the storage, so
 * build must run before any box is read. The extra zero row and column let boxes touching the
 * padded edge use the same four lookups as the rest.
 */
#include "filters/MirroredSummedArea.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vusk {

// The initialisers rely on the declaration order of the members: block_ needs stride_ and rows_,
// and table_ needs block_.
MirroredSummedArea::MirroredSummedArea(int width, int height, int border)
    : width_(width),
      height_(height),
      border_(border),
      stride_(static_cast<std::size_t>(width) + 2 * static_cast<std::size_t>(border) + 1),
      rows_(static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(border) + 1),
      block_(static_cast<std::uint64_t>(stride_) * rows_ * sizeof(PixelRGB<double>)),
      table_(block_.as<PixelRGB<double>>()) {}

void MirroredSummedArea::build(const PixelRGB<float>* image) {
    const int W = width_, B = border_;
    const int paddedWidth = static_cast<int>(stride_) - 1;
    // Row prefix sums first, each padded row straight from its image row;
    // then the columns accumulate in place.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows_), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t row = r.begin(); row < r.end(); ++row) {
            PixelRGB<double>* out = table_ + row * stride_;
            out[0] = PixelRGB<double>{0.0, 0.0, 0.0};
            // The column pass reads row 0 but does not write it, so it is zeroed here.
            if (row == 0) {
                for (int c = 1; c <= paddedWidth; ++c) out[c] = PixelRGB<double>{0.0, 0.0, 0.0};
                continue;
            }
            // Table row r holds padded row r - 1: with B = 2, row 1 reads image row 2 and row 3
            // reads image row 0.
            mirroredRowPrefix(
                image + static_cast<std::size_t>(mirroredIndex(static_cast<int>(row) - 1 - B, height_)) * W, W, B, out);
        }
    });
    accumulateSummedAreaColumns(table_, table_, stride_, rows_);
}

void mirroredRowPrefix(const PixelRGB<float>* row, int width, int border, PixelRGB<double>* out) {
    const int paddedWidth = width + 2 * border;
    out[0] = PixelRGB<double>{0.0, 0.0, 0.0};
    PixelRGB<double> s{0.0, 0.0, 0.0};
    for (int c = 0; c < paddedWidth; ++c) {
        // Width 4 and border 2 read columns 2 1 0 1 2 3 2 1.
        const PixelRGB<float>& p = row[mirroredIndex(c - border, width)];
        s = {s.r + p.r, s.g + p.g, s.b + p.b};
        out[c + 1] = s;
    }
}

void accumulateSummedAreaColumns(const PixelRGB<double>* rowSums, PixelRGB<double>* table, std::size_t stride,
                                 std::size_t rows) {
    if (stride < 2) return;
    // Each row needs the finished one above, so the split is by columns, which are independent.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(1, stride, 64), [&](const tbb::blocked_range<std::size_t>& c) {
        for (std::size_t row = 1; row < rows; ++row) {
            const PixelRGB<double>* sums = rowSums + row * stride;
            const PixelRGB<double>* above = table + (row - 1) * stride;
            PixelRGB<double>* out = table + row * stride;
            for (std::size_t j = c.begin(); j < c.end(); ++j)
                out[j] = {sums[j].r + above[j].r, sums[j].g + above[j].g, sums[j].b + above[j].b};
        }
    });
}

}  // namespace vusk
