// What the focus, gradient and zoom blur effects share: their parameters
// turned into the blur's settings in pixels of the call's input, and the
// finish of a run.
#pragma once

#include <algorithm>
#include <iostream>
#include <memory>

#include "effects/EffectChecks.h"
#include "effects/blur/GradientBlur.h"
#include "processing/Effect.h"

namespace vusk {

// How one of the effects names and maps its parameters.
struct VariableBlurShape {
    const char* innerName;
    const char* differenceName;
    // "Amount" maps onto 0..amountMax.
    float amountMax;
    // The zoom has neither "Fade" nor "Highlights".
    bool fadeAndHighlights;
    // Only the gradient has an "Angle".
    bool angle;
    // The zoom tells "PASS" when it has nothing to do.
    bool printsPass;
};

struct VariableBlurCall {
    GradientBlurSettings settings;
    float amount = 0.0f;
    float opacity = 0.0f;
    // Nothing to blur: the output is the input.
    bool passes() const { return amount == 0.0f || opacity == 0.0f; }
};

// The settings of a call. Without a source image, or with a region of no
// width or height, the input is taken as the whole image.
VariableBlurCall variableBlurCall(const EffectParameters& parameters, const EffectCallContext& ctx,
                                  const VariableBlurShape& shape);

// Handles are shown only in an interactive run, never in an export.
bool showsControlPoints(const std::shared_ptr<EffectContext>& context);

// Mixes the blurred output with the input by the opacity.
void finishVariableBlur(EffectCallContext& ctx, float opacity);

// A whole run: the input copied to the output, the blur of type Blur on it,
// the opacity mix.
template <typename Blur>
bool runVariableBlur(EffectCallContext& ctx, const EffectParameters& parameters, const VariableBlurShape& shape,
                     const std::shared_ptr<EffectContext>& context) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const VariableBlurCall call = variableBlurCall(parameters, ctx, shape);
    const auto* in = ctx.inImage->data();
    auto* out = ctx.outImage->data();
    std::copy_n(in, static_cast<std::size_t>(ctx.inImage->width()) * static_cast<std::size_t>(ctx.inImage->height()),
                out);
    if (call.passes()) {
        if (shape.printsPass) std::cout << "PASS" << std::endl;
        return true;
    }
    Blur blur(in, out, call.settings);
    blur.setShowControlPoints(showsControlPoints(context));
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    blur.setStatus(status.get());
    blur.process();
    finishVariableBlur(ctx, call.opacity);
    return true;
}

// A run of a blur that reads its source while it writes the destination, in
// place too, and mixes by the opacity as it writes.
template <typename Blur>
bool runStreamedVariableBlur(EffectCallContext& ctx, const EffectParameters& parameters, const VariableBlurShape& shape,
                             const std::shared_ptr<EffectContext>& context) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const VariableBlurCall call = variableBlurCall(parameters, ctx, shape);
    const auto* in = ctx.inImage->data();
    auto* out = ctx.outImage->data();
    if (call.passes()) {
        if (in != out)
            std::copy_n(
                in, static_cast<std::size_t>(ctx.inImage->width()) * static_cast<std::size_t>(ctx.inImage->height()),
                out);
        return true;
    }
    Blur blur(in, out, call.settings);
    blur.setShowControlPoints(showsControlPoints(context));
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    blur.setStatus(status.get());
    blur.process(call.opacity);
    return true;
}

}  // namespace vusk
