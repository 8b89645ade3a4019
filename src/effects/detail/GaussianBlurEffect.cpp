#include "effects/detail/GaussianBlurEffect.h"

#include <algorithm>
#include <cmath>

#include "color/FilterHelpers.h"
#include "color/ImageDataResample.h"
#include "effects/EffectChecks.h"
#include "effects/detail/BlurFamily.h"
#include "filters/ResizeBilinear.h"
#include "frame/EffectIds.h"
#include "io/Image.h"

namespace vusk {

namespace {

constexpr char kOpacity[] = "Opacity";
constexpr char kAmount[] = "Amount";
// Sigma counts pixels of a 1080-pixel short side.
constexpr float kPerShortSide = 0.00092592591f;
// The kernel reaches four sigmas each way.
constexpr float kHalfWidthPerSigma = 4.0f;
// The reduction brings the half-width back to about this.
constexpr int kReducedHalfWidth = 5;
// The strength at the slider's minimum, where the effect is off.
constexpr float kMinStrength = 0.5f;
// A half-width past this is no blur a slider asks for; it keeps the
// arithmetic below in range for a hostile region.
constexpr float kMaxHalfWidth = 1.0e6f;

}  // namespace

GaussianBlurEffect::GaussianBlurEffect() : Effect(effect_id::VUSKGaussianBlurEffect) { setParametersDefault(); }

std::vector<Parameter> GaussianBlurEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter(kOpacity, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 20.0f, false, identity)};
}

GaussianBlurPlan gaussianBlurPlan(_Size<int> input, const std::shared_ptr<Image>& source, const _Rect<int>& region,
                                  float s) {
    const int W = input.width, H = input.height;
    // The short side sigma is measured on: the source's when the input shows
    // a part of it, the input's own when the region is the whole source or
    // there is no usable source or region.
    float m = static_cast<float>(std::min(W, H));
    float f = 1.0f;
    if (source && region.width > 0) {
        const _Size<int> full = source->size();
        if (full.width != region.width || full.height != region.height) {
            m = static_cast<float>(std::min(full.width, full.height));
            f = static_cast<float>(W) / static_cast<float>(region.width);
        }
    }
    GaussianBlurPlan plan;
    plan.sigma = m * kPerShortSide * s * f;
    const float k = std::trunc(kHalfWidthPerSigma * plan.sigma);
    plan.halfWidth = k >= 1.0f ? static_cast<int>(std::min(k, kMaxHalfWidth)) : 1;
    if (plan.halfWidth <= kGaussianDirectMaxHalfWidth) return plan;

    const int d = plan.halfWidth / kReducedHalfWidth;
    const float q = 1.0f / static_cast<float>(d);
    const int reducedHalfWidth = static_cast<int>(static_cast<float>(plan.halfWidth) * q);
    const _Size<int> reducedSize{static_cast<int>(static_cast<float>(W) * q),
                                 static_cast<int>(static_cast<float>(H) * q)};
    // A strip thinner than the reduced kernel would reduce to (almost) nothing.
    const int kernel = 2 * reducedHalfWidth + 1;
    if (reducedSize.width < kernel || reducedSize.height < kernel) return plan;
    plan.reduction = d;
    plan.reducedSize = reducedSize;
    plan.reducedHalfWidth = reducedHalfWidth;
    plan.reducedSigma = plan.sigma * q;
    return plan;
}

bool GaussianBlurEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kOpacity, 0.0f, 1.0f);
    const float s = mapParameterValue(parameters(), kAmount, kMinStrength, 20.0f);
    if (a == 0.0f || s == kMinStrength) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const _Size<int> size{width, height};
    const GaussianBlurPlan plan = gaussianBlurPlan(size, ctx.image, ctx.rect, s);
    const auto reduced = plan.reduced() ? resized(*ctx.inImage, plan.reducedSize, {}, true) : nullptr;
    if (reduced) {
        // Blurred in place, then enlarged straight into the output.
        gaussianBlurIpp(reduced->data(), reduced->data(), plan.reducedSize, 3, 2 * plan.reducedHalfWidth + 1,
                        plan.reducedSigma);
        resizeBilinear(reduced->data(), ctx.outImage->data(), plan.reducedSize.width, plan.reducedSize.height, width,
                       height);
    } else {
        // Also the way when the reduced copy cannot be made.
        gaussianBlurIpp(ctx.inImage->data(), ctx.outImage->data(), size, 3, 2 * plan.halfWidth + 1, plan.sigma);
    }
    if (a < 1.0f) mixWithInput(ctx.inImage->data(), ctx.outImage->data(), width, height, a);
    return true;
}

}  // namespace vusk
