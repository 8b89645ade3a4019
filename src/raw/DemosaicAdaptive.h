// The tiled adaptive Bayer demosaic: edge-directed interpolation of green by
// colour ratios and Hamilton-Adams estimates, a test for Nyquist-frequency
// texture with its own treatment, a diagonal correction, and red and blue
// from diagonally extrapolated colour differences. Three full planes out.
#pragma once

namespace vusk {

// Fills red, green and blue for the winw x winh window at (winx, winy) of the
// mosaic raw. All four planes cover the window, rows of winw samples
// (sample (x, y) of the window at (y - winy) * winw + (x - winx)), 65535 =
// full scale; outputs are not clipped. A site at tile coordinates (x, y),
// tiles starting at winx - 16 + 128 i and winy - 16 + 128 j, is green when
// ((x ^ ex) & 1) + ((y ^ ey) & 1) == 1 and red when both terms are 0.
// Beyond the window the mosaic is mirrored about its edge rows and columns.
void demosaicBayerTiledAdaptive(const float* raw, float* red, float* green, float* blue, int winx, int winy, int winw,
                                int winh, int ex, int ey);

}  // namespace vusk
