/*
 * Turns preset property lists into adjustment layers and runs such layers on a processor. The
 * readers first parse a file or a memory block into plain descriptions of layers, effects and
 * values; the makers then build live effects from those through the effect factory. Reading throws
 * on a missing key or a wrong type, while building leaves out unknown effects and parameters and
 * carries on. For a run, the layers have to be in the processor before they are linked to its
 * image layer, and linked before processing starts.
 */
#include "processing/Presets.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <boost/any.hpp>

#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/VuskContext.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/ImageProcessorSettings.h"
#include "processing/LayerCasts.h"

namespace vusk {

namespace {

// The leading slash is the separator, since readResourcePreset appends the name directly to the
// folder.
const std::string& defaultJpegPresetName() {
    static const std::string name = "/DefaultJpegPreset.qovra";
    return name;
}

const std::string& defaultRawPresetName() {
    static const std::string name = "/DefaultRAWPreset.qovra";
    return name;
}

// The value under key; a missing key throws the map's own out_of_range.
const boost::any& valueAt(const Plist::Dictionary& dictionary, const std::string& key) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

// Throws boost::bad_any_cast unless the stored type is exactly T; nothing is converted. The
// reference points into the dictionary, which must outlive it.
template <typename T>
const T& valueAs(const Plist::Dictionary& dictionary, const std::string& key) {
    return boost::any_cast<const T&>(valueAt(dictionary, key));
}

bool isRawImage(const Image& image) {
    const auto metadata = image.metadata();
    // An image without metadata counts as not RAW and so gets the JPEG presets.
    return metadata && metadata->cameraRecord.isRaw;
}

std::string resourcesFolder() {
    const auto context = getVuskContext();
    return context ? context->resourcesFolder : std::string();
}

}  // namespace

Plist::Dictionary readPresetFile(const char* path) {
    std::ifstream stream(path, std::ios::binary);
    if (stream.fail()) throw Plist::Error("Can't open file.");
    boost::any root;
    Plist::readStream(stream, root);
    // Returned by value, as the dictionary inside root is gone once the function ends.
    return boost::any_cast<const Plist::Dictionary&>(root);
}

std::vector<PresetLayer> readPreset(const Plist::Dictionary& root) {
    std::vector<PresetLayer> layers;
    for (const boost::any& element : valueAs<Plist::Array>(root, "AdjustmentLayers")) {
        const auto& layer = boost::any_cast<const Plist::Dictionary&>(element);
        // A disabled layer leaves no entry, so positions in the result can differ from those in
        // the preset. Its effects are not even read, so mistakes in them do not throw.
        if (!valueAs<bool>(layer, "Enabled")) continue;
        PresetLayer effects;
        for (const boost::any& entry : valueAs<Plist::Array>(layer, "Effects")) {
            const auto& effect = boost::any_cast<const Plist::Dictionary&>(entry);
            PresetEffect made{valueAs<std::string>(effect, "Identifier"), {}};
            for (const auto& [name, value] : valueAs<Plist::Dictionary>(effect, "Parameters")) {
                const auto& parameter = boost::any_cast<const Plist::Dictionary&>(value);
                // The number has to be held as a double; an integer entry throws here and ends the
                // whole read.
                made.parameters.push_back({name, static_cast<float>(valueAs<double>(parameter, "Value"))});
            }
            effects.push_back(std::move(made));
        }
        // An enabled layer without effects is still kept, as an empty entry.
        layers.push_back(std::move(effects));
    }
    return layers;
}

std::vector<PresetLayer> readPreset(std::string path) { return readPreset(readPresetFile(path.c_str())); }

std::vector<PresetLayer> readPresetMemory(const char* data, std::size_t size) {
    boost::any root;
    Plist::readMemory(data, static_cast<long long>(size), root);
    return readPreset(boost::any_cast<const Plist::Dictionary&>(root));
}

std::vector<PresetLayer> readResourcePreset(const std::string& name) { return readPreset(resourcesFolder() + name); }

namespace {

// The effect description asks for, its values set; null for an identifier
// the factory does not know. With report, what is left out is said on
// the log's terminal lines (see makeAdjustmentLayer).
std::shared_ptr<Effect> presetEffect(const PresetEffect& description, const std::vector<std::string>& known,
                                     const std::shared_ptr<Image>& image, bool report) {
    // An effect the factory cannot make must never reach the layer.
    if (!std::binary_search(known.begin(), known.end(), description.identifier)) {
        if (report)
            LogConsoleLine(LogMessageType::Warning,
                           "Unknown effect \"" + description.identifier + "\" left out of the layer", true);
        return nullptr;
    }
    std::shared_ptr<EffectParametersContext> context;
    if (image) {
        context = std::make_shared<EffectParametersContext>();
        context->sourceImage = image;
    }
    const std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(description.identifier, context);
    if (!effect) return nullptr;
    // The values are set on a copy of the list, which goes back to the effect in one call.
    // Parameters the preset does not name keep the values the new effect came with.
    EffectParameters params(effect->getCurrentParameters());
    for (const PresetParameter& p : description.parameters) {
        Parameter* target = findParameter(params, p.name);
        if (!target) {
            if (report)
                LogConsoleLine(LogMessageType::Warning,
                               "Incorrect parameter \"" + p.name + "\" for effect \"" + description.identifier + "\"",
                               true);
            // Only this parameter is dropped; the effect is still made with the others.
            continue;
        }
        // Values are clamped here: 150 for a range of 0 to 100 is stored as 100.
        target->setValue(p.value);
    }
    effect->setParameters(params.list);
    return effect;
}

}  // namespace

std::shared_ptr<AdjustmentLayer> makeAdjustmentLayer(const PresetLayer& layer, const std::shared_ptr<Image>& image) {
    auto made = std::make_shared<AdjustmentLayer>();
    // The list must be sorted, as presetEffect searches it by halving. It is fetched once for the
    // layer, not again for each effect.
    const std::vector<std::string> known = EffectFactory::instance().supportedEffects();
    for (const PresetEffect& description : layer)
        if (std::shared_ptr<Effect> effect = presetEffect(description, known, image, true))
            made->pushBackEffect(std::move(effect));
    return made;
}

// Builds each effect only to ask it about its parameters, then drops it. The first problem ends
// the search and is returned behind the effect's identifier. Unknown identifiers and parameter
// names are passed over silently, so an empty result does not prove that the preset holds none.
std::string presetParameterProblem(const std::vector<PresetLayer>& layers) {
    const std::vector<std::string> known = EffectFactory::instance().supportedEffects();
    for (const PresetLayer& layer : layers)
        for (const PresetEffect& description : layer)
            if (const std::shared_ptr<Effect> effect = presetEffect(description, known, nullptr, false))
                if (std::string why = effect->parameterProblem(); !why.empty())
                    return description.identifier + ": " + why;
    return {};
}

std::vector<std::shared_ptr<AdjustmentLayer>> makeAdjustmentLayers(const std::vector<PresetLayer>& layers,
                                                                   const std::shared_ptr<Image>& image) {
    std::vector<std::shared_ptr<AdjustmentLayer>> made;
    made.reserve(layers.size());
    for (const PresetLayer& layer : layers) made.push_back(makeAdjustmentLayer(layer, image));
    return made;
}

std::vector<std::shared_ptr<AdjustmentLayer>> lensCorrectionLayers() {
    // The braces nest as layers, layer, effect, parameters: one layer with a single effect and one
    // value set.
    return makeAdjustmentLayers({{{effect_id::VUSKLensCorrectionEffect, {{"AutoLensCorrectionOn", 0.0f}}}}});
}

std::vector<std::shared_ptr<AdjustmentLayer>> defaultPresetLayers(std::shared_ptr<Image> image) {
    // A null image takes the JPEG preset. The image serves only to choose the preset and is not
    // passed on to the effects.
    const bool raw = image && isRawImage(*image);
    return makeAdjustmentLayers(readResourcePreset(raw ? defaultRawPresetName() : defaultJpegPresetName()));
}

// A RAW image without faces gives "/DefaultRAWPresetNoFace.qovra"; one that is not RAW and has
// faces gives "/DefaultJpegPresetFace.qovra".
std::string facePresetName(const Image& image) {
    return std::string("/Default") + (isRawImage(image) ? "RAW" : "Jpeg") + "Preset" + (image.hasFaces() ? "" : "No") +
           "Face.qovra";
}

void linkBaseImageLayer(std::shared_ptr<ImageProcessor> processor) {
    const std::shared_ptr<ImageLayer> base = asImageLayer(processor->layerAtIndex(0));
    if (!base) {
        LogConsoleLine(LogMessageType::Error, "First layer must be an ImageLayer", true);
        return;
    }
    // Starts above the image layer; a layer for which the cast gives null is left as it is.
    for (std::size_t i = 1; i < processor->getLayersCount(); ++i)
        if (const auto adjustment = asAdjustmentLayer(processor->layerAtIndex(i))) adjustment->setBaseImageLayer(base);
}

ImageProcessorSettings makeExportSettings(const _Rect<int>& rect) {
    ImageProcessorSettings s;
    s.processingROI = {static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                       static_cast<float>(rect.height)};
    s.finalRect = {0, 0, 0, 0};
    // Same width and height as the region above, so a rect of 6000 x 4000 asks for 6000 x 4000
    // pixels.
    s.processingSize = {rect.width, rect.height};
    s.applyCrop = false;
    s.previewQuality = false;
    s.useCache = false;
    s.exportMode = true;
    s.lensCorrectionPreview = false;
    // Each call makes its own flag, so a stop asked of one run does not reach another.
    s.stopProcessing = std::make_shared<bool>(false);
    return s;
}

// The processor must already hold its image layer at index 0. The added layers stay in it
// afterwards, so a second call stacks its layers on top of the first call's.
std::shared_ptr<const ImageDataRGBf> processLayers(std::shared_ptr<ImageProcessor> processor,
                                                   std::vector<std::shared_ptr<AdjustmentLayer>> layers) {
    // The cast gives the largest size_t, an index beyond any existing layer.
    for (auto& layer : layers) processor->addLayer(layer, static_cast<std::size_t>(-1));
    // Linking walks the layers the processor holds at this moment, so it has to come after the
    // loop.
    linkBaseImageLayer(processor);
    processor->startProcessing(makeExportSettings(processor->getOriginalImage()->rect()));
    return processor->getLastResult();
}

}  // namespace vusk
