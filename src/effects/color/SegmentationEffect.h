// Paints pure red over the output where the segmentation network finds the
// class group chosen by "Object" (10 sky, 20, 30, 40, 50, 60 four labels),
// softened by a box filter at full size. The network runs on a copy of the
// input whose longer side is 513 pixels. Without a network the input passes
// unchanged. Made where it is constructed; the factory has no creator for
// "VUSKSegmentationEffect".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk {

// The network's labels of every "Object" group.
const std::map<int, std::vector<std::int64_t>>& segmentClassTable();

// The size the network sees an image of w x h at: the longer side 513, the
// other in proportion (integer arithmetic).
_Size<int> segmentationSize(int w, int h);

// Fills labels (one per pixel of the image) and says whether it could.
using SegmentationRunner =
    std::function<bool(std::shared_ptr<const _ImageData<PixelRGB<float>>>, std::vector<std::int64_t>&)>;

class SegmentationEffect : public Effect {
public:
    SegmentationEffect();
    // With another network than the library's, e.g. one that writes known labels.
    explicit SegmentationEffect(SegmentationRunner runner);
    ~SegmentationEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

private:
    SegmentationRunner runner_;
};

}  // namespace vusk
