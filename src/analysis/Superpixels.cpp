/*
 * Reduces the float image to one packed 8-bit word per pixel, has SLIC label those words straight
 * into the caller's array, and on request unpacks the words again into a float image.
 */
#include "analysis/Superpixels.h"

#include <cstdint>

#include "analysis/SLIC.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"

namespace vusk {

void computeSuperpixels(const float* rgb, int* labels, int width, int height, int count, float* out) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    PoolBlock block(static_cast<std::uint64_t>(n) * sizeof(std::uint32_t));
    auto* packed = block.as<std::uint32_t>();
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { packed[i] = packSlicPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]); });
    // segmentByCount has to be given a place for this number, but the caller is not told it.
    int labelCount = 0;
    {
        SLIC slic;
        slic.segmentByCount(packed, width, height, labels, labelCount, count);
    }
    if (!out) return;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        for (int c = 0; c < 3; ++c) out[3 * i + c] = slicChannel(packed[i], c);
    });
}

}  // namespace vusk
