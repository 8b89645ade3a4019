/*
 * Replaces moving content in a bracket by the reference frame's in three passes. The first
 * compares each frame's fine detail with the reference's after a tone fit and collects the marks
 * of all frames in one ghost mask. The second spreads and feathers that mask, and the third blends
 * the tone-matched reference into the other frames by the mask's weight. The fits of the first
 * pass are kept for the third, and the reference's pixels must stay unchanged because both passes
 * copy from them.
 */
#include "hdr/Deghost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "filters/BoxFilter.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "hdr/HDRMath.h"
#include "hdr/ToneMatch.h"

namespace vusk {

namespace {

constexpr float kThresholdSlope = 0.4375f;
constexpr float kThresholdOffset = 0.75f;
constexpr int kDetailRadiusDivisor = 30;
constexpr float kDetailSigma = 0.2f;
// A reference this close to white carries no usable detail.
constexpr float kNearWhite = 245.0f;
constexpr int kSpreadRadius = 10;
constexpr int kSpreadIterations = 25;
constexpr float kWeightGain = 1.2f;
constexpr float kOutputLimit = 2.0f;

bool validFrames(const std::vector<HDRFrame>& frames, int refIdx) {
    if (!framesShareOneSize(frames)) {
        LogError("[HDR] [Deghosting] no frames, or frames without pixels or of different sizes");
        return false;
    }
    if (refIdx < 0 || refIdx >= static_cast<int>(frames.size())) {
        LogError("[HDR] [Deghosting] reference index %i outside the %zu frames", refIdx, frames.size());
        return false;
    }
    return true;
}

// |source - smooth| per channel, into source.
void keepDetail(std::vector<PixelRGB<float>>& source, std::vector<PixelRGB<float>>& smooth, int width, int height,
                float radius) {
    // The result overwrites source and smooth is scratch space, so callers pass working copies,
    // not a frame's own pixels.
    fastGuidedFilter(source.data(), smooth.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                     radius, kDetailSigma);
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        PixelRGB<float>& s = source[p];
        const PixelRGB<float>& g = smooth[p];
        s = {std::fabs(s.r - g.r), std::fabs(s.g - g.g), std::fabs(s.b - g.b)};
    });
}

float detailSum(const PixelRGB<float>& p) { return hdr::clamp01(p.r) + hdr::clamp01(p.g) + hdr::clamp01(p.b); }

}  // namespace

float deghostThreshold(int deghostAmount) {
    return static_cast<float>(deghostAmount) * kThresholdSlope + kThresholdOffset;
}

// A pixel is marked once c exceeds 0.5 - 1 / (6t). At t = 0.75 that takes a detail difference
// above about 0.185, at t = 2.5 only about 0.087, so a larger amount marks fainter differences.
bool deghostMarks(float frameDetail, float referenceDetail, float t) {
    const float c = hdr::clamp01(2.0f * t * std::fabs(frameDetail - referenceDetail));
    const float m = hdr::clamp01((c - 0.5f) * 3.0f * t + 0.5f);
    return m > 0.0f;
}

// Truncation lets a fading mask reach exactly 0: values under 1/255 vanish, and 0.5 becomes
// 127/255.
float quantize255(float x) { return static_cast<float>(static_cast<std::int32_t>(x * 255.0f)) * 0.003921569f; }

float deghostWeight(float softMask) { return hdr::clamp01(kWeightGain * softMask); }

void deghostFrames(std::vector<HDRFrame>& frames, int deghostAmount, int refIdx) {
    if (!validFrames(frames, refIdx)) return;
    const int width = frames[0].image->width();
    const int height = frames[0].image->height();
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t count = frames.size();
    LogComment("[HDR] [Deghosting] %ix%i refIdx: %i deghostAmount: %i", width, height, refIdx, deghostAmount);

    const float t = deghostThreshold(deghostAmount);
    const PixelRGB<float>* reference = frames[refIdx].image->data();
    std::vector<float> ghost(n, 0.0f);
    std::vector<ToneMatch> fits(count, ToneMatch{});
    std::vector<PixelRGB<float>> a(n), b(n), smooth(n);
    // Integer division: a width of 1000 gives a radius of 33.
    const float radius = static_cast<float>(width / kDetailRadiusDivisor);

    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(frames[i].image->data(), n, a.data());
        std::copy_n(reference, n, b.data());
        fitToneMatch(a.data(), b.data(), width, height, &fits[i]);
        applyToneMatch(a.data(), b.data(), width, height, &fits[i]);
        keepDetail(a, smooth, width, height, radius);
        keepDetail(b, smooth, width, height, radius);
        forEachPixelIndex(width, height, [&](std::int64_t p) {
            const PixelRGB<float>& r = reference[p];
            // Where the reference's mean is about 0.961 or more, no frame can mark the pixel.
            if ((r.r + r.g + r.b) * 0.33333334f * 255.0f >= kNearWhite) return;
            // Marks are set and not cleared, so one differing frame is enough to mask the pixel
            // for all of them.
            if (deghostMarks(detailSum(a[p]), detailSum(b[p]), t)) ghost[p] = 1.0f;
        });
    }
    // These two buffers are released before the mask buffers are allocated; b is still needed in
    // the last pass.
    a = {};
    smooth = {};

    // The ghost mask spread and feathered: box blurs, each step kept on the
    // 1/255 scale and never below the mask itself.
    std::vector<float> soft(n), scratch(n);
    boxFilter(scratch.data(), ghost.data(), width, height, kSpreadRadius);
    // Taking the larger of blur and mask holds marked pixels at full strength, so the blur grows
    // outward from them instead of washing them out.
    for (int k = 0; k < kSpreadIterations; ++k) {
        forEachPixelIndex(width, height, [&](std::int64_t p) {
            const float spread = quantize255(scratch[p]);
            const float mask = hdr::clamp01(ghost[p]);
            soft[p] = quantize255(spread >= mask ? spread : mask);
        });
        boxFilter(scratch.data(), soft.data(), width, height, kSpreadRadius);
    }
    // The last blur is not held up by the mask, so marked pixels near an edge may drop below 1;
    // the gain in deghostWeight returns values from about 0.834 upward to full weight.
    forEachPixelIndex(width, height, [&](std::int64_t p) { soft[p] = quantize255(scratch[p]); });
    scratch = {};

    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<int>(i) == refIdx) continue;
        // applyToneMatch works on b in place, so each frame needs a fresh copy of the reference.
        std::copy_n(reference, n, b.data());
        applyToneMatch(nullptr, b.data(), width, height, &fits[i]);
        PixelRGB<float>* frame = frames[i].image->data();
        forEachPixelIndex(width, height, [&](std::int64_t p) {
            const float w = deghostWeight(soft[p]);
            PixelRGB<float>& f = frame[p];
            const PixelRGB<float>& r = b[p];
            // Weight 0 keeps the frame's value and 1 takes the reference's; 0.4 and 0.8 at weight
            // 0.5 give 0.6.
            f = {hdr::clampTo((r.r - f.r) * w + f.r, kOutputLimit), hdr::clampTo((r.g - f.g) * w + f.g, kOutputLimit),
                 hdr::clampTo((r.b - f.b) * w + f.b, kOutputLimit)};
        });
    }
}

}  // namespace vusk
