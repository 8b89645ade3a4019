// Colour lookup tables: a 3-D grid of output colours over the RGB cube and
// the interpolation that maps a colour through it.
//
// A mapper's fields are filled directly by whoever builds the table (a LUT
// file reader, an effect baking its colour step). It has no lock of its own:
// callers guard the table while they change it; map() only reads.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/Types.h"

namespace vusk {

class BaseLUTMapper {
public:
    using Table = std::vector<std::vector<std::vector<PixelRGB<float>>>>;

    BaseLUTMapper() = default;
    BaseLUTMapper(const BaseLUTMapper&) = default;
    BaseLUTMapper& operator=(const BaseLUTMapper&) = default;
    virtual ~BaseLUTMapper() = default;

    // The colour rule a table is baked from; fill calls it from several
    // threads at once, so it must not change shared state.
    using Rule = std::function<PixelRGB<float>(const PixelRGB<float>&)>;

    // colour is expected in 0..1 on every channel; the domain is not applied.
    virtual PixelRGB<float> map(const PixelRGB<float>& colour) const = 0;

    // Stores domainMin + (domainMax - domainMin) * f(i, j, k over n - 1) into
    // every entry [i][j][k] of an n x n x n grid, slices in parallel. A table
    // of another shape is resized to n first, so a mismatch cannot write past
    // it; n below 1 leaves the mapper empty. The grid is the [r][g][b] table
    // every mapper here holds, so the mappers share this one body.
    virtual void fill(Rule f, int n);

    // Grid points per axis.
    int size = 0;
    std::array<float, 3> domainMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domainMax{1.0f, 1.0f, 1.0f};
    // size x size x size entries indexed [r][g][b].
    Table table;

    // A size x size x size table of black entries.
    void resizeTable(int n);
};

// Interpolates inside the tetrahedron of the cell that holds the colour: four
// table reads per colour, and neutral greys stay on the grey diagonal.
class TetrahedralLUTMapper : public BaseLUTMapper {
public:
    PixelRGB<float> map(const PixelRGB<float>& colour) const override;
};

namespace lut_detail {

struct Cell {
    int lo, hi;
    float f;
};

// The cell index is held inside the grid, so a colour a little outside 0..1
// (or NaN) reads the border cell instead of memory past the table.
inline Cell cellOf(float c, int n) {
    const float t = c * static_cast<float>(n - 1);
    if (!(t > 0.0f)) return {0, n > 1 ? 1 : 0, 0.0f};
    if (!(t < static_cast<float>(n - 1))) return {n - 1, n - 1, 0.0f};
    const int i = static_cast<int>(t);
    return {i, i + 1, t - static_cast<float>(i)};
}

inline PixelRGB<float> mix4(float w0, const PixelRGB<float>& c0, float w1, const PixelRGB<float>& c1, float w2,
                            const PixelRGB<float>& c2, float w3, const PixelRGB<float>& c3) {
    return {w0 * c0.r + w1 * c1.r + w2 * c2.r + w3 * c3.r, w0 * c0.g + w1 * c1.g + w2 * c2.g + w3 * c3.g,
            w0 * c0.b + w1 * c1.b + w2 * c2.b + w3 * c3.b};
}

// The tetrahedral interpolation of colour in an n-point grid whose entry
// [i][j][k] at(i, j, k) gives; n >= 1. Every table layout maps through this
// one body, so their answers agree to the bit.
template <class At>
inline PixelRGB<float> tetrahedral(const PixelRGB<float>& colour, int n, const At& at) {
    const Cell r = cellOf(colour.r, n), g = cellOf(colour.g, n), b = cellOf(colour.b, n);
    const PixelRGB<float>& c000 = at(r.lo, g.lo, b.lo);
    const PixelRGB<float>& c111 = at(r.hi, g.hi, b.hi);
    const float dr = r.f, dg = g.f, db = b.f;
    // The six tetrahedra in a fixed order of tests: on ties (equal fractions)
    // the first that holds is taken, so every tie resolves the same way.
    if (dg < db && db > dr && dr > dg)
        return mix4(1.0f - db, c000, db - dr, at(r.lo, g.lo, b.hi), dr - dg, at(r.hi, g.lo, b.hi), dg, c111);
    if (dg >= db && db >= dr)
        return mix4(1.0f - dg, c000, dg - db, at(r.lo, g.hi, b.lo), db - dr, at(r.lo, g.hi, b.hi), dr, c111);
    if (db > dg && dg >= dr)
        return mix4(1.0f - db, c000, db - dg, at(r.lo, g.lo, b.hi), dg - dr, at(r.lo, g.hi, b.hi), dr, c111);
    if (dr >= dg && dg > db)
        return mix4(1.0f - dr, c000, dr - dg, at(r.hi, g.lo, b.lo), dg - db, at(r.hi, g.hi, b.lo), db, c111);
    if (dg > dr && dr >= db)
        return mix4(1.0f - dg, c000, dg - dr, at(r.lo, g.hi, b.lo), dr - db, at(r.hi, g.hi, b.lo), db, c111);
    return mix4(1.0f - dr, c000, dr - db, at(r.hi, g.lo, b.lo), db - dg, at(r.hi, g.lo, b.hi), dg, c111);
}

}  // namespace lut_detail

// A 3-D table's entries copied into one contiguous block ([r][g][b], b the
// fastest), for the loops that map whole images: one address computation per
// corner instead of three dependent loads, and an inline, non-virtual map
// that gives exactly what TetrahedralLUTMapper::map gives for the same table.
// A copy: it does not follow later changes of the mapper it was taken from.
class FlatColorTable {
public:
    FlatColorTable() = default;
    // Copies the mapper's size x size x size entries; a mapper whose table is
    // not of that shape (or empty) gives an empty flat table.
    explicit FlatColorTable(const BaseLUTMapper& from);

    bool empty() const { return n_ < 1; }
    int size() const { return n_; }
    // The size^3 entries, [r][g][b] with b the fastest, and one spare entry
    // after them (black), so the last entry can be read as four floats; null
    // when empty.
    const PixelRGB<float>* cells() const { return n_ < 1 ? nullptr : cells_.data(); }

    // As TetrahedralLUTMapper::map: colour in 0..1 expected; an empty table
    // gives colour back.
    PixelRGB<float> map(const PixelRGB<float>& colour) const {
        if (n_ < 1) return colour;
        const PixelRGB<float>* cells = cells_.data();
        const std::size_t n = static_cast<std::size_t>(n_);
        return lut_detail::tetrahedral(colour, n_, [cells, n](int i, int j, int k) -> const PixelRGB<float>& {
            return cells[(static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)) * n +
                         static_cast<std::size_t>(k)];
        });
    }

private:
    int n_ = 0;
    std::vector<PixelRGB<float>> cells_;
};

// A 1-D table: each channel, clamped to 0..1, goes through its own column of
// the size entries, linearly between neighbours (the last entry repeats), and
// the result is normalised by the domain to 0..1.
class LinearLUTMapper : public BaseLUTMapper {
public:
    PixelRGB<float> map(const PixelRGB<float>& colour) const override;
    // A 1-D table comes from a file only; there is no lattice to bake.
    void fill(Rule f, int n) override;

    // size entries, the column of channel c in component c.
    std::vector<PixelRGB<float>> entries;
};

}  // namespace vusk
