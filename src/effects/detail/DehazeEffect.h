// Haze removal with the dark-channel prior: the image is cut into square
// cells, each cell's per-channel minimum against the atmospheric light (the
// airlight) gives its transmission, the blocky map is smoothed along the
// image's edges, and the scene is solved from I = J * t + A * (1 - t) with part
// of the input's luma given back where the haze was dense.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/Effect.h"

namespace vusk {

// The tuning of one run, read from the effect's settings when the run starts,
// so two runs of one effect never share it.
struct DehazeSettings {
    float maxAmount = 1.0f;
    float brightnessCompensation = 0.8f;
    // All three exactly 0: estimate the airlight from the image.
    PixelRGB<float> airlight{0.0f, 0.0f, 0.0f};
    // Clamped to [0, 1]; NaN becomes 0.
    float imagePartForAirlight = 0.1f;
    float granularity = 1.0f;
    // At least 1.
    int minPatchSize = 64;
    float transmissionCorrection = 0.75f;
    float minTransmission = 0.2f;
    bool applyRegularization = true;
    float guidedFilterRadiusCoefficient = 11.1f;
    // Positive: a window without variance would otherwise divide 0 by 0.
    float guidedFilterEps = 0.05f;
    std::string debugOutputDir;
    bool dumpTransmissionImage = false;
    bool showTransmissionImage = false;
    bool dumpPatchesData = false;

    // Missing or unreadable keys take their defaults; "debug_output_dir" falls
    // back to the library tree's key.
    static DehazeSettings read(const PropertyTree& effectTree, const PropertyTree& libraryTree);
};

// The regular grid of square cells; the last column and row take the rest of
// the image, so they are between half a side and one and a half sides wide.
struct DehazeGrid {
    int side = 1;
    int columns = 1;
    int rows = 1;

    int cellCount() const { return columns * rows; }
    int cellWidth(int column, int imageWidth) const {
        return column == columns - 1 ? imageWidth - column * side : side;
    }
    int cellHeight(int row, int imageHeight) const { return row == rows - 1 ? imageHeight - row * side : side; }
};

// About granularity x 4800 cells of at least minPatchSize pixels; at least one
// cell, one column and one row whatever the size and settings.
DehazeGrid dehazeGrid(_Size<int> size, float granularity, int minPatchSize);

// One grid cell, in row order (index row * columns + column).
struct PatchData {
    PixelRGB<float> channels_min;
    // The smallest of channels_min / airlight, the value the transmission is
    // made from.
    float dark_channel_value = 0.0f;
    float transmission = 0.0f;
};

// The atmospheric light of source: the brightest of the haziest unsaturated
// pixels of its first imagePart of pixels in row order, raised until a channel
// reaches the image's maximum of that channel; (1, 1, 1) without candidates.
// Traces go to standard output at the given verbosity.
PixelRGB<float> estimateAirlight(const _ImageData<PixelRGB<float>>& source, float imagePart, int verbosity);

class DehazeEffect : public Effect {
public:
    DehazeEffect();
    explicit DehazeEffect(const std::vector<Parameter>& parameters);
    ~DehazeEffect() override;
    DehazeEffect(const DehazeEffect&) = delete;
    DehazeEffect& operator=(const DehazeEffect&) = delete;

    // False (after a guard message) without input or output, or when the
    // output's size differs from the input's; true otherwise.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount", 0..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
    // The output region grown by a cell and the smoothing's reach, clipped to
    // the processed image; the zero rectangle (the whole image) without the
    // layer's transform settings or when nothing of the image is left.
    _Rect<int> getInRectForOutRect(_Rect<int> out) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vusk
