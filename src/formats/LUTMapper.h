// Colour lookup tables: a 3-D grid of output colours over the RGB cube and
// the interpolation that maps a colour through it.
//
// A mapper's fields are filled directly by whoever builds the table (a LUT
// file reader, an effect baking its colour step). It has no lock of its own:
// callers guard the table while they change it; map() only reads.
#pragma once

#include <array>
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

    // colour is expected in 0..1 on every channel; the domain is not applied.
    virtual PixelRGB<float> map(const PixelRGB<float>& colour) const = 0;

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

}  // namespace vusk
