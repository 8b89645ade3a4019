#include "raw/ClippedMask.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <tbb/parallel_invoke.h>

#include "core/MemoryManager.h"
#include "filters/ConstantTimeMedian.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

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

    // Each preview row gathers a run of data rows, so no two tasks write one
    // cell. site(x, y, sx, row) folds data site (x, y) into preview column sx
    // of that preview row.
    template <typename SiteFn>
    void fill(int w, int h, const ImageProcessingStatus* status, SiteFn site) {
        std::vector<int> column(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) column[x] = static_cast<int>(static_cast<std::int64_t>(width) * x / w);
        forEachRow(height, [&](int sy) {
            // Data rows y with (height * y) / h == sy.
            const int first = static_cast<int>((static_cast<std::int64_t>(sy) * h + height - 1) / height);
            const int end = static_cast<int>((static_cast<std::int64_t>(sy + 1) * h + height - 1) / height);
            std::uint8_t* row = maxima.data() + static_cast<std::size_t>(sy) * width;
            for (int y = first; y < std::min(end, h); ++y) {
                site(y, column.data(), row);
                poll(status);
            }
        });
    }

    // The largest 7 x 7 median of each plane.
    void medianMaxima(const ImageProcessingStatus* status, int out[3]) const {
        std::vector<std::uint8_t> median(3 * n, 0);
        // The planes are independent: filtered side by side.
        auto plane = [&](int c) {
            constantTimeMedianFilter(maxima.data() + c * n, median.data() + c * n, width, height,
                                     static_cast<std::size_t>(width), static_cast<std::size_t>(width),
                                     kPreviewMedianRadius, 1, kMedianDefaultMemoryBudget);
            poll(status);
        };
        tbb::parallel_invoke([&] { plane(0); }, [&] { plane(1); }, [&] { plane(2); });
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
void markAndSpread(std::uint8_t* mask, int width, int height, const ImageProcessingStatus* status, MarkRow markRow) {
    const std::size_t w = static_cast<std::size_t>(width);
    const PoolBlock acrossBlock(w * height);
    std::uint8_t* const across = acrossBlock.as<std::uint8_t>();
    // Edges clamp: the window of an edge site repeats the edge site, so a
    // window holds the sites of its 7 that lie inside.
    static_assert(kSpread == 3, "the inner windows below are written out for three sites a side");
    const auto acrossSites = [width](const std::uint8_t* row, int x) {
        std::uint8_t v = 0;
        for (int k = std::max(x - kSpread, 0); k <= std::min(x + kSpread, width - 1); ++k) v |= row[k];
        return static_cast<std::uint8_t>(v & kColourBits);
    };
    // The loops below count to a local copy of the width: a count read
    // through the closure could change with any byte stored, which keeps
    // them from running several sites at a time.
    forEachRow(height, [&](int y) {
        const int n = width;
        std::uint8_t* row = mask + y * w;
        markRow(y, row);
        std::uint8_t* out = across + y * w;
        const int edge = std::min(kSpread, n);
        for (int x = 0; x < edge; ++x) out[x] = acrossSites(row, x);
        for (int x = kSpread; x < n - kSpread; ++x)
            out[x] =
                (row[x - 3] | row[x - 2] | row[x - 1] | row[x] | row[x + 1] | row[x + 2] | row[x + 3]) & kColourBits;
        for (int x = std::max(n - kSpread, edge); x < n; ++x) out[x] = acrossSites(row, x);
        poll(status);
    });
    forEachRow(height, [&](int y) {
        const int n = width;
        std::uint8_t* row = mask + y * w;
        const int top = std::max(y - kSpread, 0), bottom = std::min(y + kSpread, height - 1);
        if (bottom - top == 2 * kSpread) {
            const std::uint8_t *s0 = across + top * w, *s1 = s0 + w, *s2 = s1 + w, *s3 = s2 + w, *s4 = s3 + w,
                               *s5 = s4 + w, *s6 = s5 + w;
            for (int x = 0; x < n; ++x) row[x] |= s0[x] | s1[x] | s2[x] | s3[x] | s4[x] | s5[x] | s6[x];
        } else {
            for (int k = top; k <= bottom; ++k) {
                const std::uint8_t* src = across + k * w;
                for (int x = 0; x < n; ++x) row[x] |= src[x];
            }
        }
        poll(status);
    });
}

}  // namespace

void buildClippedMaskCfa(const std::uint16_t* pixels, int width, int height, const CfaColorTile& tile, int blockSide,
                         float clipFraction, const ImageProcessingStatus* status, std::uint8_t* mask,
                         float clipLevels[3]) {
    if (width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    Preview preview(width, height, std::max(blockSide, 1));
    preview.fill(width, height, status, [&](int y, const int* column, std::uint8_t* row) {
        std::size_t plane[6];
        for (int x = 0; x < 6; ++x) plane[x] = tile.at(x, y) * preview.n;
        const std::uint16_t* src = pixels + y * w;
        for (int x = 0, phase = 0; x < width; ++x, phase = phase == 5 ? 0 : phase + 1) {
            std::uint8_t& v = row[plane[phase] + column[x]];
            v = std::max<std::uint8_t>(v, static_cast<std::uint8_t>(src[x] >> 8));
        }
    });
    int maxima[3];
    preview.medianMaxima(status, maxima);

    int level[3];
    for (int c = 0; c < 3; ++c) {
        // Clamped before the conversion: a fraction out of range must not overflow it.
        const float scaled = static_cast<float>(maxima[c] << 8) * clipFraction;
        level[c] = scaled > 0.0f ? static_cast<int>(std::min(scaled, 65536.0f)) : 0;
        clipLevels[c] = static_cast<float>(level[c]) * (1.0f / 65535.0f);
    }
    markAndSpread(mask, width, height, status, [&](int y, std::uint8_t* row) {
        const std::uint16_t* src = pixels + y * w;
        int rowLevel[6];
        std::uint8_t rowFlag[6];
        for (int x = 0; x < 6; ++x) {
            rowLevel[x] = level[tile.at(x, y)];
            rowFlag[x] = kSiteFlag[tile.at(x, y)];
        }
        // The row's six-site pattern laid out over a run of a multiple of
        // six sites, so the run's sites are compared side by side.
        constexpr int kRun = 48;
        int runLevel[kRun];
        std::uint8_t runFlag[kRun];
        for (int x = 0; x < kRun; ++x) {
            runLevel[x] = rowLevel[x % 6];
            runFlag[x] = rowFlag[x % 6];
        }
        const int n = width;
        int x = 0;
        for (; x + kRun <= n; x += kRun)
            for (int k = 0; k < kRun; ++k) row[x + k] = src[x + k] >= runLevel[k] ? runFlag[k] : 0;
        for (int k = 0; x < n; ++x, ++k) row[x] = src[x] >= runLevel[k] ? runFlag[k] : 0;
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
    preview.fill(width, height, status, [&](int y, const int* column, std::uint8_t* row) {
        const PixelRGB<float>* src = pixels + y * w;
        for (int x = 0; x < width; ++x) {
            const float channel[3] = {src[x].r, src[x].g, src[x].b};
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = row[c * preview.n + column[x]];
                v = std::max(v, toByte(channel[c]));
            }
        }
    });
    int maxima[3];
    preview.medianMaxima(status, maxima);

    float level[3];
    for (int c = 0; c < 3; ++c) level[c] = static_cast<float>(maxima[c]) * (1.0f / 255.0f) * clipFraction;
    char line[96];
    std::snprintf(line, sizeof line, "maxR %f maxG %f maxB %f", level[0], level[1], level[2]);
    // The person at the terminal sees the levels the highlights were cut at;
    // a quiet host keeps them in the log file.
    LogConsoleLine(LogMessageType::Comment, line);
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
