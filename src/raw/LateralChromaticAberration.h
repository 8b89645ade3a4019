// Correction of lateral chromatic aberration on the undemosaiced Bayer plane:
// red and blue samples move relative to green by sub-sample shifts that vary
// over the image. The shifts are measured block by block and smoothed by a
// polynomial over the block grid (automatic mode), or grow linearly from the
// image centre with one amount for red and one for blue (manual mode). Green
// samples never change.
#pragma once

#include <cstdint>
#include <functional>

namespace vusk {

// The colour of a site (row, column): 0 red, 1 green, 2 blue, 3 a fourth
// colour. Only its 2 x 2 period is asked.
using FilterColourFn = std::function<int(int row, int column)>;

// Corrects the W x H plane (0..65535 samples, rows contiguous) in place.
// automatic: measure the shifts; otherwise redAmount and blueAmount are the
// shifts in samples at the left and right image edges. outlierFactor: in
// automatic mode a block enters the fit only when its median-filtered squared
// shift is at most this factor times the variance of the usable block shifts.
// A fourth filter colour, a direction without usable blocks, fewer than 10
// qualifying blocks or an unsolvable fit print their line to standard output
// and leave the plane as it is.
void correctLateralCA(bool automatic, double redAmount, double blueAmount, double outlierFactor, float* plane,
                      std::uint32_t width, std::uint32_t height, const FilterColourFn& filterColour);

// correctLateralCA in manual mode.
void correctLateralCAManual(double redAmount, double blueAmount, float* plane, std::uint32_t width,
                            std::uint32_t height, const FilterColourFn& filterColour);

// Solves the n x n system (matrix row after row) into solution by Gaussian
// elimination with partial pivoting; false when a pivot is exactly 0. The
// matrix and the right side are overwritten.
bool solveLinearSystem(int n, double* matrix, double* rightSide, double* solution);

}  // namespace vusk
