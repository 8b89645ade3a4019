#include "effects/blur/MotionBlurEffect.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "color/Resize.h"
#include "core/AlignedMemory.h"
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

struct FreeAligned {
    void operator()(PixelRGB<float>* p) const { alignedFree16(p); }
};
using PixelBuffer = std::unique_ptr<PixelRGB<float>[], FreeAligned>;

PixelBuffer allocatePixels(std::int64_t count) {
    return PixelBuffer(alignedAlloc16<PixelRGB<float>>(static_cast<std::size_t>(count)));
}

// Sums of three channels in double, so long rows do not drift.
struct Sum3 {
    double r = 0, g = 0, b = 0;
    void add(const PixelRGB<float>& p) { r += p.r, g += p.g, b += p.b; }
    void remove(const PixelRGB<float>& p) { r -= p.r, g -= p.g, b -= p.b; }
    PixelRGB<float> mean(int n) const {
        const double inv = 1.0 / n;
        return {static_cast<float>(r * inv), static_cast<float>(g * inv), static_cast<float>(b * inv)};
    }
};

// The mean of count pixels starting at p, stride apart.
PixelRGB<float> meanOf(const PixelRGB<float>* p, int count, std::int64_t stride) {
    Sum3 s;
    for (int i = 0; i < count; ++i) s.add(p[i * stride]);
    return s.mean(count);
}

}  // namespace

void boxBlurRows(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, int L,
                 const ImageProcessingStatus* status) {
    if (width <= 0 || height <= 0) return;
    forEachRowUnlessStopped(height, status, [&](int y) {
        const PixelRGB<float>* in = src + static_cast<std::int64_t>(y) * width;
        PixelRGB<float>* out = dst + static_cast<std::int64_t>(y) * width;
        Sum3 s;
        const int start = std::min(L, width);
        for (int x = 0; x < start; ++x) s.add(in[x]);
        for (int x = 0; x < width; ++x) {
            if (x + L < width) s.add(in[x + L]);
            if (x - L - 1 >= 0) s.remove(in[x - L - 1]);
            const int n = std::min(width - 1, x + L) - std::max(0, x - L) + 1;
            out[x] = s.mean(n);
        }
    });
}

void averageEdgePixels(PixelRGB<float>* image, int width, int height, int L) {
    if (width <= 0 || height <= 0 || L <= 0) return;
    const int alongRow = std::min(L, width);
    forEachRow(height, [&](int y) {
        PixelRGB<float>* row = image + static_cast<std::int64_t>(y) * width;
        row[0] = meanOf(row, alongRow, 1);
        row[width - 1] = meanOf(row + width - alongRow, alongRow, 1);
    });
    // After the rows pass, which these means read.
    const int alongColumn = std::min(L, height);
    const std::int64_t stride = width;
    tbb::parallel_for(tbb::blocked_range<int>(0, width), [&](const tbb::blocked_range<int>& columns) {
        for (int x = columns.begin(); x < columns.end(); ++x) {
            PixelRGB<float>* column = image + x;
            column[0] = meanOf(column, alongColumn, stride);
            column[(height - 1) * stride] = meanOf(column + (height - alongColumn) * stride, alongColumn, stride);
        }
    });
}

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
    const std::int64_t count = static_cast<std::int64_t>(w) * h;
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
        std::copy(src, src + count, dst);
        return true;
    }

    const PixelRGB<float>* base = src;
    PixelBuffer baseBuffer;
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    if (theta == 0 || theta == 180) {
        boxBlurRows(src, dst, w, h, L, status.get());
    } else {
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
        const std::int64_t frameCount = static_cast<std::int64_t>(w2) * h2;

        PixelBuffer edged = allocatePixels(count);
        std::copy(src, src + count, edged.get());
        averageEdgePixels(edged.get(), w, h, L);
        PixelBuffer frame = allocatePixels(frameCount);
        warpAffineIpp(edged.get(), {w, h}, frame.get(), {w2, h2}, static_cast<float>(-theta), static_cast<int>(-minX),
                      static_cast<int>(-minY), true);
        edged.reset();
        ctx.throwIfStopRequested();
        const int xB = static_cast<int>(minX * c + minY * s);
        const int yB = static_cast<int>(minY * c - minX * s);
        if (a < 1.0f) {
            // The base of the mix went through the same two resamplings.
            baseBuffer = allocatePixels(count);
            warpAffineIpp(frame.get(), {w2, h2}, baseBuffer.get(), {w, h}, static_cast<float>(theta), xB, yB, true);
            base = baseBuffer.get();
        }
        PixelBuffer blurred = allocatePixels(frameCount);
        boxBlurRows(frame.get(), blurred.get(), w2, h2, L, status.get());
        frame.reset();
        warpAffineIpp(blurred.get(), {w2, h2}, dst, {w, h}, static_cast<float>(theta), xB, yB, true);
    }
    if (a < 1.0f) {
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> o = dst[i];
            const PixelRGB<float> b = base[i];
            dst[i] = {(o.r - b.r) * a + b.r, (o.g - b.g) * a + b.g, (o.b - b.b) * a + b.b};
        });
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::MotionBlurEffect, vusk::effect_id::VUSKMotionBlurEffect)
