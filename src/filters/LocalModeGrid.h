// Local-mode filter: moves every pixel of a single-channel plane one step
// towards the most frequent intensity of its neighbourhood, read from a
// smoothed local histogram kept on a coarse (x, y, intensity) grid.
#pragma once

#include <cstdint>

namespace vusk {

struct LocalModeGrid {
    std::uint32_t cellsX;  // 5 .. 901
    std::uint32_t cellsY;  // 5 .. 901
    std::uint32_t cellsZ;  // 5 .. 51
    std::int32_t width;
    std::int32_t height;
    float scale;      // pixels per spatial cell
    float rangeStep;  // intensity per range cell
    float* cells;     // (z * cellsY + y) * cellsX + x, 16-byte aligned
};

// Filters src into dst (dst may be src). When the grid cannot be allocated
// the plane is copied unfiltered.
void localModeFilter(const float* src, float* dst, int width, int height, float sigmaS, float sigmaR);

// A zeroed grid for the plane, or null when it cannot be allocated.
LocalModeGrid* createLocalModeGrid(int width, int height, float sigmaS, float sigmaR);
// Adds the pixel density of src (grid width x height values) to the cells.
void loadLocalModeGrid(LocalModeGrid* grid, const float* src);
// Turns the density into its smoothed derivative along the intensity axis.
void prepareLocalModeGrid(LocalModeGrid* grid);
// dst = max(0, src + step); amount -1 moves towards the local mode.
void applyLocalModeGrid(const LocalModeGrid* grid, const float* src, float* dst, float amount);
// The same for picture row row alone: src and dst hold that row's pixels
// (dst may be src).
void applyLocalModeGridRow(const LocalModeGrid* grid, int row, const float* src, float* dst, float amount);
// dst = max(0, dst + step); src only places each pixel in the grid.
void applyLocalModeGridAdd(const LocalModeGrid* grid, const float* src, float* dst, float amount);
void destroyLocalModeGrid(LocalModeGrid* grid);

// Bytes of the cells of a grid for these arguments (the intensity axis sized
// from 100 / sigmaR).
std::uint64_t localModeGridBytes(int width, int height, float sigmaS, float sigmaR);
// Replaces data[i] by the median of the input window [i - half, i + half),
// half = ceil(n * fraction).
void runningMedian(float* data, int n, float fraction);
void scaleFloats(float* data, std::uint64_t n, float factor);

}  // namespace vusk
