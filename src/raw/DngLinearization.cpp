/*
 * Turns stored DNG samples into linear floats in 0..1, cut down to the active area. The layout,
 * the black and white levels and the deltas are checked first, and a mismatch throws
 * DngFormatError before the output is allocated. The row loop then relies on those checks and
 * indexes without its own. Each sample passes through the optional table, loses its black level
 * and is divided by the range left up to white.
 */
#include "raw/DngLinearization.h"

#include <cmath>
#include <string>

#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The DNG format's own bound on the black pattern.
constexpr std::uint32_t kMaxBlackRepeat = 16;

}  // namespace

std::unique_ptr<DngSamples> linearizeDngSamples(const DngSamples& stored, const DngLinearization& lin,
                                                std::uint32_t bitsPerSample, bool isFloat) {
    const int channels = stored.channels();
    _Rect<int> area = lin.activeArea.isEmptyRect() ? _Rect<int>{0, 0, stored.width(), stored.height()} : lin.activeArea;
    // The sums are widened to 64 bits because a large offset plus size could overflow int and slip
    // past the comparison.
    if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 ||
        static_cast<std::int64_t>(area.x) + area.width > stored.width() ||
        static_cast<std::int64_t>(area.y) + area.height > stored.height())
        throw DngFormatError("active area outside the image");

    const std::uint32_t rr = lin.blackRepeatRows, rc = lin.blackRepeatCols;
    if (rr < 1 || rc < 1 || rr > kMaxBlackRepeat || rc > kMaxBlackRepeat)
        throw DngFormatError("black level repeat pattern out of range");
    // Ordered by pattern row, then column, then channel; stays zero when the file gives no levels.
    // In a 2 x 2 pattern with 3 channels, row 1, column 0, channel 1 is entry (1 * 2 + 0) * 3 + 1
    // = 7.
    std::vector<double> black(static_cast<std::size_t>(rr) * rc * channels, 0.0);
    if (!lin.blackLevel.empty()) {
        if (lin.blackLevel.size() != black.size()) throw DngFormatError("black level count does not fit the pattern");
        black = lin.blackLevel;
    }
    if (!lin.blackDeltaH.empty() && lin.blackDeltaH.size() != static_cast<std::size_t>(area.width))
        throw DngFormatError("black level column deltas do not fit the active area");
    if (!lin.blackDeltaV.empty() && lin.blackDeltaV.size() != static_cast<std::size_t>(area.height))
        throw DngFormatError("black level row deltas do not fit the active area");

    std::vector<double> white(channels);
    // 14-bit integers give 16383.
    const double defaultWhite = isFloat ? 1.0 : std::ldexp(1.0, static_cast<int>(bitsPerSample)) - 1.0;
    for (int c = 0; c < channels; ++c) {
        if (lin.whiteLevel.empty())
            white[c] = defaultWhite;
        else if (lin.whiteLevel.size() == 1)
            white[c] = lin.whiteLevel[0];
        else if (lin.whiteLevel.size() == static_cast<std::size_t>(channels))
            white[c] = lin.whiteLevel[c];
        else
            throw DngFormatError("white level count does not fit the samples");
    }
    // Every black of the pattern with its largest deltas must stay below white.
    for (std::size_t i = 0; i < black.size(); ++i) {
        if (!(white[i % channels] > black[i]) || !std::isfinite(black[i]))
            throw DngFormatError("white level not above black level");
    }

    const bool useTable = !lin.table.empty() && !isFloat;
    auto out = std::make_unique<DngSamples>(area.width, area.height, channels);
    forEachRow(area.height, [&](int y) {
        const float* src = stored.row(area.y + y) + static_cast<std::ptrdiff_t>(area.x) * channels;
        float* dst = out->row(y);
        const double deltaV = lin.blackDeltaV.empty() ? 0.0 : lin.blackDeltaV[y];
        // The pattern and the deltas count from the active area's corner, not the stored image's.
        const double* blackRow = black.data() + static_cast<std::size_t>(y % rr) * rc * channels;
        for (int x = 0; x < area.width; ++x) {
            const double deltaH = lin.blackDeltaH.empty() ? 0.0 : lin.blackDeltaH[x];
            const double* b = blackRow + static_cast<std::size_t>(x % rc) * channels;
            for (int c = 0; c < channels; ++c) {
                double v = src[static_cast<std::ptrdiff_t>(x) * channels + c];
                if (useTable) {
                    // Samples beyond the table's end take its last entry.
                    const std::size_t index = static_cast<std::size_t>(v);
                    v = lin.table[index < lin.table.size() ? index : lin.table.size() - 1];
                }
                // The deltas shift black in both numerator and divisor, so white still maps to 1.
                // With black 1024, white 5120 and no deltas, 2048 becomes 1024 / 4096 = 0.25.
                const double bl = b[c] + deltaH + deltaV;
                dst[static_cast<std::ptrdiff_t>(x) * channels + c] =
                    clampUnit(static_cast<float>((v - bl) / (white[c] - bl)));
            }
        }
    });
    return out;
}

}  // namespace vusk
