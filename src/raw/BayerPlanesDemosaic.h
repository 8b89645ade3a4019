// Demosaic of a float Bayer mosaic into three full planes (red, green, blue,
// each width x height, red first): bilinear start, gradient-directed green,
// red and blue from the bilinear mean of colour differences.
#pragma once

namespace vusk {

// out: 3 x width x height floats. redColumn/redRow: the red photosite in the
// top-left 2 x 2 tile. Always returns 1. Frames under 2 x 2 are left alone.
int demosaicBayerToPlanes(float* out, const float* mosaic, int width, int height, int redColumn, int redRow);

// The bilinear start on its own (all three planes).
void interpolateBayerBilinearPlanes(float* out, const float* mosaic, int width, int height, int redColumn,
                                    int redRow);
// Red and blue as green plus the bilinear mean of difference (mosaic - green);
// the green plane of out must hold the final green.
void interpolateColorDifferencePlanes(float* out, const float* difference, int width, int height, int redColumn,
                                      int redRow);

}  // namespace vusk
