// An effect that brightens by its "Amount", counts its runs and records the
// developed input it was handed, for the tests of the processing runs.
#pragma once

#include <memory>
#include <vector>

#include "processing/AdjustmentLayer.h"
#include "processing/Effect.h"

namespace vusk::test {

class AddEffect : public Effect {
public:
    AddEffect() : Effect("VUSKTestAddEffect") { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override { return {Parameter("Amount", 0.0f, 1.0f, 0.0f)}; }

    void setAmount(float v) {
        auto p = getCurrentParameters();
        p[0].setValue(v);
        setParameters(p);
    }

    bool processImage(EffectCallContext& ctx) override {
        ++runs;
        const float add = parameters().list[0].value();
        // The full pass is the one handed a thumbnail of its input.
        if (ctx.inThumbnail) developed = _ctx ? _ctx->inImageDeveloped : nullptr;
        for (int y = 0; y < ctx.outImage->height(); ++y)
            for (int x = 0; x < ctx.outImage->width(); ++x) {
                const auto p = ctx.inImage->at(x, y);
                ctx.outImage->at(x, y) = {p.r + add, p.g + add, p.b + add};
            }
        if (stopAfterRun && _ctx && _ctx->stopProcessing) setStopRequest(*_ctx->stopProcessing, true);
        return true;
    }

    int runs = 0;
    bool stopAfterRun = false;
    std::shared_ptr<const ImageDataRGBf> developed;
};

inline std::shared_ptr<AdjustmentLayer> adjustmentWith(std::shared_ptr<Effect> effect, std::size_t level = 0) {
    auto layer = std::make_shared<AdjustmentLayer>(level);
    layer->pushBackEffect(std::move(effect));
    return layer;
}

inline std::shared_ptr<AddEffect> addEffect(float amount) {
    auto e = std::make_shared<AddEffect>();
    e->setAmount(amount);
    return e;
}

}  // namespace vusk::test
