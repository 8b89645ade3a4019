// Applies a colour look-up table file chosen by the user ("Texture" names it
// in its text data) with an amount, after a saturation and a contrast change
// of the colour looked up. Table files are written for sRGB values, so each
// pixel is taken to sRGB, looked up in the file's own table with the file's
// own interpolation and taken back: the picture shows what the file gives,
// however sharply its table bends. The newest 20 loaded tables stay in a
// process-wide cache keyed by path, so that switching between looks does not
// read the files again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/LUTMapper.h"
#include "processing/Effect.h"

namespace vusk {

// A loaded table file as the effect applies it, in the file's own space: a
// working-space colour goes to sRGB (held to its gamut), through the file's
// table with the file's interpolation (tetrahedra for a 3-D table, each
// channel through its column for a 1-D one), from the table's domain to 0..1
// (held there) and back to the working space. Never changed once made.
class FileSpaceLUT {
public:
    // Null when the domain is empty (or not a number) on some channel, or
    // when the table holds no points.
    static std::shared_ptr<const FileSpaceLUT> make(std::shared_ptr<const BaseLUTMapper> loaded);

    // working is expected in 0..1 on every channel.
    PixelRGB<float> map(const PixelRGB<float>& working) const;
    // map on n colours in place, the conversions eight at a time.
    void mapRun(PixelRGB<float>* colours, std::size_t n) const;

    const BaseLUTMapper& table() const { return *table_; }
    // A 3-D table (TetrahedralLUTMapper); otherwise a 1-D LinearLUTMapper.
    bool threeD() const { return threeD_; }
    // The points per axis of a 3-D table, the entries read of a 1-D one.
    int points() const { return points_; }

private:
    FileSpaceLUT(std::shared_ptr<const BaseLUTMapper> table, bool threeD, int points)
        : table_(std::move(table)), threeD_(threeD), points_(points) {
        if (threeD_) flat_ = FlatColorTable(*table_);
    }

    std::shared_ptr<const BaseLUTMapper> table_;
    // A 3-D table's entries in one block, read by mapRun.
    FlatColorTable flat_;
    bool threeD_;
    int points_;
};

class LUTMappingEffect : public Effect {
public:
    LUTMappingEffect();
    ~LUTMappingEffect() override;

    // No path: a copy of the input and true. No file at the path, or one that
    // cannot be read as a table: its reason is logged, false, the output
    // unwritten. May run in place; values outside 0..1 keep their excess.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // A named table that is missing or cannot be read (read and held here,
    // so the run that follows reads it no more).
    std::string parameterProblem() override;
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
    // The whole run on an OpenCL device with the table of the cores, read
    // and converted as they do it.
    bool processImageOCL(EffectCallContext& ctx, const std::string& path);
    // The table of the file at path: the one held, else the process-wide
    // cache's, else read now (and then held and cached). Null, with the
    // reason logged and given in failure, when the file cannot be used.
    std::shared_ptr<const FileSpaceLUT> tableFor(const std::string& path, std::string& failure);

    // Guards lutPath_ and lutMapper_: a run swaps them as one.
    mutable std::mutex stateMutex_;
    std::string lutPath_;
    std::shared_ptr<const FileSpaceLUT> lutMapper_;
    // Decided once, in the constructor.
    bool useOpenCL_ = false;
    std::unique_ptr<OpenCLState> openCL_;
};

}  // namespace vusk
