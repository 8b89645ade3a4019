// Demosaic of a float Bayer mosaic into three full planes (red, green, blue,
// each width x height, red first): bilinear start, gradient-directed green,
// red and blue from the bilinear mean of colour differences.
#pragma once

#include <functional>

namespace vusk {

// Fills mosaic rows [y0, y1) into rows (width floats a row).
using BayerMosaicRows = std::function<void(int y0, int y1, float* rows)>;
// Takes result rows [y0, y1): red, green and blue from R, G and B, width
// floats a row; the rows are only valid during the call.
using BayerPlaneRows = std::function<void(int y0, int y1, const float* R, const float* G, const float* B)>;

// The demosaic below a band of bandRows rows at a time, on all cores, with no
// full-size buffer of its own: each band asks for the mosaic rows it reads
// (its own and three on either side, so neighbouring bands ask for some rows
// twice) and hands its rows over once. The result is that of
// demosaicBayerToPlanes for every band size. Frames under 2 x 2 call nothing.
void demosaicBayerRows(int width, int height, int redColumn, int redRow, const BayerMosaicRows& mosaicRows,
                       const BayerPlaneRows& planeRows, int bandRows = 32);

// out: 3 x width x height floats. redColumn/redRow: the red photosite in the
// top-left 2 x 2 tile. Always returns 1. Frames under 2 x 2 are left alone.
int demosaicBayerToPlanes(float* out, const float* mosaic, int width, int height, int redColumn, int redRow);

// The bilinear start on its own (all three planes).
void interpolateBayerBilinearPlanes(float* out, const float* mosaic, int width, int height, int redColumn, int redRow);
// Red and blue as green plus the bilinear mean of difference (mosaic - green);
// the green plane of out must hold the final green.
void interpolateColorDifferencePlanes(float* out, const float* difference, int width, int height, int redColumn,
                                      int redRow);

}  // namespace vusk
