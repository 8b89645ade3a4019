/*
 * Both public overloads forward to one template, which finds discs around the flagged areas and
 * then repaints green row by row. The discs come from findImageDisks, and paintDisksByRows hands
 * back a weighted sum and its weight for each pixel. Red and blue stay unwritten, so the reference
 * can be recomputed from the image while green is changing.
 */
#include "raw/FlaggedRegionExtraction.h"

#include <algorithm>

namespace vusk {

namespace {

// Both pixel kinds give the same discs and green: the grid's area means sum
// each channel alike.
template <typename Pixel>
std::vector<RegionDisk> extractFlagged(Pixel* pixels, const std::uint8_t* flags, int width, int height) {
    if (pixels == nullptr || flags == nullptr || width <= 0 || height <= 0) return {};
    if (!hasUnflaggedPixel(flags, static_cast<std::int64_t>(width) * height)) return {};

    RegionSearchRules rules;
    rules.closedDiscs = false;
    rules.layersLastInFirstOut = false;
    rules.seedWithoutBoundaryEndsComponent = false;
    rules.meansByReciprocal = false;
    // The row filler below must use this same mean of red and blue, because the offsets measured
    // against it are added back to it.
    auto planesOf = [](const Pixel& p, float& reference, float& value) {
        reference = (p.r + p.b) * 0.5f;
        value = p.g;
    };
    std::vector<RegionDisk> disks = findImageDisks(pixels, flags, width, height, rules, planesOf);

    paintDisksByRows(
        disks, width, height, false, nullptr,
        [&](int y, float* reference) {
            const Pixel* row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) reference[x] = (row[x].r + row[x].b) * 0.5f;
        },
        [&](int y, const float* weight, const float* value) {
            Pixel* row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                // Where no disc reaches, the weight is zero and the division below would have no
                // meaning.
                if (!(weight[x] > 0.0f)) continue;
                // Up to half the clip level green stays; from the clip level up it becomes v.
                const float v = value[x] / weight[x];
                // With v = 0.75 the factor is 0.5, so a green of 0.65 moves halfway, to 0.70.
                if (v > 0.5f) row[x].g += std::min(2.0f * (v - 0.5f), 1.0f) * (v - row[x].g);
            }
        });
    return disks;
}

}  // namespace

std::vector<RegionDisk> extractFlaggedRegions(PixelARGB<float>* pixels, const std::uint8_t* flags, int width,
                                              int height) {
    return extractFlagged(pixels, flags, width, height);
}

std::vector<RegionDisk> extractFlaggedRegions(PixelRGB<float>* pixels, const std::uint8_t* flags, int width,
                                              int height) {
    return extractFlagged(pixels, flags, width, height);
}

}  // namespace vusk
