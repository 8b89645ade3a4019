// The raw clean-up step of the processing driver: a fourth-root domain,
// denoised half-size colour planes, the planar demosaic, a capped luminance
// blend back to 16 bits and the rebuild of clipped green.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "core/MemoryManager.h"
#include "filters/ConstantTimeMedian.h"
#include "filters/HIFilterDenoise.h"
#include "frame/Log.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/ChromaticAberration.h"
#include "raw/BayerPlanesDemosaic.h"
#include "raw/FlaggedRegionExtraction.h"
#include "raw/RawProcessor.h"

namespace vusk {

namespace {

// The fourth-root domain spreads the shadows' noise like the highlights'; the
// offset keeps the root's slope finite at 0.
constexpr float kRootOffset = 1000.0f;
constexpr float kRootScale = 0.003921569f;  // 1 / 255
inline float toRoot(float v) { return std::sqrt(std::sqrt(v + kRootOffset)) * kRootScale; }

// x is already scaled by 255. NaN and values past 32 bits write 0.
inline ushort fromScaledRoot(float x) {
    const float x2 = x * x;
    const float v = x2 * x2 - kRootOffset;
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<ushort>(std::clamp(static_cast<int>(v), 0, 65535));
}

constexpr float kLumaR = 0.299f, kLumaG = 0.587f, kLumaB = 0.114f;
// The denoiser's strength per unit of noise level.
constexpr float kDenoiseStrength = 0.0046f;
// At most this share of the way from the undenoised luminance to the denoised one.
constexpr float kLumaBlendCap = 0.45f;
// ISO above 100 adds noise level 1.5 per sqrt(ISO steps of 25600).
constexpr float kIsoNoiseSlope = 1.5f;
constexpr float kIsoNoiseUnit = 3.90625e-5f;  // 1 / 25600

constexpr int kPreviewSide = 512;
constexpr int kPreviewMedianRadius = 3;
constexpr float kClipShare = 0.95f;
// The mask grows this many pixels on every side.
constexpr int kMaskDilations = 3;
// The working planes start on cache lines.
constexpr std::size_t kBlockFloats = 16;

// A buffer of LibRaw's memory manager, freed through it.
class LibRawBuffer {
public:
    LibRawBuffer(RawProcessor& owner, void* p, void (RawProcessor::*release)(void*))
        : owner_(owner), p_(p), release_(release) {}
    ~LibRawBuffer() { (owner_.*release_)(p_); }
    LibRawBuffer(const LibRawBuffer&) = delete;
    LibRawBuffer& operator=(const LibRawBuffer&) = delete;
    float* floats() const { return static_cast<float*>(p_); }

private:
    RawProcessor& owner_;
    void* p_;
    void (RawProcessor::*release_)(void*);
};

}  // namespace

float RawProcessor::rawNoiseLevel() {
    const std::string make = imgdata.idata.make, model = imgdata.idata.model;
    const auto profile = CamerasProfiles::instance().query(make, model, "");
    const float base = profile && profile->noiseLevel ? *profile->noiseLevel : 1.0f;
    const float iso = imgdata.other.iso_speed;
    const float level = iso > 100.0f ? base + kIsoNoiseSlope * std::sqrt((iso - 100.0f) * kIsoNoiseUnit) : base;
    LogComment("[Raw opening] Raw noiseLevel: %f", static_cast<double>(level));
    return level;
}

void RawProcessor::markClippedChannels(std::uint8_t* mask) {
    const int colors = imgdata.idata.colors;
    if (colors != 3 && colors != 4) return;
    const int W = imgdata.sizes.width, H = imgdata.sizes.height;
    if (W <= 0 || H <= 0) return;
    const auto* image = imgdata.image;
    const int pw = std::min(W, kPreviewSide), ph = std::min(H, kPreviewSide);
    const std::size_t pn = static_cast<std::size_t>(pw) * ph;
    std::vector<std::uint8_t> preview(3 * pn), filtered(3 * pn);
    tbb::parallel_for(0, ph, [&](int py) {
        const std::size_t row = static_cast<std::size_t>(static_cast<std::int64_t>(H) * py / ph) * W;
        for (int px = 0; px < pw; ++px) {
            const auto& p = image[row + static_cast<std::int64_t>(W) * px / pw];
            for (int c = 0; c < 3; ++c) preview[c * pn + static_cast<std::size_t>(py) * pw + px] = p[c] >> 8;
        }
    });
    int threshold[3];
    for (int c = 0; c < 3; ++c) {
        constantTimeMedianFilter(preview.data() + c * pn, filtered.data() + c * pn, pw, ph, pw, pw,
                                 kPreviewMedianRadius, 1, kMedianDefaultMemoryBudget);
        const int largest = *std::max_element(filtered.begin() + c * pn, filtered.begin() + (c + 1) * pn);
        threshold[c] = static_cast<int>(static_cast<float>(largest * 256) * kClipShare);
    }
    tbb::parallel_for(0, H, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            const auto& p = image[row + x];
            std::uint8_t m = 0;
            for (int c = 0; c < 3; ++c)
                if (threshold[c] > 0 && p[c] >= threshold[c]) m |= static_cast<std::uint8_t>(1 << c);
            mask[row + x] = m;
        }
    });
    // Three 3 x 3 dilations with clamped borders are the OR over the 7 x 7
    // square cut to the image: one pass along the rows, one down the columns.
    std::vector<std::uint8_t> rowsDilated(static_cast<std::size_t>(W) * H);
    tbb::parallel_for(0, H, [&](int y) {
        const std::uint8_t* in = mask + static_cast<std::size_t>(y) * W;
        std::uint8_t* out = rowsDilated.data() + static_cast<std::size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            std::uint8_t m = 0;
            for (int k = std::max(x - kMaskDilations, 0), e = std::min(x + kMaskDilations, W - 1); k <= e; ++k)
                m |= in[k];
            out[x] = m;
        }
    });
    tbb::parallel_for(0, H, [&](int y) {
        std::uint8_t* out = mask + static_cast<std::size_t>(y) * W;
        const int first = std::max(y - kMaskDilations, 0), last = std::min(y + kMaskDilations, H - 1);
        std::memcpy(out, rowsDilated.data() + static_cast<std::size_t>(first) * W, W);
        for (int k = first + 1; k <= last; ++k) {
            const std::uint8_t* in = rowsDilated.data() + static_cast<std::size_t>(k) * W;
            for (int x = 0; x < W; ++x) out[x] |= in[x];
        }
    });
}

void RawProcessor::reconstructClippedHighlights(const std::uint8_t* mask) {
    const std::size_t n = static_cast<std::size_t>(imgdata.sizes.width) * imgdata.sizes.height;
    PoolBlock pixels(n * sizeof(PixelRGB<float>));
    reconstructClippedHighlights(mask, pixels.as<PixelRGB<float>>());
}

void RawProcessor::reconstructClippedHighlights(const std::uint8_t* mask, PixelRGB<float>* pixels) {
    const int colors = imgdata.idata.colors;
    if (colors != 3 && colors != 4) return;
    const int W = imgdata.sizes.width, H = imgdata.sizes.height;
    if (W <= 0 || H <= 0) return;
    int level = 65535;
    for (int c = 0; c < 3; ++c) level = std::min(level, static_cast<int>(imgdata.color.pre_mul[c] * 65535.0f));
    // Without a positive multiplier there is no clip level to scale by.
    if (level <= 0) return;
    const float toUnit = 1.0f / static_cast<float>(level);
    auto* image = imgdata.image;
    tbb::parallel_for(0, H, [&](int y) {
        for (std::size_t i = static_cast<std::size_t>(y) * W, e = i + W; i < e; ++i)
            pixels[i] = {image[i][0] * toUnit, image[i][1] * toUnit, image[i][2] * toUnit};
    });
    extractFlaggedRegions(pixels, mask, W, H);
    const float scale = static_cast<float>(level);
    auto back = [scale](float v) {
        const float x = v * scale;
        if (!(x > -2147483648.0f && x < 2147483648.0f)) return ushort(0);
        return static_cast<ushort>(std::clamp(static_cast<int>(x), 0, 65535));
    };
    tbb::parallel_for(0, H, [&](int y) {
        for (std::size_t i = static_cast<std::size_t>(y) * W, e = i + W; i < e; ++i) {
            image[i][0] = back(pixels[i].r);
            image[i][1] = back(pixels[i].g);
            image[i][2] = back(pixels[i].b);
        }
    });
}

void RawProcessor::denoiseAndInterpolate(bool mosaicInput) {
    const float noiseLevel = rawNoiseLevel();
    const int W = imgdata.sizes.width, H = imgdata.sizes.height;
    // The half-size planes need at least one 2 x 2 cell.
    if (W < 2 || H < 2 || !imgdata.image) return;
    const int hw = W / 2, hh = H / 2;
    const std::size_t n = static_cast<std::size_t>(W) * H, hn = static_cast<std::size_t>(hw) * hh;
    auto* image = imgdata.image;
    using Release = void (RawProcessor::*)(void*);
    const Release release = &RawProcessor::free;
    // The mask outlives the working planes, which go before the green rebuild.
    LibRawBuffer maskBuffer(*this, malloc(n), release);
    auto* mask = static_cast<std::uint8_t*>(static_cast<void*>(maskBuffer.floats()));
    // One pool block holds the undenoised luminance, the guide and the eight
    // half-size planes, then the three-float pixels of the green rebuild:
    // its pages are mapped once, and the demosaics keep no full-size image.
    // (Given back, it serves the opening's next image of the frame's size.)
    const auto aligned = [](std::size_t floats) { return (floats + kBlockFloats - 1) / kBlockFloats * kBlockFloats; };
    const std::size_t planesAt = aligned(n) + aligned(hn);
    PoolBlock work(std::max(3 * n, planesAt + 8 * aligned(hn)) * sizeof(float));
    {
        float* luma = work.as<float>();
        float* guide = luma + aligned(n);
        float* planes[8];
        for (int k = 0; k < 8; ++k) planes[k] = luma + planesAt + k * aligned(hn);

        int redColumn = 0, redRow = 0;
        // LibRaw's colour of a site repeats every 16 rows and columns for every
        // pattern that reaches here.
        int colour[16][16] = {};
        if (mosaicInput) {
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c) colour[r][c] = fcol(r, c);
            // One task per half row, its rows and columns in order: with an odd
            // size the extra last row or column shares the entry of the one two
            // before and, written after it, is the one the plane keeps.
            tbb::parallel_for(0, hh, [&](int y) {
                const int lastRow = y == hh - 1 ? H - 1 : 2 * y + 1;
                for (int r = 2 * y; r <= lastRow; ++r) {
                    const std::size_t entryRow = static_cast<std::size_t>(y) * hw;
                    for (int c = 0; c < W; ++c)
                        planes[rawPlaneIndex(r, c)][entryRow + std::min(c / 2, hw - 1)] =
                            toRoot(image[static_cast<std::size_t>(r) * W + c][colour[r & 15][c & 15]]);
                }
            });
            bool found = false;
            for (int r = 0; r < 2 && !found; ++r)
                for (int c = 0; c < 2 && !found; ++c)
                    if (fcol(r, c) == 0) redColumn = c, redRow = r, found = true;
        } else {
            LibRawBuffer pixelBuffer(*this, malloc(4 * n * sizeof(float)), release);
            float* pixels = pixelBuffer.floats();
            tbb::parallel_for(0, H, [&](int y) {
                for (std::size_t i = static_cast<std::size_t>(y) * W, e = i + W; i < e; ++i) {
                    float* p = pixels + 4 * i;
                    p[0] = 0.0f;
                    for (int c = 0; c < 3; ++c) p[c + 1] = toRoot(image[i][c]);
                }
            });
            float red = 0, green = 0, blue = 0;
            chromaticAberrationsEstimate(pixels, W, H, red, green, blue);
            chromaticAberrationReduce(pixels, W, H, red, green, blue, false);
            tbb::parallel_for(0, hh, [&](int y) {
                const float* top = pixels + 4 * static_cast<std::size_t>(2 * y) * W;
                const float* bottom = top + 4 * static_cast<std::size_t>(W);
                for (int x = 0; x < hw; ++x) {
                    const std::size_t e = static_cast<std::size_t>(y) * hw + x;
                    planes[0][e] = top[4 * (2 * x) + 1];
                    planes[1][e] = top[4 * (2 * x + 1) + 2];
                    planes[2][e] = bottom[4 * (2 * x) + 2];
                    planes[3][e] = bottom[4 * (2 * x + 1) + 3];
                }
            });
        }

        tbb::parallel_invoke(
            [&] { markClippedChannels(mask); },
            [&] {
                tbb::parallel_for(std::size_t(0), static_cast<std::size_t>(hh), [&](std::size_t y) {
                    for (std::size_t e = y * hw, end = e + hw; e < end; ++e) {
                        const float a = planes[0][e], b = planes[1][e], c = planes[2][e], d = planes[3][e];
                        guide[e] = (std::min({a, b, c, d}) + std::max({a, b, c, d})) * 0.5f;
                    }
                });
                const float* sources[4] = {planes[0], planes[1], planes[2], planes[3]};
                denoiseWithHIFilter(sources, guide, planes + 4, 4, hw, hh, noiseLevel * kDenoiseStrength, nullptr,
                                    false);
            },
            [&] {
                if (mosaicInput) {
                    demosaicBayerRows(
                        W, H, redColumn, redRow,
                        [&](int y0, int y1, float* rows) {
                            for (int r = y0; r < y1; ++r, rows += W)
                                for (int c = 0; c < W; ++c)
                                    rows[c] =
                                        toRoot(image[static_cast<std::size_t>(r) * W + c][colour[r & 15][c & 15]]);
                        },
                        [&](int y0, int y1, const float* R, const float* G, const float* B) {
                            float* out = luma + static_cast<std::size_t>(y0) * W;
                            for (std::size_t k = 0, e = static_cast<std::size_t>(y1 - y0) * W; k < e; ++k)
                                out[k] = kLumaR * R[k] + kLumaG * G[k] + kLumaB * B[k];
                        });
                } else {
                    tbb::parallel_for(0, H, [&](int y) {
                        for (std::size_t i = static_cast<std::size_t>(y) * W, e = i + W; i < e; ++i)
                            luma[i] = kLumaR * toRoot(image[i][0]) + kLumaG * toRoot(image[i][1]) +
                                      kLumaB * toRoot(image[i][2]);
                    });
                }
            });

        // The demosaic of the denoised planes, blended straight into the image.
        const float s = std::min(std::max(noiseLevel - 1.0f, 0.0f), 1.0f) * kLumaBlendCap;
        demosaicBayerRows(
            W, H, redColumn, redRow,
            [&](int y0, int y1, float* rows) {
                for (int r = y0; r < y1; ++r, rows += W) {
                    const std::size_t entryRow = static_cast<std::size_t>(std::min(r / 2, hh - 1)) * hw;
                    for (int c = 0; c < W; ++c)
                        rows[c] = planes[4 + rawPlaneIndex(r, c)][entryRow + std::min(c / 2, hw - 1)];
                }
            },
            [&](int y0, int y1, const float* Rs, const float* Gs, const float* Bs) {
                const std::size_t first = static_cast<std::size_t>(y0) * W;
                for (std::size_t k = 0, e = static_cast<std::size_t>(y1 - y0) * W; k < e; ++k) {
                    const std::size_t i = first + k;
                    const float R = Rs[k], G = Gs[k], B = Bs[k];
                    const float Y = kLumaR * R + kLumaG * G + kLumaB * B;
                    const float Yb = luma[i] + (Y - luma[i]) * s;
                    const float Cb = 0.5f * B - (0.169f * R + 0.331f * G);
                    const float Cr = 0.5f * R - 0.419f * G - 0.081f * B;
                    image[i][0] = fromScaledRoot(255.0f * (Yb + 1.402f * Cr));
                    image[i][1] = fromScaledRoot(255.0f * (Yb - 0.344f * Cb - 0.714f * Cr));
                    image[i][2] = fromScaledRoot(255.0f * (Yb + 1.772f * Cb));
                }
            });
    }
    reconstructClippedHighlights(mask, work.as<PixelRGB<float>>());
}

}  // namespace vusk
