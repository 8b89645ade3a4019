/*
 * Marks pixels whose colour is likelier under a target histogram than under a background one, and
 * returns the inverse of the marks. Each pixel's ratio of the two probabilities, damped where the
 * grey gradient is strong, is compared with a threshold. The marks may then be smoothed by
 * dropping high frequencies of an 8 x 8 window around each pixel. The final inversion leaves
 * target pixels near 0 and the others near 1.
 */
#include "analysis/ColorLikelihoodMask.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/BlockDct.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

namespace vusk {

namespace {

// One filled cell of a sparse histogram; cells that are not listed count as 0. The cell number is
// (b * bins + g) * bins + r, the layout the score reads.
struct HistogramEntry {
    int cell;
    std::int64_t count;
};

#include "analysis/BuiltinColorHistograms.inc"

constexpr int kBuiltinBins = 32;

// The dense table of a built-in histogram, made once from its entries.
struct BuiltinHistogram {
    std::vector<double> counts;
    ColorHistogram3D record;
    template <std::size_t N>
    explicit BuiltinHistogram(const HistogramEntry (&entries)[N])
        : counts(static_cast<std::size_t>(kBuiltinBins) * kBuiltinBins * kBuiltinBins, 0.0) {
        double total = 0.0, largest = 0.0;
        for (const HistogramEntry& e : entries) {
            counts[static_cast<std::size_t>(e.cell)] = static_cast<double>(e.count);
            total += static_cast<double>(e.count);
            largest = std::max(largest, static_cast<double>(e.count));
        }
        // The record points into this object's own vector, so a copy of the struct would still
        // refer to the original's counts.
        record = {largest, total, kBuiltinBins, counts.data()};
    }
};

int binOf(float c, int n) {
    // With 32 bins, 0.5 gives 15.5 and so bin 15; 1 and above give bin 31, negatives and NaN bin
    // 0. The range is tested before the cast, which is undefined for values an int cannot hold.
    const float v = c * static_cast<float>(n - 1);
    if (!(v >= 0.0f)) return 0;
    return v < static_cast<float>(n - 1) ? static_cast<int>(v) : n - 1;
}

float grey(const PixelRGB<float>& p) { return (p.r + p.g + p.b) * 0.33333334f; }

bool usable(const ColorHistogram3D& h) { return h.binsPerChannel >= 1 && h.counts != nullptr; }

}  // namespace

const ColorHistogram3D& builtinTargetHistogram() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const BuiltinHistogram histogram(kTargetEntries);
    return histogram.record;
}

const ColorHistogram3D& builtinBackgroundHistogram() {
    static const BuiltinHistogram histogram(kBackgroundEntries);
    return histogram.record;
}

float gradientEnergy(const PixelRGB<float>* image, int width, int height, int x, int y) {
    auto at = [&](int px, int py) { return grey(image[static_cast<std::size_t>(py) * width + px]); };
    // Neighbours are clamped to the image, so a border difference spans one pixel instead of two
    // and a one-pixel-wide image has no horizontal part.
    const float dx = at(std::min(x + 1, width - 1), y) - at(std::max(x - 1, 0), y);
    const float dy = at(x, std::min(y + 1, height - 1)) - at(x, std::max(y - 1, 0));
    // The cap keeps the factor 1 - e of the score from going negative.
    return std::min(dx * dx + dy * dy, 1.0f);
}

float colorLikelihoodScore(const ColorHistogram3D& target, const ColorHistogram3D& background,
                           const PixelRGB<float>* image, int width, int height, int x, int y) {
    const int n = target.binsPerChannel, m = background.binsPerChannel;
    const PixelRGB<float>& p = image[static_cast<std::size_t>(y) * width + x];
    // Both histograms are read with these bins, so a direct caller must pass equal bin counts.
    const int r = binOf(p.r, n), g = binOf(p.g, n), b = binOf(p.b, n);
    const float e = gradientEnergy(image, width, height, x, y);
    const double pT = target.counts[(static_cast<std::size_t>(b) * n + g) * n + r] / target.totalCount;
    const double pB = background.counts[(static_cast<std::size_t>(b) * m + g) * m + r] / background.totalCount;
    // With pT 0.02, pB 0.01 and e 0.25 the score is 1.5. A colour absent from the background alone
    // scores infinity when e is below 1; one absent from both gives NaN, which fails the threshold
    // test and stays unmarked.
    return static_cast<float>((static_cast<double>(1.0f - e) * pT) / pB);
}

void buildColorLikelihoodMask(const PixelRGB<float>* image, float* mask, int width, int height, float threshold,
                              float smoothing, const ColorHistogram3D* target, const ColorHistogram3D* background) {
    if (width <= 0 || height <= 0) return;
    const ColorHistogram3D& t = target ? *target : builtinTargetHistogram();
    const ColorHistogram3D& bg = background ? *background : builtinBackgroundHistogram();
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The background is indexed with the target's bins, so they must agree.
    if (!usable(t) || !usable(bg) || t.binsPerChannel != bg.binsPerChannel) {
        LogError(
            "colour likelihood mask: histograms of %d and %d bins per channel cannot be compared; the mask "
            "is left at 1",
            t.binsPerChannel, bg.binsPerChannel);
        // 1 is what an unmarked pixel ends up with, and returning here skips the inversion.
        std::fill(mask, mask + n, 1.0f);
        return;
    }
    forEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x)
            mask[static_cast<std::size_t>(y) * width + x] =
                colorLikelihoodScore(t, bg, image, width, height, x, y) > threshold ? 1.0f : 0.0f;
    });
    if (smoothing > 0.0f) {
        // The marks with 4 zero samples around them, so that each pixel's
        // window spans rows and columns -4..+3 about it.
        const int stride = width + 8;
        // The windows read this copy because the parallel rows overwrite the mask while neighbours
        // still need the original marks.
        std::vector<float> padded(static_cast<std::size_t>(stride) * (height + 8), 0.0f);
        forEachRow(height, [&](int y) {
            std::copy(mask + static_cast<std::size_t>(y) * width, mask + static_cast<std::size_t>(y + 1) * width,
                      padded.begin() + static_cast<std::ptrdiff_t>(y + 4) * stride + 4);
        });
        // Smoothing 0.5 gives a cutoff of 4 and keeps coefficients with u + v up to 4. At 1 only
        // the constant term survives, so the pixel becomes the mean of its window; above 1 nothing
        // survives and the final mask is 1.
        const float cutoff = (1.0f - smoothing) * 8.0f;
        forEachRow(height, [&](int y) {
            float block[64];
            for (int x = 0; x < width; ++x) {
                for (int r = 0; r < 8; ++r)
                    std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(y + r) * stride + x, 8, block + r * 8);
                dct8x8(block, 1);
                for (int u = 0; u < 8; ++u)
                    for (int v = 0; v < 8; ++v)
                        if (!(cutoff >= static_cast<float>(u + v))) block[u * 8 + v] = 0.0f;
                dct8x8(block, -1);
                // The window starts 4 rows and columns before the pixel, which therefore sits at
                // (4, 4); the other 63 results are discarded. The value is not clamped, so ringing
                // can take it slightly outside 0..1.
                mask[static_cast<std::size_t>(y) * width + x] = block[4 * 8 + 4];
            }
        });
    }
    forEachPixelIndex(width, height, [&](std::int64_t i) { mask[i] = 1.0f - mask[i]; });
}

}  // namespace vusk
