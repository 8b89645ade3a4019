// The clipped-site mask of raw sensor data: clip levels estimated from the
// image (the largest value of a 7 x 7 median of an at most 512 x 512 maximum
// preview per colour, times the clip fraction), the sites at or above their
// colour's level marked, and the clipped colours spread three sites around.
//
// Mask bits: 0, 1, 2 = red, green, blue clipped within three sites (Chebyshev
// distance, edges clamped); 3 = the site's own sample clipped.
#pragma once

#include <cstdint>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// Colour index (0 red, 1 green, 2 blue) of site (x, y) is colors[y % 6][x % 6]:
// a 6 x 6 tile holds both the Bayer and the X-Trans pattern.
struct CfaColorTile {
    std::uint8_t colors[6][6] = {};
    int at(int x, int y) const { return colors[y % 6][x % 6]; }
};

// Colour-filter samples, one 16-bit value per site; blockSide is the side in
// sites of a block that holds every colour of the pattern (2 Bayer, 3 X-Trans).
// The preview has at most width / blockSide x height / blockSide cells, so that
// every cell holds every colour: with a cell per site, three quarters of the red
// and blue preview cells of a narrow Bayer image stayed 0, their median was 0,
// and every red and blue site counted as clipped. mask is width x height
// bytes and is overwritten; clipLevels receives the level of each colour
// divided by 65535. Polls the status per row, plane and preview row.
void buildClippedMaskCfa(const std::uint16_t* pixels, int width, int height, const CfaColorTile& tile, int blockSide,
                         float clipFraction, const ImageProcessingStatus* status, std::uint8_t* mask,
                         float clipLevels[3]);

// Three-channel float pixels (1.0 = white). clipLevels receives the levels
// themselves, which are also written as the terminal line
// "maxR %f maxG %f maxB %f" (standard output while the console echo is on,
// the log file always).
void buildClippedMaskRgb(const PixelRGB<float>* pixels, int width, int height, float clipFraction,
                         const ImageProcessingStatus* status, std::uint8_t* mask, float clipLevels[3]);

}  // namespace vusk
