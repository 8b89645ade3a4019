// Presets: property lists that describe stacks of adjustment layers (which
// effects, in which order, with which values), read into layer descriptions
// and made into layers, and the full-size export of a processor through them.
// The one-shot runs that open a picture and write the result are above this
// area (oneshot/OneShotRuns.h).
//
// A preset's root dictionary holds "AdjustmentLayers", an array of layer
// dictionaries, bottom first, each with "Enabled" (a boolean) and "Effects",
// an array of effect dictionaries with "Identifier" (a string) and
// "Parameters" (name -> dictionary holding "Value", a real). Keys not named
// here are ignored. A missing key throws std::out_of_range, a value of another
// kind boost::bad_any_cast, a damaged file Plist::Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"
#include "formats/Plist.h"

namespace vusk {

class AdjustmentLayer;
class Image;
class ImageProcessor;
struct ImageProcessorSettings;

struct VUSK_API PresetParameter {
    std::string name;
    float value = 0.0f;
};

struct VUSK_API PresetEffect {
    std::string identifier;
    // In the key order of the "Parameters" dictionary (bytewise by name).
    std::vector<PresetParameter> parameters;
};

// The effects of one adjustment layer, in the order the layer applies them.
using PresetLayer = std::vector<PresetEffect>;

// The root dictionary of the preset file; Plist::Error "Can't open file."
// when it cannot be opened.
VUSK_API Plist::Dictionary readPresetFile(const char* path);

// The enabled layers of a preset, in file order.
VUSK_API std::vector<PresetLayer> readPreset(const Plist::Dictionary& root);
VUSK_API std::vector<PresetLayer> readPreset(std::string path);
// The same over a preset held in memory (either form).
VUSK_API std::vector<PresetLayer> readPresetMemory(const char* data, std::size_t size);

// The preset name (with its leading '/') read from the resources folder of
// the library context.
VUSK_API std::vector<PresetLayer> readResourcePreset(const std::string& name);

// A layer with the preset's effects. A parameter the effect lacks (names
// compare exactly) is reported as `Incorrect parameter "N" for effect "E"`
// on standard error and skipped; values are clamped to their ranges. An
// identifier the factory does not know is reported on one line and left out.
// With an image, its effects take their defaults from it (a raw
// development's as-shot white balance) where the preset sets no value.
VUSK_API std::shared_ptr<AdjustmentLayer> makeAdjustmentLayer(const PresetLayer& layer,
                                                              const std::shared_ptr<Image>& image = nullptr);
VUSK_API std::vector<std::shared_ptr<AdjustmentLayer>> makeAdjustmentLayers(
    const std::vector<PresetLayer>& layers, const std::shared_ptr<Image>& image = nullptr);
// Why an effect of the layers cannot run, found without a picture
// (Effect::parameterProblem), as "<identifier>: <why>"; empty when nothing
// is found. Says nothing of what makeAdjustmentLayer would leave out.
VUSK_API std::string presetParameterProblem(const std::vector<PresetLayer>& layers);

// One layer with the automatic lens correction switched off
// ("AutoLensCorrectionOn" 0).
VUSK_API std::vector<std::shared_ptr<AdjustmentLayer>> lensCorrectionLayers();
// The layers of the default raw or JPEG preset, by the image's raw flag.
VUSK_API std::vector<std::shared_ptr<AdjustmentLayer>> defaultPresetLayers(std::shared_ptr<Image> image);
// "/Default" + "RAW" or "Jpeg" + "Preset" + ("" or "No") + "Face.qovra".
VUSK_API std::string facePresetName(const Image& image);

// Links every adjustment layer above layer 0 to it, which must be an image
// layer ("First layer must be an ImageLayer" on standard error otherwise).
VUSK_API void linkBaseImageLayer(std::shared_ptr<ImageProcessor> processor);
// The settings of a full-size export of rect.
VUSK_API ImageProcessorSettings makeExportSettings(const _Rect<int>& rect);
// Appends the layers, links them and runs a full-size export; the layers
// stay in the processor.
VUSK_API std::shared_ptr<const ImageDataRGBf> processLayers(std::shared_ptr<ImageProcessor> processor,
                                                            std::vector<std::shared_ptr<AdjustmentLayer>> layers);

}  // namespace vusk
