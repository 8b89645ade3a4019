// The summed-area table of an RGB image mirrored by a border on every side
// (the edge pixel is not repeated: column -1 reads column 1), from which the
// variable blurs read box means at a cost that does not depend on the box.
//
// The sums are kept in double. Near the far corner of a camera-sized picture
// they reach tens of millions; in single precision a box read from them as
// the difference of four such sums loses whole 8-bit levels (a flat grey
// 24 MP image came out speckled), while in double a box mean stays exact to
// far below 16-bit precision at any size the library accepts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/Types.h"

namespace vusk {

// Turns row prefix sums into a summed-area table of `rows` rows of `stride`
// entries: entry (p, q) becomes rowSums (p, q) plus table (p - 1, q), for
// rows 1 .. rows - 1 and columns 1 .. stride - 1; row 0 and column 0 are not
// written. rowSums may be the table itself. All cores, in bands of columns
// that each thread walks row by row with unit stride.
void accumulateSummedAreaColumns(const PixelRGB<double>* rowSums, PixelRGB<double>* table, std::size_t stride,
                                 std::size_t rows);

// The image index that mirrored index i (in -(n - 1) .. 2 (n - 1)) reads:
// the edge pixel is not repeated.
inline int mirroredIndex(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }

// One row of the table before its column sums: out[0] is zero and out[c + 1]
// the running sum of the first c + 1 entries of the image row mirrored by
// `border` on both ends (width + 2 border entries), added in order.
void mirroredRowPrefix(const PixelRGB<float>* row, int width, int border, PixelRGB<double>* out);

// The mean of the box whose sums sit in table rows top and bottom (the rows
// above and at its last row) at columns left and right (before its first and
// at its last), times 1 / area, rounded to single precision once at the end.
inline PixelRGB<float> summedAreaBoxMean(const PixelRGB<double>* top, const PixelRGB<double>* bottom, std::size_t left,
                                         std::size_t right, double area) {
    const PixelRGB<double>& br = bottom[right];
    const PixelRGB<double>& tl = top[left];
    const PixelRGB<double>& tr = top[right];
    const PixelRGB<double>& bl = bottom[left];
    const PixelRGB<double> s{(br.r + tl.r) - (tr.r + bl.r), (br.g + tl.g) - (tr.g + bl.g),
                             (br.b + tl.b) - (tr.b + bl.b)};
    const double q = 1.0 / area;
    return {static_cast<float>(s.r * q), static_cast<float>(s.g * q), static_cast<float>(s.b * q)};
}

class MirroredSummedArea {
public:
    // A table for width x height images mirrored by `border` pixels, which
    // must lie in 0 .. min(width, height) - 1 so that the mirror stays inside
    // the image. The memory comes from the pool and is reused by every build.
    MirroredSummedArea(int width, int height, int border);
    MirroredSummedArea(const MirroredSummedArea&) = delete;
    MirroredSummedArea& operator=(const MirroredSummedArea&) = delete;

    // Fills the table from width x height pixels, row by row; all cores.
    void build(const PixelRGB<float>* image);

    // The sum of the (2k + 1) x (2k + 1) box centred on image pixel (x, y),
    // k at most the border.
    PixelRGB<double> boxSum(int x, int y, int k) const {
        const std::size_t top = static_cast<std::size_t>(y + border_ - k) * stride_;
        const std::size_t bottom = static_cast<std::size_t>(y + border_ + k + 1) * stride_;
        const std::size_t left = static_cast<std::size_t>(x + border_ - k);
        const std::size_t right = static_cast<std::size_t>(x + border_ + k + 1);
        const PixelRGB<double>& br = table_[bottom + right];
        const PixelRGB<double>& tl = table_[top + left];
        const PixelRGB<double>& tr = table_[top + right];
        const PixelRGB<double>& bl = table_[bottom + left];
        return {(br.r + tl.r) - (tr.r + bl.r), (br.g + tl.g) - (tr.g + bl.g), (br.b + tl.b) - (tr.b + bl.b)};
    }

    // boxSum times 1 / area, rounded to single precision once at the end.
    PixelRGB<float> boxMean(int x, int y, int k, double area) const {
        return summedAreaBoxMean(table_ + static_cast<std::size_t>(y + border_ - k) * stride_,
                                 table_ + static_cast<std::size_t>(y + border_ + k + 1) * stride_,
                                 static_cast<std::size_t>(x + border_ - k),
                                 static_cast<std::size_t>(x + border_ + k + 1), area);
    }

private:
    int width_, height_, border_;
    std::size_t stride_;  // width + 2 border + 1 entries: a zero column first
    std::size_t rows_;    // height + 2 border + 1 rows: a zero row first
    PoolBlock block_;
    PixelRGB<double>* table_;
};

}  // namespace vusk
