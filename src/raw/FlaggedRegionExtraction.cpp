#include "raw/FlaggedRegionExtraction.h"

#include <algorithm>

#include "filters/ResizeArea.h"

namespace vusk {

std::vector<RegionDisk> extractFlaggedRegions(PixelARGB<float>* pixels, const std::uint8_t* flags, int width,
                                              int height) {
    if (pixels == nullptr || flags == nullptr || width <= 0 || height <= 0) return {};
    if (!hasUnflaggedPixel(flags, static_cast<std::int64_t>(width) * height)) return {};

    const GridSize size = repairGridSize(width, height);
    RepairGrid grid;
    grid.width = size.width;
    grid.height = size.height;
    {
        std::vector<PixelARGB<float>> small(static_cast<std::size_t>(size.width) * size.height);
        resizeArea(pixels, small.data(), width, height, size.width, size.height);
        grid.reference.resize(small.size());
        grid.value.resize(small.size());
        for (std::size_t i = 0; i < small.size(); ++i) {
            grid.reference[i] = (small[i].r + small[i].b) * 0.5f;
            grid.value[i] = small[i].g;
        }
    }
    sampleFlaggedMask(grid, flags, width, height, nullptr);

    RegionSearchRules rules;
    rules.closedDiscs = false;
    rules.layersLastInFirstOut = false;
    rules.seedWithoutBoundaryEndsComponent = false;
    rules.meansByReciprocal = false;
    std::vector<RegionDisk> disks = findRegionDisks(grid, rules);
    scaleDisksToImage(disks, size, width, height);

    paintDisksByRows(
        disks, width, height, false, nullptr,
        [&](int y, float* reference) {
            const PixelARGB<float>* row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) reference[x] = (row[x].r + row[x].b) * 0.5f;
        },
        [&](int y, const float* weight, const float* value) {
            PixelARGB<float>* row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (!(weight[x] > 0.0f)) continue;
                // Up to half the clip level green stays; from the clip level up it becomes v.
                const float v = value[x] / weight[x];
                if (v > 0.5f) row[x].g += std::min(2.0f * (v - 0.5f), 1.0f) * (v - row[x].g);
            }
        });
    return disks;
}

}  // namespace vusk
