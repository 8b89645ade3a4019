// The patch inpainter: a multi-scale expectation-maximisation over an image
// pyramid of the working window. From the coarsest level to the finest a
// nearest-neighbour field assigns to every patch of the current
// reconstruction the most similar patch of the level's known pixels; pixel
// values are then voted from all patches covering a pixel, weighted by patch
// similarity. A last vote at full window size gives the result. Runs on the
// caller's thread; the votes and the pyramid reduction use all cores.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "retouch/InpainterBase.h"
#include "retouch/MaskedImage.h"
#include "retouch/NearestNeighbourField.h"

namespace vusk {

class Inpaint : public CImageInpainterBase {
public:
    Inpaint(int imageWidth, int imageHeight, int width, int height, int heightMultiplier, std::uint8_t* cancelFlag,
            InpaintProgressCallback callback, void* userData);

    // Patch half-size, five-channel distances, and the half-width of the
    // pyramid's downsampling window in output pixels.
    void setParameters(int patchRadius, bool useGradients, float kernelHalfWidth);
    // Once per object; throws ExceptionCancel when the host cancels.
    std::shared_ptr<MaskedImage> inpaint() override;
    std::shared_ptr<MaskedImage> createMaskedImage(int width, int height) override;

private:
    std::shared_ptr<MaskedImageExt> expectationMaximization(int level, int radius);
    void vote(const NNF& field, MaskedImage& output, const MaskedImage& source, bool upscale, int radius) const;
    std::uint64_t computeProgressTotal() const;
    int levelRadius(int level, int lastLevel) const;

    std::shared_ptr<MaskedImageExt> workingImage;
    std::shared_ptr<NNF> nnf;
    bool useGradients = false;
    int patchRadius = -1;
    float kernelHalfWidth = 1.0f;
    std::vector<std::shared_ptr<MaskedImageExt>> pyramid;
    InpaintRandom random;
};

// EM steps and minimisation iterations per step at a pyramid level.
inline int emSteps(int level) { return level * 3 + 1 < 10 ? level * 3 + 1 : 10; }
inline int minimizeIterations(int level) { return level * 2 + 1 < 7 ? level * 2 + 1 : 7; }

}  // namespace vusk
