// The skin colour model of the skin softener: reference colours (the
// "Additional colors" parameter, the settings lists and probes on the first
// face), the hue/saturation/lightness window they span, and the per-pixel
// skin mask that window and the excluded colours give.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/Curve.h"
#include "core/Detections.h"
#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "processing/Effect.h"

namespace vusk {

// Reference colours, r, g, b on the 0..255 scale; the first included colour
// is the main skin colour.
using SkinColorList = std::vector<PixelRGB<float>>;

// The same angle in [-180, 180).
float wrapHue(float degrees);

struct SkinColorWindow {
    float hue = 0.0f;                // centre hue, degrees in [-180, 180)
    float dMin = 0.0f, dMax = 0.0f;  // hue offsets of the included colours from hue
    float sMin = 0.0f, sMax = 0.0f;
    float lMin = 0.0f, lMax = 0.0f;  // value (HSV) or lightness (HSL)
};

// Appends the colours of the "Additional colors" entries named key. A colour
// point entry ("X", "Y" in the source image, Y counted from the bottom) is
// sampled once from the 3 x 3 pixels around it in the input and written
// back into the parameter with its "R", "G", "B". Optional data of another
// kind is reported on standard error and appends nothing; an entry with
// neither colour nor point throws std::out_of_range.
void readAdditionalColors(Effect& effect, int verboseLevel, const EffectCallContext& ctx, SkinColorList& out,
                          const std::string& key);
// Appends the "r", "g", "b" of every array element under key in the settings.
void readSettingsColors(const PropertyTree& settings, SkinColorList& out, const std::string& key);

// What a colour probe reads and marks.
struct ColorProbeContext {
    int radius = 0;
    int width = 0, height = 0;
    const PixelRGB<float>* input = nullptr;
    int showIntermediate = 0;
    // With showIntermediate 1 the probed squares are painted green here.
    PixelRGB<float>* output = nullptr;
};

// The mean colour (0..255) of the square of side 2 r + 1 around p, cut to the
// image; (-1, -1, -1) when nothing of it lies inside.
PixelRGB<float> probeColor(const ColorProbeContext& ctx, _Point<int> p);

// The tabulated logistic fall-off 1 / (1 + exp((v - window) / (window x
// softness))) for distances v >= 0.
class SmoothStep {
public:
    SmoothStep(float window, float softness);
    float value(float v) const;

private:
    float scale_;
    float threshold_;
    grfx::curve_t curve_;
};

// Everything a skin mask is computed from, besides the pixels.
struct SkinMaskRequest {
    int width = 0, height = 0;
    int method = 4;      // 1 logistic, 2 gaussian, 3 face skin mask, 4 tabulated logistic; 0 none
    int colorSpace = 1;  // 1 HSV, else HSL
    int maskSource = 3;
    int showIntermediate = 0;
    int verboseLevel = 0;
    float portraitSize = 0.0f;
    float colorRange = 0.5f;
    float exclusionRange = 0.5f;
    float smoothness[3] = {0.0f, 0.0f, 0.0f};  // h, s, l
    float window[3] = {0.0f, 0.0f, 0.0f};      // h, s, l
    float smoothnessParameter = 50.0f;         // "Smoothness", for the exclusion softness
    SkinColorList included, excluded;
    bool useFaceDetection = false;
    // The first detected face in the run's pixel coordinates, with its jaw
    // width, and the faces' skin mask at the run's size; absent without
    // faces, or when the faces could not be placed in the run.
    std::optional<FaceLandmarks> face;
    float faceJawWidth = 0.0f;
    std::shared_ptr<const _ImageData<float>> faceSkinMask;
    const PixelRGB<float>* input = nullptr;
    PixelRGB<float>* output = nullptr;
    const PropertyTree* settings = nullptr;
};

// Appends the four face probes (with a face) to included and returns the
// window of the included colours.
SkinColorWindow computeSkinColorWindow(const SkinMaskRequest& request, SkinColorList& included);

// The skin mask of pixels (width x height, 0..1): how much each colour
// belongs to the window, lowered near excluded colours and limited to the
// face skin mask when there is one. Method 3 without a face skin mask, a
// window or smoothness of 0 give a mask of 1 and a log line.
std::shared_ptr<MaskImage> computeSkinColorMask(const SkinMaskRequest& request, const PixelRGB<float>* pixels);

}  // namespace vusk
