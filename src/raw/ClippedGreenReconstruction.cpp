#include "raw/ClippedGreenReconstruction.h"

#include <algorithm>
#include <vector>

#include "raw/RegionRepair.h"

namespace vusk {

void rebuildClippedGreen(PixelRGB<float>* image, const std::uint8_t* flags, int width, int height,
                         const ImageProcessingStatus* status, ChangedGreens* changed) {
    if (image == nullptr || flags == nullptr || width <= 0 || height <= 0) return;
    if (!hasUnflaggedPixel(flags, static_cast<std::int64_t>(width) * height)) return;
    if (status != nullptr) status->throwIfCanceled();

    // The search works on P = R + B and Q = 2 G; the area average of the
    // image gives both grid planes without full-size copies.
    RegionSearchRules rules;
    rules.closedDiscs = true;
    rules.layersLastInFirstOut = true;
    rules.seedWithoutBoundaryEndsComponent = true;
    rules.meansByReciprocal = true;
    rules.status = status;
    auto planesOf = [](const PixelRGB<float>& p, float& reference, float& value) {
        reference = p.r + p.b;
        value = 2.0f * p.g;
    };
    const std::vector<RegionDisk> disks = findImageDisks(image, flags, width, height, rules, planesOf);
    // Each row is blended once, by one task: its list has one writer.
    if (changed) changed->rows.assign(static_cast<std::size_t>(height), {});

    paintDisksByRows(
        disks, width, height, true, status,
        [&](int y, float* reference) {
            const PixelRGB<float>* row = image + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) reference[x] = row[x].r + row[x].b;
        },
        [&](int y, const float* weight, const float* value) {
            PixelRGB<float>* row = image + static_cast<std::size_t>(y) * width;
            const std::uint8_t* flagRow = flags + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (!(weight[x] > 0.0f)) continue;
                // The present value counts with weight 1 beside the discs.
                const float q = 2.0f * row[x].g;
                const float a = (q + value[x]) / (weight[x] + 1.0f);
                if (!(a - 0.5f > 0.0f)) continue;
                const float rebuilt = q + std::min(2.0f * (a - 0.5f), 1.0f) * (a - q);
                // Where green is clipped its value is a lower bound: a rebuild
                // below it would turn the highlight magenta.
                if ((flagRow[x] & 2) != 0 && rebuilt < q) continue;
                if (changed) changed->rows[static_cast<std::size_t>(y)].emplace_back(x, row[x].g);
                row[x].g = rebuilt / 2.0f;
            }
        });
}

}  // namespace vusk
