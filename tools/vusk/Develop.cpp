// The full road: INPUT opened (or the bracket merged) while the pool block the
// run takes first is mapped, the stack of layers built on it and run.
#include "frame/EffectIds.h"
#include "hdr/MakeHDR.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

// The pool block the run takes first, which the library maps while the
// decoder works and keeps as the one idle block after the open: the requested
// effect's when the stack is that one effect.
ExportFirstBlock firstBlockOfRun(const Options& o, const RequestedEffects& effects,
                                 const std::vector<PresetLayer>& preset, int format) {
    if (o.hdr || !preset.empty() || effects.size() != 1) return ExportFirstBlock(nullptr, format, o.bits);
    return ExportFirstBlock(effects.front().effect, format, o.bits);
}

// Opens INPUT; a run with effects warms the memory it takes first meanwhile.
std::shared_ptr<Image> openInput(bool processing, const std::string& input, const ExportFirstBlock& first,
                                 const Progress& progress) {
    progress.step("opening " + input);
    std::optional<WarmExportFirstBlock> warm;
    if (processing) warm.emplace(input, first);
    const ImageResult opened = ImageReader::instance().open(input, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (warm) warm->release();
    if (!opened.image || opened.errorCode != OK)
        throw CliError{"cannot open " + input + ": " + openFailureText(opened.errorCode, opened.failureReason)};
    const std::shared_ptr<Image> image = opened.image;
    // The missing part develops as the decoder filled it; the user must know,
    // --quiet or not.
    if (!opened.decoderWarning.empty())
        std::fprintf(stderr, "vusk: warning: %s\n",
                     terminalText(input + " is damaged: " + opened.decoderWarning).c_str());
    return image;
}

// --hdr: the frames are checked here, so that a bracket that cannot be merged
// gives one line; the merge reports each of its phases as a stage.
std::shared_ptr<Image> mergeBracket(const Options& o, const Progress& progress) {
    const std::vector<std::string> frames(o.positional.begin(), o.positional.end() - 1);
    _Size<int> first;
    for (const std::string& frame : frames) {
        const _Size<int> size = ImageReader::getImageSize(frame);
        if (size.width <= 0 || size.height <= 0) throw CliError{"cannot open " + frame};
        if (&frame == &frames.front()) first = size;
        if (size != first)
            throw CliError{"the frames differ in size: " + frames.front() + " is " + std::to_string(first.width) + "x" +
                           std::to_string(first.height) + ", " + frame + " is " + std::to_string(size.width) + "x" +
                           std::to_string(size.height)};
    }
    HDRSettings settings;
    settings.align = o.align;
    settings.deghost = o.deghost;
    settings.deghostAmount = o.deghostAmount;
    settings.refIdx = static_cast<int>(frames.size()) / 2;
    const HDRResult merged = make_HDR(frames, settings, {0, 0}, [&progress](HDRMergingPhaseName phase) {
        progress.step(std::string("HDR ") + hdrMergingPhaseText(phase));
    });
    if (!merged.first) throw CliError{"cannot merge the bracket"};
    return merged.first;
}

// A raw file of a camera without a colour profile is rendered whole when it
// is opened; the raw developments pass over it.
void warnOfRenderedRaw(const Options& o, const std::vector<PresetLayer>& preset, const std::string& input,
                       const ImageMetadata* metadata) {
    if (metadata && !o.hdr && stackDevelopsRaw(o, preset) && ImageReader::isRawImageFile(input) &&
        !metadata->cameraRecord.isRaw && metadata->cameraRecord.fileExtension != "dng")
        std::fprintf(stderr,
                     "vusk: warning: the raw development settings do not apply to %s: its camera has no colour "
                     "profile, so the picture was rendered in full when it was opened\n",
                     input.c_str());
}

// The layers above the image layer: camera raw data shows developed (its
// develop effect comes first, at the as-shot white balance, unless the stack
// asks for a raw development itself, which then is the development), then the
// preset's layers, then the requested effects, each given the picture.
void addLayers(ImageProcessor& processor, const std::shared_ptr<Image>& image,
               const std::shared_ptr<ImageLayer>& imageLayer, const RequestedEffects& effects,
               const std::vector<PresetLayer>& preset, bool developsRawFirst) {
    std::size_t index = 1;
    if (developsRawFirst) {
        auto layer = std::make_shared<AdjustmentLayer>();
        layer->pushBackEffect(makeEffect({effect_id::VUSKRawDevelopEffect, {}}, image));
        processor.addLayer(layer, index++);
    }
    for (const auto& layer : makeAdjustmentLayers(preset, image)) processor.addLayer(layer, index++);
    for (const RequestedEffect& requested : effects) {
        takePicture(requested, image);
        auto layer = std::make_shared<AdjustmentLayer>();
        // A lens correction asks for its image layer as soon as it is pushed.
        layer->setBaseImageLayer(imageLayer);
        layer->pushBackEffect(requested.effect);
        processor.addLayer(layer, index++);
    }
}

}  // namespace

// Opens INPUT and runs the stack on it. Only the result outlives the call: the
// source, the layers and their working buffers are gone before the writer
// makes its own copy of the pixels.
std::shared_ptr<const ImageDataRGBf> develop(const Options& o, const RequestedEffects& effects,
                                             const std::vector<PresetLayer>& preset, const std::string& input,
                                             int format, const Progress& progress) {
    ExportFirstBlock first = firstBlockOfRun(o, effects, preset, format);
    const std::shared_ptr<Image> image =
        o.hdr ? mergeBracket(o, progress) : openInput(!effects.empty() || !preset.empty(), input, first, progress);
    auto processor = std::make_shared<ImageProcessor>();
    const auto imageLayer = std::make_shared<ImageLayer>(image);
    processor->addLayer(imageLayer, 0);
    const auto metadata = image->metadata();
    warnOfRenderedRaw(o, preset, input, metadata.get());
    const bool developsRawFirst = metadata && metadata->cameraRecord.isRaw && !o.hdr && !stackDevelopsRaw(o, preset);
    if (developsRawFirst) first.stackGrew();
    // Named before the effects take the picture: as they were checked.
    const std::uint64_t firstBytes = first.bytes(image->size());
    addLayers(*processor, image, imageLayer, effects, preset, developsRawFirst);
    linkBaseImageLayer(processor);
    progress.step(processingLine(o, image->size()));
    keepPoolBlockForRun(firstBytes);
    ImageProcessorSettings settings;
    settings.exportMode = true;
    // Only the result is read after the run: the last effect may develop
    // the opened picture in place.
    settings.consumeSource = true;
    settings.stopProcessing = std::make_shared<bool>(false);
    processor->startProcessing(settings);
    // getLastResult falls back to the unprocessed source: a failed run writes nothing.
    const ProcessingRunStatus& status = processor->lastRunStatus();
    // A failing effect says in its own words why.
    if (!status.succeeded())
        throw CliError{status.failedEffect.empty() ? "processing failed: " + status.failure : status.failure};
    auto result = processor->getLastResult();
    if (!result) throw CliError{"processing failed"};
    return result;
}

}  // namespace vusk::cli
