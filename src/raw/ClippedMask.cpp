#include "raw/ClippedMask.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "filters/ConstantTimeMedian.h"
#include "filters/PixelLoops.h"

namespace vusk {
namespace {

constexpr int kPreviewSide = 512;
constexpr int kPreviewMedianRadius = 3;
// Clipped red, green and blue sites: bit 3 and the colour's bit.
constexpr std::uint8_t kSiteFlag[3] = {9, 10, 12};
constexpr std::uint8_t kColourBits = 7;
// Three 3 x 3 dilations reach every site within three.
constexpr int kSpread = 3;

void poll(const ImageProcessingStatus* status) {
    if (status != nullptr) status->throwIfCanceled();
}

struct Preview {
    int width, height;
    std::size_t n;
    std::vector<std::uint8_t> maxima;

    Preview(int w, int h, int blockSide)
        : width(std::clamp(w / blockSide, 1, kPreviewSide)),
          height(std::clamp(h / blockSide, 1, kPreviewSide)),
          n(static_cast<std::size_t>(width) * height),
          maxima(3 * n, 0) {}

    // Each preview row gathers a run of data rows, so no two tasks write one cell.
    template <typename SiteFn>
    void fill(int w, int h, const ImageProcessingStatus* status, SiteFn site) {
        forEachRow(height, [&](int sy) {
            // Data rows y with (height * y) / h == sy.
            const int first = static_cast<int>((static_cast<std::int64_t>(sy) * h + height - 1) / height);
            const int end = static_cast<int>((static_cast<std::int64_t>(sy + 1) * h + height - 1) / height);
            for (int y = first; y < std::min(end, h); ++y) {
                std::uint8_t* row = maxima.data() + static_cast<std::size_t>(sy) * width;
                for (int x = 0; x < w; ++x) {
                    const int sx = static_cast<int>(static_cast<std::int64_t>(width) * x / w);
                    site(x, y, row + sx);
                }
                poll(status);
            }
        });
    }

    // The largest 7 x 7 median of each plane.
    void medianMaxima(const ImageProcessingStatus* status, int out[3]) const {
        std::vector<std::uint8_t> median(3 * n, 0);
        for (int c = 0; c < 3; ++c) {
            constantTimeMedianFilter(maxima.data() + c * n, median.data() + c * n, width, height,
                                     static_cast<std::size_t>(width), static_cast<std::size_t>(width),
                                     kPreviewMedianRadius, 1, kMedianDefaultMemoryBudget);
            poll(status);
        }
        for (int c = 0; c < 3; ++c) out[c] = 0;
        for (int y = 0; y < height; ++y) {
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t* row = median.data() + c * n + static_cast<std::size_t>(y) * width;
                out[c] = std::max<int>(out[c], *std::max_element(row, row + width));
            }
            poll(status);
        }
    }
};

// Marks every row with markRow(y, maskRow) and spreads the colour bits over
// the 7 x 7 neighbourhood (the same as three 3 x 3 dilations with clamped
// edges): across each row as it is marked, then down the columns.
template <typename MarkRow>
void markAndSpread(std::uint8_t* mask, int width, int height, const ImageProcessingStatus* status,
                   MarkRow markRow) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> across(w * height);
    forEachRow(height, [&](int y) {
        std::uint8_t* row = mask + y * w;
        markRow(y, row);
        std::uint8_t* out = across.data() + y * w;
        for (int x = 0; x < width; ++x) {
            std::uint8_t bits = 0;
            for (int k = std::max(x - kSpread, 0); k <= std::min(x + kSpread, width - 1); ++k) bits |= row[k];
            out[x] = bits & kColourBits;
        }
        poll(status);
    });
    forEachRow(height, [&](int y) {
        std::uint8_t* row = mask + y * w;
        for (int k = std::max(y - kSpread, 0); k <= std::min(y + kSpread, height - 1); ++k) {
            const std::uint8_t* src = across.data() + k * w;
            for (int x = 0; x < width; ++x) row[x] |= src[x];
        }
        poll(status);
    });
}

}  // namespace

void buildClippedMaskCfa(const std::uint16_t* pixels, int width, int height, const CfaColorTile& tile,
                         int blockSide, float clipFraction, const ImageProcessingStatus* status, std::uint8_t* mask,
                         float clipLevels[3]) {
    if (width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    Preview preview(width, height, std::max(blockSide, 1));
    preview.fill(width, height, status, [&](int x, int y, std::uint8_t* cell) {
        std::uint8_t& v = cell[tile.at(x, y) * preview.n];
        v = std::max<std::uint8_t>(v, static_cast<std::uint8_t>(pixels[y * w + x] >> 8));
    });
    int maxima[3];
    preview.medianMaxima(status, maxima);

    int level[3];
    for (int c = 0; c < 3; ++c) {
        level[c] = static_cast<int>(static_cast<float>(maxima[c] << 8) * clipFraction);
        clipLevels[c] = static_cast<float>(level[c]) * (1.0f / 65535.0f);
    }
    markAndSpread(mask, width, height, status, [&](int y, std::uint8_t* row) {
        const std::uint16_t* src = pixels + y * w;
        for (int x = 0; x < width; ++x) {
            const int c = tile.at(x, y);
            row[x] = src[x] >= level[c] ? kSiteFlag[c] : 0;
        }
    });
}

void buildClippedMaskRgb(const PixelRGB<float>* pixels, int width, int height, float clipFraction,
                         const ImageProcessingStatus* status, std::uint8_t* mask, float clipLevels[3]) {
    if (width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    Preview preview(width, height, 1);
    auto toByte = [](float v) {
        // NaN is not above 0 and counts as 0.
        const float clamped = v > 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f;
        return static_cast<std::uint8_t>(clamped * 255.0f);
    };
    preview.fill(width, height, status, [&](int x, int y, std::uint8_t* cell) {
        const PixelRGB<float>& p = pixels[y * w + x];
        const float channel[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) {
            std::uint8_t& v = cell[c * preview.n];
            v = std::max(v, toByte(channel[c]));
        }
    });
    int maxima[3];
    preview.medianMaxima(status, maxima);

    float level[3];
    for (int c = 0; c < 3; ++c) level[c] = static_cast<float>(maxima[c]) * (1.0f / 255.0f) * clipFraction;
    std::printf("maxR %f maxG %f maxB %f\n", level[0], level[1], level[2]);
    std::fflush(stdout);
    for (int c = 0; c < 3; ++c) clipLevels[c] = level[c];

    markAndSpread(mask, width, height, status, [&](int y, std::uint8_t* row) {
        const PixelRGB<float>* src = pixels + y * w;
        for (int x = 0; x < width; ++x) {
            std::uint8_t f = src[x].r >= level[0] ? kSiteFlag[0] : 0;
            if (src[x].g >= level[1]) f |= kSiteFlag[1];
            if (src[x].b >= level[2]) f |= kSiteFlag[2];
            row[x] = f;
        }
    });
}

}  // namespace vusk
