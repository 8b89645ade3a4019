// The second stage of reading a DNG: stored raw samples become linear values
// 0...1 of the active area, through the linearization table, the black level
// with its repeat pattern and row and column deltas, and the white level.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Types.h"
#include "raw/DngPixelDecoder.h"

namespace vusk {

struct DngLinearization {
    // Maps stored integer values; values past its end take its last entry.
    std::vector<std::uint16_t> table;
    // The black pattern repeats every repeatRows x repeatCols samples from the
    // active area's top-left; blackLevel holds repeatRows x repeatCols x
    // samplesPerPixel values, row by row. Empty: black 0.
    std::uint32_t blackRepeatRows = 1, blackRepeatCols = 1;
    std::vector<double> blackLevel;
    // One value per column (H) and per row (V) of the active area, or empty.
    std::vector<double> blackDeltaH, blackDeltaV;
    // One value for all samples or one per sample; empty: the largest value
    // of the stored bits (1 for float samples).
    std::vector<double> whiteLevel;
    // (x, y, width, height) within the stored image; the empty rectangle is
    // all of it.
    _Rect<int> activeArea;
};

// A new buffer of the active area's size with every sample linearised and
// clipped to 0...1 (not-a-number samples become 0). bitsPerSample and isFloat
// describe the stored samples. Throws DngFormatError when the tags do not fit
// the image.
std::unique_ptr<DngSamples> linearizeDngSamples(const DngSamples& stored, const DngLinearization& lin,
                                                std::uint32_t bitsPerSample, bool isFloat);

}  // namespace vusk
