// Writes the presets this tree ships, with the library's property-list writer:
//   gen_presets resources samples
// The six default presets of the resources folder (the default JPEG and raw
// presets and the four face presets) are neutral: an "AdjustmentLayers"
// array without enabled layers, so the one-shot runs develop and export the
// picture unchanged. samples/portrait-look.qovra is the sample the README
// runs: a brighter, livelier exposure layer and a soft vignette above it.
#include <cstdio>
#include <string>

#include "formats/Plist.h"

namespace {

using vusk::Plist::Array;
using vusk::Plist::Dictionary;

Dictionary effect(const std::string& id, const Dictionary& values) {
    Dictionary parameters;
    for (const auto& [name, value] : values) parameters[name] = Dictionary{{"Value", value}};
    return {{"Identifier", id}, {"Parameters", parameters}};
}

Dictionary layer(const Array& effects) { return {{"Enabled", true}, {"Effects", effects}}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_presets RESOURCES_DIR SAMPLES_DIR\n");
        return 2;
    }
    const std::string resources = argv[1], samples = argv[2];
    const Dictionary neutral{{"AdjustmentLayers", Array{}}};
    for (const char* name :
         {"/DefaultJpegPreset.qovra", "/DefaultRAWPreset.qovra", "/DefaultJpegPresetFace.qovra",
          "/DefaultJpegPresetNoFace.qovra", "/DefaultRAWPresetFace.qovra", "/DefaultRAWPresetNoFace.qovra"})
        vusk::Plist::writeXmlFile((resources + name).c_str(), neutral);

    const Dictionary look{{"AdjustmentLayers", Array{layer({effect("VUSKExposureEffect", {{"Exposure", 15.0}}),
                                                            effect("VUSKVibranceEffect", {{"Vibrance", 30.0}})}),
                                                     layer({effect("VUSKVignetteEffect", {{"Amount", -30.0}})})}}};
    vusk::Plist::writeXmlFile((samples + "/portrait-look.qovra").c_str(), look);
    return 0;
}
