// The effects of a layer stack that may run on bands of rows instead of the
// whole picture: every layer is blended plainly over the one below and every
// effect it runs is per-pixel, so a band's result is that band of the whole
// picture's result. An export of such a stack streams its picture from the
// decoder to the encoder (writeStreamedJpegExport) without a full-size buffer.
#pragma once

#include <memory>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk {

class AdjustmentLayer;

class VUSK_API PerPixelStack {
public:
    // The stack of the adjustment layers above the image layer, bottom first,
    // when each is enabled at the top level, blended normally at full opacity
    // and full effect amount with no mask in use, and each effect that has
    // work to do is per-pixel; null otherwise. The effects run with their
    // settings composed once, as in an export, until the stack is gone.
    static std::unique_ptr<PerPixelStack> of(const std::vector<std::shared_ptr<AdjustmentLayer>>& layers,
                                             std::shared_ptr<bool> stopProcessing);
    ~PerPixelStack();
    PerPixelStack(const PerPixelStack&) = delete;
    PerPixelStack& operator=(const PerPixelStack&) = delete;

    // Runs the effects in order on band; the buffer holding the result (band
    // itself or one of the stack's, which the next run writes again), or null
    // when an effect failed or a stop was asked for.
    std::shared_ptr<const ImageDataRGBf> run(const std::shared_ptr<ImageDataRGBf>& band);

    // Whether runSpan serves: every effect gave its span rule, and none asks
    // for what only its whole run gives (serial processing, timing lines).
    bool runsOnSpans() const { return spans_; }

    // The effects in order on count pixels in place, the pixels of run's band
    // bit for bit, on the calling thread; any number of threads may run spans
    // at once. False when a stop was asked for. Only when runsOnSpans.
    bool runSpan(PixelRGB<float>* pixels, std::int64_t count) const;

    // The effects that run, in order.
    const std::vector<std::shared_ptr<Effect>>& effects() const { return effects_; }

private:
    PerPixelStack(std::vector<std::shared_ptr<Effect>> effects, std::shared_ptr<bool> stopProcessing);

    std::vector<std::shared_ptr<Effect>> effects_;
    // Made once for the whole export: no per-band or per-span set-up.
    std::vector<Effect::PixelSpanRule> spanRules_;
    bool spans_ = false;
    std::shared_ptr<EffectContext> context_;
    std::shared_ptr<ImageDataRGBf> scratch_;
};

}  // namespace vusk
