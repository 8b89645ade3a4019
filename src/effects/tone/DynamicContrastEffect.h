// Local contrast by grid histogram equalisation, made for the identifiers
// "VUSKDynamicContrastEffect" (one control, "Boost") and
// "VUSKTovanaExpertEffect" (seven tuning controls that take the place of the
// matching settings keys, then "Boost"). Both run the same code.
//
// The grid of cdfs and the normalisation divider live in the process-wide
// caches of the class's engine, keyed by a digest of the pixels they were
// computed from: preview tiles, repeated runs and several effect objects share
// them. A partial region takes its histograms from the second input (a reduced
// copy of the whole image) and fails without one.
#pragma once

#include <string>

#include "effects/tone/DynamicContrastCommon.h"
#include "processing/ExportPoolWarming.h"

namespace vusk {

class DynamicContrastEffect : public DynamicContrastEffectBase, public NamesFirstPoolBlock {
public:
    explicit DynamicContrastEffect(const std::string& id);

    bool processImage(EffectCallContext& ctx) override;
    // Each pass reads a pixel's input before it writes the pixel; a picture
    // with values above 1 and no cached divider is copied once (its divider
    // is measured on the toned picture, before the blend reads the input).
    bool writesInPlace() const override { return true; }
    // The shadows lift's block when the run lifts (the histograms' bins
    // take it first), else the block of the bins.
    std::uint64_t firstPoolBlockBytes(_Size<int> size) const override;

    // The engine (and caches) shared by every effect of this class.
    static DynamicContrastEngine& engine();
};

}  // namespace vusk
