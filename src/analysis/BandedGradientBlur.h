// The banded gradient blur: box means over a summed-area table of the
// mirrored image whose radius follows a span table that splits every row into
// five spans (outer: the maximum radius; graded: a radius growing with the
// distance from a straight focus line; middle: left sharp), in three passes
// with the graded radius one smaller each time, then five white markers on
// the focus point and the inner and outer distances.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Types.h"

namespace vusk {

struct BandedBlurParams {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t paddedHeight = 0;  // height + 2 * maxRadius + 1
    std::int32_t paddedWidth = 0;   // width + 2 * maxRadius + 1
    std::int32_t innerDistance = 0;
    std::int32_t outerDistance = 0;
    std::int32_t centerX = 0;
    std::int32_t centerY = 0;
    std::int32_t maxRadius = 0;
    std::int32_t markerSize = 0;  // the markers' half side is markerSize / 400
    float angleDegrees = 0.0f;    // not read here
    float angleRadians = 0.0f;
};

// One list per row of four column bounds e0 <= e1 <= e2 <= e3: [0, e0) and
// [e3, w) get the maximum radius, [e0, e1) and [e2, e3) the graded one,
// [e1, e2) is not written.
using BandedBlurSpans = std::vector<std::array<std::int32_t, 4>>;
using BandedBlurSpanCallback = void (*)(BandedBlurSpans& spans, BandedBlurParams* params);

// destination holds the image to blur on entry (it may be the source).
// A call whose record is inconsistent (padded sizes, a radius outside
// 0 .. min(w, h) - 1, outerDistance not above innerDistance, a span table of
// another height) is refused with a log line and changes nothing; bounds
// are clamped to 0..w and put in order.
void bandedGradientBlur(const PixelRGB<float>* source, PixelRGB<float>* destination, BandedBlurParams* params,
                        BandedBlurSpanCallback fillSpans);

// Turns a row-sum buffer into the summed-area table, both paddedHeight x
// paddedWidth pixels of the record: each entry of rows 1 .. paddedHeight - 1
// and columns 1 .. paddedWidth - 1 becomes its row sum plus the entry above
// it; row 0 and column 0 of the table are not written. The sums are kept in
// double, as the blur's own table keeps them (see MirroredSummedArea.h).
void accumulateColumns(const PixelRGB<double>* rowSums, PixelRGB<double>* integral, const BandedBlurParams* params);

// White pixels at column v - 1 of each row for its bounds v other than 0
// and the width.
void drawSpanBoundaries(PixelRGB<float>* image, BandedBlurSpans spans, const BandedBlurParams* params);

}  // namespace vusk
