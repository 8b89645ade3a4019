// Small effects with the identifiers the layers look for, and a source image.
#pragma once

#include <memory>

#include "io/Image.h"
#include "effects/lens/LensCorrectionEffect.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/Effect.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"
#include "LayerTestSupport.h"

namespace vusk::test {

// Brightens its output by 0.1 and leaves the mask it was given.
class TestLensCorrection : public LensCorrectionEffect {
public:
    TestLensCorrection() { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override { return {Parameter("Amount", 0.0f, 1.0f, 0.0f)}; }
    void setWork(bool on) { parameters().list[0].setValue(on ? 1.0f : 0.0f); }
    bool processImage(EffectCallContext& ctx) override {
        ++runs;
        for (unsigned long long i = 0; i < ctx.outImage->area(); ++i) {
            auto& p = ctx.outImage->data()[i];
            p = {p.r + 0.1f, p.g + 0.1f, p.b + 0.1f};
        }
        lastRegion = ctx.rect;
        setWorkingMask(maskToLeave);
        return result;
    }
    std::shared_ptr<MaskImage> maskToLeave;
    bool result = true;  // false plays a run cut short by a stop request
    int runs = 0;
    _Rect<int> lastRegion{};
};

inline std::shared_ptr<Image> makeImage(_Size<int> size, PixelRGB<float> colour, bool raw,
                                        ImageLoadState state = FULL_LOADED) {
    auto pixels = std::make_shared<ImageDataRGBf>(size, colour, TOLVA_RGB);
    pixels->setLoadState(state);
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->cameraRecord.isRaw = raw;
    return std::make_shared<Image>(std::make_shared<ImageSource>(pixels, metadata));
}

}  // namespace vusk::test
