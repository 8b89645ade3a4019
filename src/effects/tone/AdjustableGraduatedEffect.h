// A graduated filter with two full sets of settings: the top set applies on
// one side of a straight line through the picture, the bottom set on the
// other, and across a band around the line the two blend linearly. The line
// lies in the layer's working canvas, so it stays put in the picture when a
// scaled preview, a region or a cropped view is processed.
//
// Pixels fully on one side are mapped through a 33^3 colour table baked with
// that side's colour step; pixels in the band run the colour step with the
// blended settings. A side's table is refilled only when its settings change.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "formats/LUTMapper.h"
#include "processing/Effect.h"

namespace vusk {

class AdjustableGraduatedEffect : public Effect {
public:
    AdjustableGraduatedEffect();
    ~AdjustableGraduatedEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

    // The colour step of one side: S-curve exposure gain, contrast about 0.5
    // (clamped to 0..1), vibrance, warmth.
    static PixelRGB<float> adjustPixel(PixelRGB<float> in, float gain, float contrast, float vibrance, float warmth);

    // How often each table has been filled since construction.
    struct FillCounts {
        int top = 0;
        int bottom = 0;
    };
    FillCounts tableFillCounts() const;

private:
    struct Side {
        std::shared_ptr<TetrahedralLUTMapper> lut;
        // Mapped settings (gain, contrast, vibrance, warmth) the table holds;
        // the start values lie outside every mapped range.
        std::vector<float> key = std::vector<float>(4, -1000.0f);
        int fills = 0;
    };

    // Refills the side's table when values differ from its key. The caller
    // holds lutMutex_, so the key never runs ahead of the table.
    void updateSide(Side& side, const std::vector<float>& values);
    void fillLutSlices(TetrahedralLUTMapper& lut, const std::vector<float>& values) const;

    int lutSize_ = 33;
    Side top_;
    Side bottom_;
    // Guards both keys and both tables: the comparison, the refill and the row
    // pass of one call happen under one hold, so tiles processed at the same
    // time on this object never map through a table that does not match
    // their settings.
    mutable std::unique_ptr<std::mutex> lutMutex_ = std::make_unique<std::mutex>();
};

}  // namespace vusk
