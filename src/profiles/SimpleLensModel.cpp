/*
 * Bends an image about its centre by the arctangent of the radius, and finds the bend and scale
 * that best match a target by exhaustive trial. The point function maps one output pixel to its
 * source position; the warp calls it for each pixel and samples bilinearly. The search shrinks
 * both images to one small size, warps the small image with each amount and scale pair in parallel
 * tasks, and keeps the pair with the lowest border-weighted squared difference.
 */
#include "profiles/SimpleLensModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "color/ImageDataResample.h"
#include "filters/PointSamplers.h"

namespace vusk {

namespace {

// The search works on a small copy: wide enough to see the bending of the
// borders, small enough for 13 x 701 remaps.
constexpr int kWorkingWidth = 64;

void checkCancel(const std::shared_ptr<ImageProcessingStatus>& status) {
    if (status) status->throwIfCanceled();
}

float maxChannel(const PixelRGB<float>& p) { return std::max(p.r, std::max(p.g, p.b)); }

}  // namespace

// Offsets are in image widths on both axes, so the bend is circular whatever the aspect. Dividing
// by the diagonal makes t equal 1.5 * amount at a corner: amount 0.2 gives t = 0.3 and g =
// atan(0.3) / 0.3, about 0.97, so at scale 1 the corner samples 97% of the way out. A negative
// amount gives g = 1, and only the scale acts.
void simpleLensModelPoint(int width, int height, float amount, float scale, float x, float y, float* outX,
                          float* outY) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    float k = 3.0f * amount;
    if (k == 0.0f) k = 0.00001f;
    const float aspect = H / W;
    const float u = x / W - 0.5f, v = y / W - 0.5f * aspect;
    const float r = std::sqrt(u * u + v * v);
    const float t = r * k / std::sqrt(1.0f + aspect * aspect);
    // At the centre r is 0 and atan(t) / t would be 0 / 0, so its limit 1 is used.
    const float g = t > 0.0f ? std::atan(t) / t : 1.0f;
    *outX = (g * u * scale + 0.5f) * W;
    *outY = (g * v * scale + 0.5f * aspect) * W;
}

void warpSimpleLensModel(const PixelRGB<float>* source, PixelRGB<float>* destination, int width, int height,
                         float amount, float scale, std::shared_ptr<ImageProcessingStatus> status) {
    for (int y = 0; y < height; ++y) {
        PixelRGB<float>* row = destination + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            float sx, sy;
            simpleLensModelPoint(width, height, amount, scale, static_cast<float>(x), static_cast<float>(y), &sx, &sy);
            const auto s = sampleBilinear(source, width, height, sx, sy);
            row[x] = {s.r, s.g, s.b};
        }
        checkCancel(status);
    }
}

void estimateAutoLensCorrectionAmount(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                                      std::shared_ptr<const _ImageData<PixelRGB<float>>> target, float* amount,
                                      float* scale, std::shared_ptr<ImageProcessingStatus> status) {
    if (!target || !image || image->width() <= 0 || image->height() <= 0) return;
    const int W = std::min({kWorkingWidth, target->width(), image->width()});
    // The height follows the image's aspect, rounded down: 6000 x 4000 becomes 64 x 42. A very
    // wide strip can reach 0 rows, and the outputs then stay untouched.
    const int H = static_cast<int>(static_cast<std::int64_t>(image->height()) * W / image->width());
    if (W <= 0 || H <= 0) return;
    const auto smallTarget = resized(*target, {W, H});
    const auto smallImage = resized(*image, {W, H});
    if (!smallTarget || !smallImage) return;
    const std::size_t pixels = static_cast<std::size_t>(W) * H;
    // Per pixel: the border weight and the target's brightest channel, which
    // every candidate compares against.
    std::vector<float> weights(pixels), targetMax(pixels);
    const double area = static_cast<double>(W) * H;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = W / 2 - x, dy = H / 2 - y;
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            // Squared distance from the centre in widths: 0 in the middle, 0.25 halfway down the
            // left edge.
            weights[i] = static_cast<float>(dx * dx + dy * dy) / static_cast<float>(W * W);
            targetMax[i] = maxChannel(smallTarget->data()[i]);
        }

    // Every candidate pair is independent: the 9113 remaps run in parallel and
    // the smallest cost wins, the earlier pair on ties as in a plain loop.
    struct Best {
        double cost = DBL_MAX;
        int index = -1;
    };
    constexpr int kScales = 13, kAmounts = 701;
    std::vector<float> scales(kScales), amounts(kAmounts);
    float s = 0.85f;
    for (int i = 0; i < kScales; ++i, s += 0.012f) scales[i] = s;
    float a = 0.0f;
    for (int i = 0; i < kAmounts; ++i, a += 0.001f) amounts[i] = a;
    const auto* source = smallImage->data();
    const Best best = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, kScales * kAmounts), Best{},
        [&](const tbb::blocked_range<int>& range, Best found) {
            // Tasks share the source and the tables read-only, but each needs its own buffer to
            // warp into.
            std::vector<PixelRGB<float>> warped(pixels);
            for (int c = range.begin(); c != range.end(); ++c) {
                // c encodes the pair: 1500 means scale 1500 / 701 = 2 (about 0.874) and amount
                // 1500 % 701 = 98 (about 0.098).
                warpSimpleLensModel(source, warped.data(), W, H, amounts[c % kAmounts], scales[c / kAmounts], status);
                double cost = 0.0;
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * W + x;
                        const float d = maxChannel(warped[i]) - targetMax[i];
                        cost += static_cast<float>(weights[i] * d * d / static_cast<float>(area));
                    }
                    checkCancel(status);
                }
                if (cost < found.cost) found = {cost, c};
            }
            return found;
        },
        [](const Best& l, const Best& r) {
            if (r.cost < l.cost || (r.cost == l.cost && r.index >= 0 && (l.index < 0 || r.index < l.index))) return r;
            return l;
        });
    // No cost fell below DBL_MAX, as when NaN pixels make every comparison false.
    if (best.index < 0) {
        *amount = 0.0f;
        *scale = 0.0f;
        return;
    }
    *amount = amounts[best.index % kAmounts];
    *scale = scales[best.index / kAmounts];
}

}  // namespace vusk
