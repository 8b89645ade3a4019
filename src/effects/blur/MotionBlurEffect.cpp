#include "effects/blur/MotionBlurEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "color/Resize.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "effects/blur/SourceGeometry.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kDistance[] = "Distance";
constexpr char kAngle[] = "Angle";
// 1 / 1080 in single precision.
constexpr float kPer1080 = 0.00092592591f;
constexpr float kRadiansPerDegree = 0.017453292f;

// Sums in double, so long rows do not drift: of three channels, or of one.
struct Sum3 {
    double r = 0, g = 0, b = 0;
    void add(const PixelRGB<float>& p) { r += p.r, g += p.g, b += p.b; }
    void remove(const PixelRGB<float>& p) { r -= p.r, g -= p.g, b -= p.b; }
    PixelRGB<float> mean(int n) const {
        const double inv = 1.0 / n;
        return {static_cast<float>(r * inv), static_cast<float>(g * inv), static_cast<float>(b * inv)};
    }
};

struct Sum1 {
    double v = 0;
    void add(float p) { v += p; }
    void remove(float p) { v -= p; }
    float mean(int n) const {
        const double inv = 1.0 / n;
        return static_cast<float>(v * inv);
    }
};

template <typename Pixel>
using SumOf = std::conditional_t<std::is_same_v<Pixel, float>, Sum1, Sum3>;

// The mean of count pixels starting at p, stride apart.
template <typename Pixel>
Pixel meanOf(const Pixel* p, int count, std::int64_t stride) {
    SumOf<Pixel> s;
    for (int i = 0; i < count; ++i) s.add(p[i * stride]);
    return s.mean(count);
}

// One row of boxBlurRows; out must not overlap in.
template <typename Pixel>
void blurRow(const Pixel* in, Pixel* out, int width, int L) {
    SumOf<Pixel> s;
    const int start = std::min(L, width);
    for (int x = 0; x < start; ++x) s.add(in[x]);
    for (int x = 0; x < width; ++x) {
        if (x + L < width) s.add(in[x + L]);
        if (x - L - 1 >= 0) s.remove(in[x - L - 1]);
        const int n = std::min(width - 1, x + L) - std::max(0, x - L) + 1;
        out[x] = s.mean(n);
    }
}

template <typename Pixel>
void averageEdges(Pixel* image, int width, int height, int L) {
    if (width <= 0 || height <= 0 || L <= 0) return;
    const int alongRow = std::min(L, width);
    forEachRow(height, [&](int y) {
        Pixel* row = image + static_cast<std::int64_t>(y) * width;
        row[0] = meanOf(row, alongRow, 1);
        row[width - 1] = meanOf(row + width - alongRow, alongRow, 1);
    });
    // After the rows pass, which these means read.
    const int alongColumn = std::min(L, height);
    const std::int64_t stride = width;
    tbb::parallel_for(tbb::blocked_range<int>(0, width), [&](const tbb::blocked_range<int>& columns) {
        for (int x = columns.begin(); x < columns.end(); ++x) {
            Pixel* column = image + x;
            column[0] = meanOf(column, alongColumn, stride);
            column[(height - 1) * stride] = meanOf(column + (height - alongColumn) * stride, alongColumn, stride);
        }
    });
}

// (o - base) x a + base, the mix with the input by the amount.
float mixed(float o, float base, float a) { return (o - base) * a + base; }

// The rotated road for one channel of the picture: the channel into the
// frame whose rows run along the blur, its rows blurred there and turned
// back. Channel c of dst is written, and only after channel c of src has
// been read, so src may be dst. A channel at a time holds the frame and one
// plane of the picture's size beside the picture.
struct RotatedRoad {
    int w, h, w2, h2, L, theta, xFrame, yFrame, xBack, yBack;
    float a;
    const ImageProcessingStatus* status;

    void run(const float* src, float* dst, int c) const {
        const std::size_t count = static_cast<std::size_t>(w) * h, frameCount = static_cast<std::size_t>(w2) * h2;
        PoolBlock planeBlock(count * sizeof(float));
        float* plane = planeBlock.as<float>();
        forEachPixelIndex(w, h, [&](std::int64_t i) { plane[i] = src[3 * i + c]; });
        averageEdges(plane, w, h, L);
        PoolBlock frameBlock(frameCount * sizeof(float));
        float* frame = frameBlock.as<float>();
        warpAffinePlane(plane, {w, h}, frame, {w2, h2}, static_cast<float>(-theta), xFrame, yFrame, true);
        throwIfCanceled(status);
        if (a < 1.0f) {
            // The base of the mix went through the same two resamplings; it
            // waits in dst's channel, whose input has been read.
            warpAffinePlane(frame, {w2, h2}, plane, {w, h}, static_cast<float>(theta), xBack, yBack, true);
            forEachPixelIndex(w, h, [&](std::int64_t i) { dst[3 * i + c] = plane[i]; });
        }
        tbb::enumerable_thread_specific<std::vector<float>> rows;
        forEachRowUnlessStopped(h2, status, [&](int y) {
            std::vector<float>& row = rows.local();
            float* line = frame + static_cast<std::int64_t>(y) * w2;
            row.assign(line, line + w2);
            blurRow(row.data(), line, w2, L);
        });
        warpAffinePlane(frame, {w2, h2}, plane, {w, h}, static_cast<float>(theta), xBack, yBack, true);
        if (a < 1.0f)
            forEachPixelIndex(w, h, [&](std::int64_t i) { dst[3 * i + c] = mixed(plane[i], dst[3 * i + c], a); });
        else
            forEachPixelIndex(w, h, [&](std::int64_t i) { dst[3 * i + c] = plane[i]; });
    }
};

}  // namespace

void boxBlurRows(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, int L,
                 const ImageProcessingStatus* status) {
    if (width <= 0 || height <= 0) return;
    forEachRowUnlessStopped(height, status, [&](int y) {
        blurRow(src + static_cast<std::int64_t>(y) * width, dst + static_cast<std::int64_t>(y) * width, width, L);
    });
}

void averageEdgePixels(PixelRGB<float>* image, int width, int height, int L) { averageEdges(image, width, height, L); }

int motionBlurRadius(int distance, int referenceSide, float sigma) {
    const int full = static_cast<int>(static_cast<float>(distance) * static_cast<float>(referenceSide) * kPer1080);
    return static_cast<int>(static_cast<float>(full) * sigma);
}

MotionBlurEffect::MotionBlurEffect() : Effect(effect_id::VUSKMotionBlurEffect) { setParametersDefault(); }

std::vector<Parameter> MotionBlurEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kDistance, 0.0f, 100.0f, 30.0f, false, identity),
            Parameter(kAngle, 0.0f, 180.0f, 0.0f, false, identity)};
}

bool MotionBlurEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f);
    const int distance = static_cast<int>(getParameterValue(parameters(), kDistance));
    const int theta = static_cast<int>(getParameterValue(parameters(), kAngle));
    const int w = ctx.inImage->width();
    const int h = ctx.inImage->height();
    if (w <= 0 || h <= 0) return true;
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();

    const SourceGeometry source = sourceGeometryOf(ctx);
    int side = std::min(w, h);
    float sigma = 1.0f;
    if (source.isRegion) {
        sigma = static_cast<float>(w) / static_cast<float>(source.rect.width);
        side = std::min(source.width, source.height);
    }
    const int L = motionBlurRadius(distance, side, sigma);
    if (a == 0.0f || L <= 0) {
        if (src != dst) copyPixels(src, dst, w, h);
        return true;
    }

    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    if (theta == 0 || theta == 180) {
        // A row at a time, the mix with the input row beside it: the input
        // may be the output.
        tbb::enumerable_thread_specific<std::vector<PixelRGB<float>>> rows;
        forEachRowUnlessStopped(h, status.get(), [&](int y) {
            const PixelRGB<float>* in = src + static_cast<std::int64_t>(y) * w;
            PixelRGB<float>* out = dst + static_cast<std::int64_t>(y) * w;
            if (in == out) {
                std::vector<PixelRGB<float>>& row = rows.local();
                row.assign(in, in + w);
                in = row.data();
            }
            blurRow(in, out, w, L);
            if (a < 1.0f)
                for (int x = 0; x < w; ++x)
                    out[x] = {mixed(out[x].r, in[x].r, a), mixed(out[x].g, in[x].g, a), mixed(out[x].b, in[x].b, a)};
        });
        return true;
    }
    const float alpha = static_cast<float>(theta) * kRadiansPerDegree;
    const float s = std::sin(alpha);
    const float c = std::cos(alpha);
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const float xs[] = {0.0f, fw * c, fw * c - fh * s, -fh * s};
    const float ys[] = {0.0f, fw * s, fw * s + fh * c, fh * c};
    const float minX = *std::min_element(std::begin(xs), std::end(xs));
    const float maxX = *std::max_element(std::begin(xs), std::end(xs));
    const float minY = *std::min_element(std::begin(ys), std::end(ys));
    const float maxY = *std::max_element(std::begin(ys), std::end(ys));
    // At least one pixel each way: a one-pixel input at 90 degrees gives a
    // frame a rounding short of 1, which would leave nothing to warp.
    const int w2 = std::max(1, static_cast<int>(maxX - minX));
    const int h2 = std::max(1, static_cast<int>(maxY - minY));
    const RotatedRoad road{w,
                           h,
                           w2,
                           h2,
                           L,
                           theta,
                           static_cast<int>(-minX),
                           static_cast<int>(-minY),
                           static_cast<int>(minX * c + minY * s),
                           static_cast<int>(minY * c - minX * s),
                           a,
                           status.get()};
    // The channels are blurred apart: the same sums and weights per channel
    // as the three together, a third of the planes at once.
    for (int channel = 0; channel < 3; ++channel)
        road.run(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(dst), channel);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::MotionBlurEffect, vusk::effect_id::VUSKMotionBlurEffect)
