/*
 * Replaces patches of a float plane with similar ones from shrunken copies of itself. The entry
 * points split interleaved pixels into planes, or copy a single one, and pass them to fpbdPlane.
 * Its first pass chooses one level and one weight per source pixel; its second gathers those
 * choices into a new buffer, which replaces the plane's data at the end. Both passes use lookup
 * tables that have to be filled before any row runs. Output is written only after the input has
 * been copied out, which is what permits filtering in place.
 */
#include "analysis/CrossScalePatchFilter.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <mutex>

#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

namespace vusk {

namespace {

constexpr int kPatch = 17, kHalf = 8, kPatchSamples = kPatch * kPatch;
// Keeps the level index at 8 or less, so it fits the 8-bit entries of chosen.
constexpr int kMaxPasses = 8;
constexpr int kMatchWeights = 65536;

float gWindow[kPatchSamples];
float gMatchWeights[kMatchWeights];
std::once_flag gWindowOnce, gWeightsOnce;

// Whole percent times 0.01 in single precision (80 % gives 0.79999995).
float levelFactor(float scalePercent) {
    // The range is tested before the cast because converting a float beyond int's range is
    // undefined. A negative or NaN percent fails the first comparison and becomes 0.
    const int percent = scalePercent >= 0.0f ? (scalePercent < 1.0e6f ? static_cast<int>(scalePercent) : 1000000) : 0;
    return static_cast<float>(percent) * 0.01f;
}

// Level factors above 1 would make levels larger than the plane.
bool refusesScale(float scale, const char* entry) {
    // The truncated percentage decides: 1.005 counts as 100 percent and passes.
    if (levelFactor(scale * 100.0f) <= 1.0f) return false;
    LogError("%s: scale %g above 1 is not supported; the image is left unchanged", entry, double(scale));
    return true;
}

// r, g, b of src into dst, a untouched: the input handed back unchanged.
void copyColour(const float* src, float* dst, int width, int height) {
    if (src == dst) return;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        for (int c = 1; c < 4; ++c) dst[4 * i + c] = src[4 * i + c];
    });
}

std::shared_ptr<image_t> newPlane(int width, int height) {
    auto plane = std::make_shared<image_t>();
    plane->width = width;
    plane->height = height;
    // downscaleImageArea adds into these samples and relies on the zeros.
    plane->data.assign(static_cast<std::size_t>(width) * height, 0.0f);
    return plane;
}

}  // namespace

void buildPatchWindow() {
    // Planes are filtered on several threads at once; call_once lets one caller fill the table
    // while the others wait for it.
    std::call_once(gWindowOnce, [] {
        const double c = 2.718281828459045 * static_cast<double>(0.7f);
        // With c about 1.903 the centre entry is 1, the middle of a side exp(-3.62) = 0.027 and a
        // corner exp(-7.24) = 0.0007. No entry is zero.
        auto a = [c](int n) { return static_cast<float>(n * 0.125 * c); };
        for (int i = -kHalf; i <= kHalf; ++i)
            for (int j = -kHalf; j <= kHalf; ++j)
                gWindow[(i + kHalf) * kPatch + j + kHalf] = std::exp(-std::pow(a(j), 2.0f) - std::pow(a(i), 2.0f));
    });
}

void buildMatchWeightTable() {
    std::call_once(gWeightsOnce, [] {
        constexpr double knots[10] = {1.0, 0.99, 0.96, 0.83, 0.38, 0.11, 0.02, 0.005, 0.0006, 0.0001};
        for (int k = 0; k < kMatchWeights; ++k) {
            // The step is 100 / 65536, so a difference of 0.01 moves almost exactly one knot. A
            // difference of 0.035 reads entry 2293, x = 3.4988, and gets 0.83 - 0.4988 * 0.45 =
            // 0.6055. From x = 9 on, a difference of about 0.09, the table is flat.
            const double x = k * 0.00152587890625;
            const int i = static_cast<int>(x);
            const double t0 = i < 10 ? knots[i] : 0.0001;
            const double t1 = i + 1 < 10 ? knots[i + 1] : 0.0001;
            gMatchWeights[k] = static_cast<float>((x - i) * (t1 - t0) + t0);
        }
    });
}

const float* patchWindow() {
    buildPatchWindow();
    return gWindow;
}

const float* matchWeightTable() {
    buildMatchWeightTable();
    return gMatchWeights;
}

float matchWeight(float difference) {
    const float index = difference * 65534.0f;
    // Samples more than 1 apart (and NaN) take the last, smallest weight.
    if (!(index < static_cast<float>(kMatchWeights - 1))) return matchWeightTable()[kMatchWeights - 1];
    return matchWeightTable()[index > 0.0f ? static_cast<int>(index) : 0];
}

std::shared_ptr<image_t> downscaleImageArea(const image_t& src, int nw, int nh) {
    auto out = newPlane(std::max(nw, 0), std::max(nh, 0));
    if (out->data.empty()) return out;
    std::vector<float> count(out->data.size(), 0.0f);
    for (int y = 0; y < src.height; ++y) {
        // Each source row goes to one target row, so blocks are uneven when the ratio is not
        // whole: 5 samples onto 2 go 0, 0, 0, 1, 1. The 64-bit product cannot overflow.
        const int ty = static_cast<int>(static_cast<std::int64_t>(y) * nh / src.height);
        for (int x = 0; x < src.width; ++x) {
            const int tx = static_cast<int>(static_cast<std::int64_t>(x) * nw / src.width);
            const std::size_t t = static_cast<std::size_t>(ty) * nw + tx;
            out->data[t] += src.data[static_cast<std::size_t>(y) * src.width + x];
            count[t] += 1.0f;
        }
    }
    // Dividing by the real count makes uneven blocks true averages; a target sample that received
    // nothing stays 0.
    for (std::size_t t = 0; t < out->data.size(); ++t)
        if (count[t] > 0.0f) out->data[t] /= count[t];
    return out;
}

float sampleImageBilinear(const image_t& image, float u, float v) {
    const int w = image.width, h = image.height;
    // Sample i is centred at (i + 0.5) / w. At u = 0, fx is -0.5 and cell picks column 0, so tx =
    // -0.5 and the row gives 1.5 * s0 - 0.5 * s1, continuing the line through both samples.
    const float fx = static_cast<float>(w) * u - 0.5f, fy = static_cast<float>(h) * v - 0.5f;
    auto cell = [](float f, int n) {
        int i = static_cast<int>(std::floor(f));
        if (i < 0)
            i = 0;
        else if (i + 1 >= n)
            i = n - 2;
        // For n = 1 the branch above can yield -1; with this floor and the min on x1 and y1 both
        // neighbours become the same sample. An empty plane has no valid index and must not be
        // passed.
        return std::max(i, 0);
    };
    const int x0 = cell(fx, w), y0 = cell(fy, h);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    auto s = [&](int x, int y) { return image.data[static_cast<std::size_t>(y) * w + x]; };
    return (tx * s(x1, y0) + (1.0f - tx) * s(x0, y0)) * (1.0f - ty) + (tx * s(x1, y1) + (1.0f - tx) * s(x0, y1)) * ty;
}

std::vector<std::pair<int, int>> fpbdLevelSizes(int width, int height, float scalePercent) {
    std::vector<std::pair<int, int>> sizes;
    const float factor = levelFactor(scalePercent);
    if (factor > 1.0f) return sizes;
    float fw = static_cast<float>(width), fh = static_cast<float>(height);
    int pw = width, ph = height;
    // The fractional sizes carry over, so truncation does not build up. A repeated size adds no
    // level but uses up a pass, so 100 percent yields an empty list. 200 x 100 at 50 percent gives
    // (100, 50), then stops at 50 x 25 because a side is below 32.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        fw = fw * factor;
        fh = fh * factor;
        const int nw = static_cast<int>(fw), nh = static_cast<int>(fh);
        if (nw == pw && nh == ph) continue;
        pw = nw;
        ph = nh;
        if (nw < 32 || nh < 32) break;
        sizes.emplace_back(nw, nh);
    }
    return sizes;
}

void fpbdPlane(const std::shared_ptr<image_t>& plane, float scalePercent, float amount) {
    const int W = plane->width, H = plane->height;
    if (W <= 0 || H <= 0) return;
    if (levelFactor(scalePercent) > 1.0f) {
        LogError("fpbd: scale %g%% above 100%% is not supported; the plane is left unchanged", double(scalePercent));
        return;
    }
    // The gather pass reads gWindow directly, so it has to be filled by now.
    buildPatchWindow();
    buildMatchWeightTable();
    // Level 0 is the plane itself, shared and not copied, so plane->data must stay unchanged until
    // both passes are done. The other levels are averaged from the full-size plane, not from one
    // another.
    std::vector<std::shared_ptr<image_t>> levels{plane};
    for (auto [nw, nh] : fpbdLevelSizes(W, H, scalePercent)) levels.push_back(downscaleImageArea(*plane, nw, nh));
    const int n = static_cast<int>(levels.size());
    if (n == 1) return;  // only the plane itself: every pixel pastes its own neighbourhood

    // Where each pixel of the plane falls in each level.
    std::vector<std::vector<int>> levelX(n), levelY(n);
    for (int k = 0; k < n; ++k) {
        levelX[k].resize(W);
        levelY[k].resize(H);
        for (int x = 0; x < W; ++x)
            levelX[k][x] = static_cast<int>(static_cast<std::int64_t>(levels[k]->width) * x / W);
        for (int y = 0; y < H; ++y)
            levelY[k][y] = static_cast<int>(static_cast<std::int64_t>(levels[k]->height) * y / H);
    }
    // An amount of 0.1 accepts a mean squared difference up to 0.01, an RMS difference of 0.1 per
    // sample.
    const float threshold = amount * amount;
    const std::size_t count = static_cast<std::size_t>(W) * H;
    std::vector<std::uint8_t> chosen(count);
    std::vector<float> weight(count);

    // Each pixel's chosen level and its match weight.
    forEachRow(H, [&](int y) {
        // A level's patch is refilled only when the pixel moves to another
        // sample of the level (coarse levels keep theirs for several pixels).
        std::vector<float> slots(static_cast<std::size_t>(n) * kPatchSamples);
        // Comparing columns is enough because y, and with it the level's row, is fixed here; -1
        // matches no column, so the first pixel fills every level. At half size, pixels 10 and 11
        // share column 5 and one fill.
        std::vector<int> filledAt(static_cast<std::size_t>(n), -1);
        float reference[kPatchSamples];
        const float* slot = nullptr;
        auto fill = [&](int k, int x, float* out) {
            const image_t& level = *levels[k];
            const int xk = levelX[k][x], yk = levelY[k][y];
            const bool inside = xk >= kHalf && xk + kHalf < level.width;
            int cols[kPatch];
            for (int c = 0; c < kPatch; ++c) cols[c] = std::clamp(xk - kHalf + c, 0, level.width - 1);
            for (int r = 0; r < kPatch; ++r) {
                const float* row =
                    level.data.data() +
                    static_cast<std::size_t>(std::clamp(yk - kHalf + r, 0, level.height - 1)) * level.width;
                if (inside)
                    std::copy_n(row + xk - kHalf, kPatch, out + r * kPatch);
                else
                    for (int c = 0; c < kPatch; ++c) out[r * kPatch + c] = row[cols[c]];
            }
        };
        // The mean squared difference, summed four samples at a time.
        auto meanSquaredDifference = [&] {
            // 289 is 72 * 4 + 1, which leaves one sample for the tail loop. Regrouping the
            // additions can change the last bits and so decide between nearly equal levels.
            float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int s = 0;
            for (; s + 4 <= kPatchSamples; s += 4)
                for (int l = 0; l < 4; ++l) {
                    const float d = slot[s + l] - reference[s + l];
                    lanes[l] += d * d;
                }
            float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            for (; s < kPatchSamples; ++s) sum += (slot[s] - reference[s]) * (slot[s] - reference[s]);
            return sum * 0.0034602077f;
        };
        for (int x = 0; x < W; ++x) {
            fill(0, x, reference);
            int best = 0;
            float bestDifference = 10000.0f, bestWeight = 1.0f;
            for (int k = 1; k < n; ++k) {
                float* own = slots.data() + static_cast<std::size_t>(k) * kPatchSamples;
                if (filledAt[k] != levelX[k][x]) {
                    fill(k, x, own);
                    filledAt[k] = levelX[k][x];
                }
                slot = own;
                const float difference = meanSquaredDifference();
                // Ties go to the earlier, larger level, and a NaN difference never wins. If
                // nothing gets below 10000, best stays 0 with weight 1.
                if (difference < bestDifference) {
                    bestDifference = difference;
                    best = k;
                    bestWeight = matchWeight(difference);
                }
            }
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            const bool accepted = !(bestDifference > threshold);
            chosen[i] = static_cast<std::uint8_t>(accepted ? best : 0);
            weight[i] = accepted ? bestWeight : 1.0f;
        }
    });

    // Every target gathers the pastes that cover it, sources in raster
    // order, as a scatter of the pastes in raster order would sum them.
    std::vector<float> result(count);
    // Each result sample is written by one task only, so the rows need no locks.
    forEachRow(H, [&](int ty) {
        for (int tx = 0; tx < W; ++tx) {
            const float own = plane->data[static_cast<std::size_t>(ty) * W + tx];
            float sum = 0.0f, weights = 0.0f;
            for (int sy = std::max(ty - kHalf, 0); sy <= std::min(ty + kHalf, H - 1); ++sy) {
                const int dy = ty - sy;
                for (int sx = std::max(tx - kHalf, 0); sx <= std::min(tx + kHalf, W - 1); ++sx) {
                    const int dx = tx - sx;
                    const std::size_t s = static_cast<std::size_t>(sy) * W + sx;
                    const int k = chosen[s];
                    const float g = gWindow[(dy + kHalf) * kPatch + dx + kHalf] * weight[s];
                    // A source pasting its own neighbourhood gives the target's value.
                    float sample = own;
                    if (k != 0) {
                        const image_t& level = *levels[k];
                        // The offset is applied in level samples, unscaled: with a half-size
                        // level, a source at column 100 maps to 50 and a target 3 to its right
                        // reads 53, not 51.
                        const int lx = std::clamp(levelX[k][sx] + dx, 0, level.width - 1);
                        const int ly = std::clamp(levelY[k][sy] + dy, 0, level.height - 1);
                        sample = level.data[static_cast<std::size_t>(ly) * level.width + lx];
                    }
                    sum += g * sample;
                    weights += g;
                }
            }
            // The target is one of its own sources, at window entry 1 and a match weight of about
            // 0.0001 or more, so the divisor is not zero.
            result[static_cast<std::size_t>(ty) * W + tx] = sum / weights;
        }
    });
    plane->data.swap(result);
}

void fpbdGray(const float* src, float* dst, int width, int height, float scale, float smooth, float amount) {
    std::cout << "fpbd gray:"
              << "[" << width << "x" << height << "]"
              << " amount:" << amount << " scale:" << scale << " smooth:" << smooth << std::endl;
    if (width <= 0 || height <= 0) return;
    if (refusesScale(scale, "fpbd gray")) {
        if (src != dst) std::copy(src, src + static_cast<std::size_t>(width) * height, dst);
        return;
    }
    auto plane = newPlane(width, height);
    std::copy(src, src + plane->data.size(), plane->data.begin());
    fpbdPlane(plane, scale * 100.0f, amount);
    std::copy(plane->data.begin(), plane->data.end(), dst);
}

void fpbdRgb(const float* src, float* dst, int width, int height, float scale, float amount) {
    if (width <= 0 || height <= 0) return;
    if (refusesScale(scale, "fpbd rgb")) return copyColour(src, dst, width, height);
    std::shared_ptr<image_t> planes[3];
    for (int c = 0; c < 3; ++c) planes[c] = newPlane(width, height);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        for (int c = 0; c < 3; ++c) planes[c]->data[i] = src[4 * i + 1 + c];
    });
    // Each task owns one plane. The 0.2 is applied before squaring: an amount of 0.5 gives a
    // threshold of 0.1 * 0.1 = 0.01.
    tbb::parallel_for(0, 3, [&](int c) { fpbdPlane(planes[c], scale * 100.0f, amount * 0.2f); });
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        for (int c = 0; c < 3; ++c) dst[4 * i + 1 + c] = planes[c]->data[i];
    });
}

void fpbdChroma(const float* src, float* dst, int width, int height, float scale, float smooth, float amount,
                float chromaScale) {
    if (width <= 0 || height <= 0) return;
    if (refusesScale(scale, "fpbd chroma")) return copyColour(src, dst, width, height);
    // Comparing before the cast keeps a NaN or too large scale out of the conversion; it gives 0
    // and is refused below.
    const int cw = chromaScale <= 1.0f ? static_cast<int>(static_cast<float>(width) * chromaScale) : 0;
    const int ch = chromaScale <= 1.0f ? static_cast<int>(static_cast<float>(height) * chromaScale) : 0;
    if (!(chromaScale <= 1.0f) || cw < 2 || ch < 2) {
        LogError(
            "fpbd chroma: chroma scale %g gives %dx%d chroma planes (at most 1 and 2x2 needed); the image "
            "is left unchanged",
            double(chromaScale), cw, ch);
        return copyColour(src, dst, width, height);
    }
    auto Y = newPlane(width, height), Cb = newPlane(width, height), Cr = newPlane(width, height);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const float r = src[4 * i + 1], g = src[4 * i + 2], b = src[4 * i + 3];
        // The luma coefficients sum to 1 and those of each chroma plane to 0, so a grey pixel has
        // Cb = Cr = 0. Y stays at full size and is not filtered.
        Y->data[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        Cb->data[i] = 0.5f * b - (0.169f * r + 0.331f * g);
        Cr->data[i] = 0.5f * r - 0.419f * g - 0.081f * b;
    });
    std::shared_ptr<image_t> chroma[2] = {downscaleImageArea(*Cb, cw, ch), downscaleImageArea(*Cr, cw, ch)};
    Cb.reset();
    Cr.reset();
    tbb::parallel_for(0, 2, [&](int c) { fpbdPlane(chroma[c], scale * 100.0f, amount * 0.2f); });
    // The radius counts samples of the reduced planes: at a chroma scale of 0.5, a radius of 5
    // spans about 10 image pixels.
    if (smooth > 0.0f)
        for (auto& plane : chroma) guidedFilter(plane->data.data(), plane->data.data(), cw, ch, smooth * 5.0f, 0.07f);
    forEachRow(height, [&](int y) {
        const float v = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float cb = sampleImageBilinear(*chroma[0], u, v), cr = sampleImageBilinear(*chroma[1], u, v);
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const float y0 = Y->data[i];
            // The rounded coefficients invert the forward step only approximately: pure red has Y
            // = 0.299, Cb = -0.169, Cr = 0.5 and returns as about (1, 0.0001, -0.0005). Nothing is
            // clamped.
            dst[4 * i + 1] = y0 + 1.402f * cr;
            dst[4 * i + 2] = y0 - 0.344f * cb - 0.714f * cr;
            dst[4 * i + 3] = y0 + 1.772f * cb;
        }
    });
}

}  // namespace vusk
