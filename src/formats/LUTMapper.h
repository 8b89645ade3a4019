// Colour lookup tables: a 3-D grid of output colours over the RGB cube and
// the interpolation that maps a colour through it.
//
// A mapper's fields are filled directly by whoever builds the table (a LUT
// file reader, an effect baking its colour step). It has no lock of its own:
// callers guard the table while they change it; map() only reads.
#pragma once

#include <array>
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
