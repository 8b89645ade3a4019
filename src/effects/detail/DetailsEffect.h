// "Details": strengthens or softens detail at three scales. The developed
// luma is split into a four-level stack of ever smoother edge-preserving
// planes; the differences of neighbouring levels are the small, medium and
// large bands. Each run rebuilds the luma with every band weighted by its
// slider (pulled back to neutral in highlights by "HighlightsProtection"),
// turns the change into a brightness ratio, confines it to structure with an
// edge mask ("Masking") and carries it over to the input, whose colours it
// keeps. The levels and the mask depend on no slider: a preview keeps them,
// while an export, which keeps nothing, holds only the second level in full
// and works each band of the others out from the smoothings' grids, so that
// it writes the picture in place beside little more than one plane.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "effects/detail/CachedDetailEffect.h"
#include "processing/ExportPoolWarming.h"

namespace vusk {

struct DetailsSmoothing;

struct DetailsPlanes {
    // L0 the developed luma, L1 to L3 ever smoother versions of it.
    std::array<std::shared_ptr<_ImageData<float>>, 4> levels;
    // Edge strength of L0 in [0, 1].
    std::shared_ptr<_ImageData<float>> edgeMask;
    // A run that keeps nothing holds no full-size level but L2: its pass
    // works each band of the others out from this instead (levels and
    // edgeMask then empty).
    std::shared_ptr<const DetailsSmoothing> smoothing;
};

class DetailsEffect : public CachedDetailEffect<RegionKey, DetailsPlanes>, public NamesFirstPoolBlock {
public:
    using cached_t = DetailsPlanes;

    DetailsEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
    bool writesInPlace() const override { return true; }
    // The second level's plane, the first block an export takes.
    std::uint64_t firstPoolBlockBytes(_Size<int> size) const override;
};

// The levels and edge mask of developed for the band unit W (the whole
// picture's width at the input's scale over 1524).
// status (may be null) is asked between the levels.
DetailsPlanes computeDetailsPlanes(const _ImageData<PixelRGB<float>>& developed, float W,
                                   const ImageProcessingStatus* status = nullptr);

// The "Masking" weight of the change at edge strength e for the mapped k.
float detailsMaskWeight(float e, float k);

}  // namespace vusk
