// A fast local Laplacian filter on the grey plane of an interleaved float RGB
// image: the grey plane is remapped through ten detail curves centred on ten
// evenly spaced grey levels, a Laplacian pyramid is built of each, every
// output coefficient is interpolated between the two pyramids whose levels
// enclose the pixel's grey value, and the collapsed grey plane rescales the
// pixels. The pyramids use a down- and up-sampling pair of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/ImageProcessingStatus.h"

namespace vusk {

// One single-channel plane of a pyramid, rows of width floats. Reads through
// at() clamp the coordinates into the plane.
struct PyramidPlane {
    int width = 0;
    int height = 0;
    std::unique_ptr<float[]> data;

    PyramidPlane() = default;
    PyramidPlane(int w, int h) : width(w), height(h), data(new float[static_cast<std::size_t>(w) * h]) {}

    float* row(int y) { return data.get() + static_cast<std::int64_t>(y) * width; }
    const float* row(int y) const { return data.get() + static_cast<std::int64_t>(y) * width; }
    float at(int x, int y) const {
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= height ? height - 1 : y);
        return row(y)[x];
    }
    PyramidPlane copy() const;
};

// floor((w + 1) / 2) x floor((h + 1) / 2): each pixel the 4 x 4 window around
// its two source columns and rows, the inner four weighing 1/8 and the outer
// twelve 1/24.
PyramidPlane pyramidDown(const PyramidPlane& source);
// (2w + 1) x (2h + 1): each 2 x 2 block the 3 x 3 smoothing (3/11 centre,
// 1/11 neighbours) of the source pixel it stands for. An empty source gives
// an empty plane.
PyramidPlane pyramidUp(const PyramidPlane& source);
// dst = a - b over the area the three planes share; dst may be a.
void subtractPlanes(PyramidPlane& dst, const PyramidPlane& a, const PyramidPlane& b);

// In place on width x height pixels of three floats each, stride floats per
// row. alpha is the detail gain, beta fades it from fine to coarse levels (or
// back), levels (clamped to 2..10) the pyramid depth, scale the additive share
// of the collapse. With blend, each channel v becomes (v' - v) x blend + v
// for its filtered value v', the mix with the unfiltered picture in the same
// pass. An image without pixels is left as it is. status (may be null) is
// asked per band of the full-size passes and between the levels: a stop
// throws ImageProcessingStatus::cancelException, data part-written. Beside
// the picture it holds the grey plane, the grey pyramid and the sample
// pyramids from their third level on (about three grey planes together), and
// a band of rows per thread.
void superStructureFilter(float* data, int width, int height, std::int64_t stride, float alpha, float beta, int levels,
                          float scale, const ImageProcessingStatus* status = nullptr,
                          std::optional<float> blend = std::nullopt);

}  // namespace vusk
