// The machinery both repairs of clipped green share: the working grid, the
// labelling of flagged components with their inward distances, the boundary
// trace of a seed, the disc statistics and painting, the disc weights, and
// the painting of the found discs over the full image row by row.
//
// The two repairs differ only where RegionSearchRules says: which disc
// window they sum over, in which order their floods take a layer, what a seed
// without boundary means, and whether they poll a cancellation status.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/ImageProcessingStatus.h"
#include "filters/ResizeArea.h"

namespace vusk {

// A disc of the repair: centre, radius and the offset of the rebuilt value
// from the reference (red and blue) measured on its known surroundings.
struct RegionDisk {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t radius = 0;
    float offset = 0.0f;
};

struct RegionSearchRules {
    // true: every pixel within the radius; false: the half-open square
    // [c - r, c + r) of pixels within the radius.
    bool closedDiscs = true;
    // true: a flood takes the entries of each layer last in, first out;
    // false: in the order they were reached (plain breadth first).
    bool layersLastInFirstOut = true;
    // true: a seed whose trace finds no boundary ends its component;
    // false: the walk goes on with the component's next pixel.
    bool seedWithoutBoundaryEndsComponent = true;
    // true: the disc means are sums times 1 / weight; false: sums / weight.
    bool meansByReciprocal = true;
    // Polled at the rows, layers, seeds and discs; null for none.
    const ImageProcessingStatus* status = nullptr;
};

// The working grid: about a quarter of the width, never narrower than 512
// unless that would make it more than 16 times the image (a sliver).
struct GridSize {
    int width = 0;
    int height = 0;
};
GridSize repairGridSize(int width, int height);

// Working-grid planes: reference (red and blue), value (green, rewritten as
// regions are filled) and the flagged mask (1 = green unusable).
struct RepairGrid {
    int width = 0;
    int height = 0;
    std::vector<float> reference;
    std::vector<float> value;
    std::vector<std::uint8_t> flagged;
};

// True when some pixel of the n flag bytes has bit 1 clear.
bool hasUnflaggedPixel(const std::uint8_t* flags, std::int64_t n);

// grid.flagged from bit 1 of the full-resolution flags by nearest sampling
// (the source pixel at the lower left of each grid cell), rows in parallel.
void sampleFlaggedMask(RepairGrid& grid, const std::uint8_t* flags, int width, int height,
                       const ImageProcessingStatus* status);

// The disc search on the working grid: components largest first, each filled
// ring by ring from its boundary. Rewrites grid.value and grid.flagged;
// returns the discs in grid units, in the order they were made.
std::vector<RegionDisk> findRegionDisks(RepairGrid& grid, const RegionSearchRules& rules);

// Discs of the grid scaled to an image of width x height.
void scaleDisksToImage(std::vector<RegionDisk>& disks, const GridSize& grid, int width, int height);

// The discs of an image of width x height: its working grid, whose planes
// planesOf(pixel, reference, value) takes from the area average of the image,
// searched by the rules; the discs come back in image pixels.
template <typename Pixel, typename PlanesOf>
std::vector<RegionDisk> findImageDisks(const Pixel* image, const std::uint8_t* flags, int width, int height,
                                       const RegionSearchRules& rules, PlanesOf planesOf) {
    const GridSize size = repairGridSize(width, height);
    RepairGrid grid;
    grid.width = size.width;
    grid.height = size.height;
    {
        std::vector<Pixel> small(static_cast<std::size_t>(size.width) * size.height);
        resizeArea(image, small.data(), width, height, size.width, size.height);
        grid.reference.resize(small.size());
        grid.value.resize(small.size());
        for (std::size_t i = 0; i < small.size(); ++i) planesOf(small[i], grid.reference[i], grid.value[i]);
    }
    sampleFlaggedMask(grid, flags, width, height, rules.status);
    std::vector<RegionDisk> disks = findRegionDisks(grid, rules);
    scaleDisksToImage(disks, size, width, height);
    return disks;
}

// The weights of a disc of radius r > 0 along one axis: row[d] for d = 0 ... r,
// exp(-e^2 d^2 / r^2); the disc weight at (dx, dy) is row[|dx|] * row[|dy|].
// Rows are shared by the whole process; the cache drops its rows when it
// grows past its bound, and a row handed out stays valid while it is held.
std::shared_ptr<const std::vector<float>> discWeightRow(int r);

// One row's sums of the full-resolution painting: for every disc covering
// row y, in list order, weight w = r^2 * k(dx, dy) and w * (reference + offset)
// added to weight[x] and value[x]. Both sums are reset first.
class DiskRowPainter {
public:
    DiskRowPainter(const std::vector<RegionDisk>& disks, int width, int height, bool closedDiscs);
    // Rows are painted in bands; the discs that reach a band are listed once.
    static constexpr int kBandRows = 32;
    int bandCount() const { return static_cast<int>(bands_.size()); }
    void paintRow(int y, const float* reference, float* weight, float* value) const;

private:
    const std::vector<RegionDisk>& disks_;
    std::vector<std::shared_ptr<const std::vector<float>>> rows_;
    std::vector<std::vector<int>> bands_;
    int width_;
    int height_;
    bool closed_;
};

// Paints the discs over a width x height image and hands every row's sums
// to blend(y, weight, value), bands of rows in parallel: referenceOf(y, ref)
// fills the reference row. Each pixel receives the discs in list order, so
// the result does not depend on the threads. Polls the status per row.
template <typename ReferenceRow, typename BlendRow>
void paintDisksByRows(const std::vector<RegionDisk>& disks, int width, int height, bool closedDiscs,
                      const ImageProcessingStatus* status, ReferenceRow referenceOf, BlendRow blend) {
    if (width <= 0 || height <= 0) return;
    const DiskRowPainter painter(disks, width, height, closedDiscs);
    tbb::parallel_for(tbb::blocked_range<int>(0, painter.bandCount()), [&](const tbb::blocked_range<int>& range) {
        std::vector<float> reference(static_cast<std::size_t>(width));
        std::vector<float> weight(static_cast<std::size_t>(width));
        std::vector<float> value(static_cast<std::size_t>(width));
        for (int band = range.begin(); band < range.end(); ++band) {
            const int end = std::min(height, (band + 1) * DiskRowPainter::kBandRows);
            for (int y = band * DiskRowPainter::kBandRows; y < end; ++y) {
                if (status != nullptr) status->throwIfCanceled();
                referenceOf(y, reference.data());
                painter.paintRow(y, reference.data(), weight.data(), value.data());
                blend(y, weight.data(), value.data());
            }
        }
    });
}

}  // namespace vusk
