// Applies a colour look-up table file chosen by the user ("Texture" names it
// in its text data) with an amount, after a saturation and a contrast change
// of the colour looked up. Table files are written for sRGB values, so every
// loaded table is resampled once into a 3-D table over TolvaRGB; the newest
// 20 resampled tables stay in a process-wide cache keyed by path, so that
// switching between looks neither reloads nor resamples them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/LUTMapper.h"
#include "processing/Effect.h"

namespace vusk {

class LUTMappingEffect : public Effect {
public:
    LUTMappingEffect();
    ~LUTMappingEffect() override;

    // No path, or no file at it: a copy of the input and true. A file that
    // cannot be read as a table: its reason is logged, false, the output
    // unwritten. May run in place; values outside 0..1 keep their excess.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // With the table it holds.
    std::shared_ptr<Effect> clone() const override;
    // "Texture" (path in its text data), "Amount" 0..100 (100), "Contrast" and
    // "Saturation" -100..100 (0).
    std::vector<Parameter> defaultParameters() const override;

    // The path of the table held, for tests and callers that show it.
    std::string lutPath() const;
    bool usesOpenCL() const { return useOpenCL_; }
    // How often the OpenCL path has copied a table to a context.
    int openCLTableUploads() const;

private:
    struct OpenCLState;
    // One dirty, empty table slot per context; made when the OpenCL path is
    // chosen, freed with the effect.
    void initOpenCLCaches();
    void releaseOpenCLCaches();
    // The whole run on an OpenCL device with the table of the cores,
    // interpolated as they do it.
    bool processImageOCL(EffectCallContext& ctx, const std::string& path);
    // The resampled table of the file at path: the one held, else the
    // process-wide cache's, else read and resampled now (and then held and
    // cached). Null, with the reason logged and given in failure, when the
    // file cannot be used.
    std::shared_ptr<const TetrahedralLUTMapper> tolvaTableFor(const std::string& path, std::string& failure);

    // Guards lutPath_ and lutMapper_: a run swaps them as one.
    mutable std::mutex stateMutex_;
    std::string lutPath_;
    std::shared_ptr<const TetrahedralLUTMapper> lutMapper_;
    // Decided once, in the constructor.
    bool useOpenCL_ = false;
    std::unique_ptr<OpenCLState> openCL_;
};

// The table a loaded mapper gives over TolvaRGB: each grid colour is taken to
// sRGB as the writer takes it, looked up (past the sRGB gamut along the
// table's edge slopes), brought from the domain to 0..1 and clamped to it,
// and taken back by the writer's inverse. The grid has at least 129 points
// per axis; a 3-D table of more keeps its size. Null when the domain is
// empty on some channel.
std::shared_ptr<TetrahedralLUTMapper> resampleLUTToTolva(const BaseLUTMapper& loaded);

}  // namespace vusk
