/*
 * Amplifies local detail by working through the image in horizontal bands. enhanceLocalContrast
 * copies each band with its margin rows into a scratch buffer, lets the band function fill a
 * second one, and writes back just the rows the band owns. The default band function sets aside
 * what exceeds 1, builds a fine and a smoothed luminance plane, weights their difference by an
 * edge mask and then restores the excess. Band layout, margin and smoothing all derive from the
 * image size, so the same size gives the same split.
 */
#include "hdr/LocalContrast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/MemoryManager.h"
#include "filters/EdgeMask.h"
#include "filters/HighlightExcess.h"
#include "filters/PixelLoops.h"
#include "filters/SmoothingPyramid.h"
#include "hdr/HDRMath.h"

namespace vusk {

namespace {

constexpr float kMarginFactor = 0.020389382f;
constexpr float kSmoothingFactor = 0.00013779529f;
constexpr int kBandRows = 512;
constexpr float kDetailGain = 2.14f;
constexpr float kEdgeAmount = 0.65f;
constexpr float kEdgeGradientScale = 10.0f;
constexpr float kRangeSigma = 0.1f;
constexpr float kRatioOffset = 0.001f;
// The smoothing grid is held to 900 cells a side, so a wide band does not
// ask for a grid of several hundred megabytes.
constexpr float kMaxGridCells = 900.0f;

// Frees the pyramid levels on every way out.
struct PoolPlanes {
    // Null until the pyramid builder stores its planes here; they come from the MemoryManager pool
    // and must go back to it, not to delete.
    float* levels[2] = {nullptr, nullptr};
    ~PoolPlanes() {
        for (float* level : levels)
            if (level) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(level));
    }
};

}  // namespace

int localContrastMargin(int width) {
    const float a = static_cast<float>(width) * kSmoothingFactor;
    const float b = static_cast<float>(width) * kMarginFactor;
    // For a width of 4000 the larger term is 81.56, rounded up to 82 rows.
    return static_cast<int>(std::ceil(std::max(a, b)));
}

float localContrastSmoothing(int width) { return static_cast<float>(width) * kSmoothingFactor; }

std::vector<LocalContrastBand> localContrastBands(int width, int height) {
    std::vector<LocalContrastBand> bands;
    if (width <= 0 || height <= 0) return bands;
    const int margin = localContrastMargin(width);
    const int band = std::min(height, kBandRows);
    // With width 4000 and height 1200 the bands own rows 0-511, 512-1023 and 1024-1199, and read
    // [0, 594), [430, 1106) and [942, 1200). The owned rows neither overlap nor leave gaps.
    for (int y0 = 0; y0 < height; y0 += band) {
        const int srcStart = std::max(y0 - margin, 0);
        const int srcEnd = std::min(y0 + band + margin, height);
        bands.push_back({srcStart, srcEnd, y0, std::min(height - y0, band)});
    }
    return bands;
}

PixelRGB<float> localContrastPixel(const PixelRGB<float>& source, float luma, float base, float weight) {
    const float d = (luma - base) * kDetailGain;
    // Equals luma + weight * 1.14 * (luma - base). With luma 0.5, base 0.4 and weight 0.5 this is
    // 0.557, and the colour ratio below is about 1.114.
    float enhanced = (d + base - luma) * weight + luma;
    if (enhanced < 0.0f) enhanced = 0.0f;
    // The offset on both sides keeps the ratio finite at zero luminance and exactly 1 when
    // enhanced equals a non-negative luma.
    const float ratio = (kRatioOffset + enhanced) / (std::max(luma, 0.0f) + kRatioOffset);
    return {hdr::positiveOrZero(ratio * source.r), hdr::positiveOrZero(ratio * source.g),
            hdr::positiveOrZero(ratio * source.b)};
}

void enhanceLocalContrastBand(PixelRGB<float>* source, PixelRGB<float>* destination, int width, int rows,
                              float smoothing) {
    if (width <= 0 || rows <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    std::vector<PixelRGB<float>> excess(n);
    // Must come before the pyramid and the pixel loop, which both read source after it has been
    // limited to 1.
    splitHighlightExcess(source, excess.data(), width, rows, 1.0f);

    PoolPlanes pyramid;
    // For a full 512-row band 4000 wide, 4000 / 900 = 4.44 outweighs the smoothing of 0.55.
    const float spatial =
        std::max({smoothing, static_cast<float>(width) / kMaxGridCells, static_cast<float>(rows) / kMaxGridCells});
    const float sigmaS[2] = {1.0f, spatial};
    const float sigmaR[2] = {1.0f, kRangeSigma};
    // Source is read as interleaved floats, three per pixel. Level 0 serves as the luminance and
    // level 1 as its base; both stay valid until pyramid leaves scope.
    buildSmoothingPyramid(reinterpret_cast<const float*>(source), pyramid.levels, sigmaS, sigmaR, 2, width, rows, false,
                          3);
    const float* luma = pyramid.levels[0];
    const float* base = pyramid.levels[1];

    std::vector<float> weight(n);
    buildEdgeMask(luma, weight.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(rows), kEdgeAmount,
                  kEdgeGradientScale);

    forEachPixelIndex(width, rows, [&](std::int64_t i) {
        destination[i] = localContrastPixel(source[i], luma[i], base[i], weight[i]);
    });
    mergeHighlightExcess(destination, excess.data(), width, rows, 1.0f);
}

void enhanceLocalContrast(PixelRGB<float>* pixels, int width, int height, const LocalContrastBandFunction& band) {
    const std::vector<LocalContrastBand> bands = localContrastBands(width, height);
    if (bands.empty()) return;
    const int margin = localContrastMargin(width);
    // Large enough for the tallest possible band, so both buffers are reused for all bands.
    const std::size_t bandPixels =
        static_cast<std::size_t>(2 * margin + std::min(height, kBandRows)) * static_cast<std::size_t>(width);
    std::vector<PixelRGB<float>> source(bandPixels), destination(bandPixels);
    const float smoothing = localContrastSmoothing(width);
    for (const LocalContrastBand& b : bands) {
        const int rows = b.srcEnd - b.srcStart;
        std::copy_n(pixels + static_cast<std::int64_t>(b.srcStart) * width, static_cast<std::size_t>(rows) * width,
                    source.data());
        band(source.data(), destination.data(), width, rows, smoothing);
        // The offset skips the upper margin: 512 - 430 = 82 rows for the second band above, 0 for
        // the first.
        std::copy_n(destination.data() + static_cast<std::int64_t>(b.y0 - b.srcStart) * width,
                    static_cast<std::size_t>(b.count) * width, pixels + static_cast<std::int64_t>(b.y0) * width);
    }
}

}  // namespace vusk
