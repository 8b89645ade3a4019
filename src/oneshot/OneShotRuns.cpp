/*
 * Runs a picture from file to file in one call. Each run opens its input, puts it into a fresh
 * processor as an image layer, passes the layers of a preset to processLayers and hands the
 * outcome to writeResult, whose code becomes the result of the run. The runs differ in their open
 * flags and in where the preset comes from. Preset errors are not caught here.
 */
#include "oneshot/OneShotRuns.h"

#include <exception>
#include <iostream>

#include "color/ImageDataColorTransform.h"
#include "frame/Log.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/Presets.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

// The open flags of the one-shot runs; their bits belong to the reader.
constexpr std::uint32_t kOpenFlags = 4190;
// Holds the bits of kOpenFlags and one more, 2048 (4190 + 2048 = 6238).
constexpr std::uint32_t kFaceOpenFlags = 6238;

// Does not test the image; the callers do so first.
std::shared_ptr<ImageProcessor> processorOn(std::shared_ptr<Image> image) {
    auto processor = std::make_shared<ImageProcessor>();
    processor->addLayer(std::make_shared<ImageLayer>(std::move(image)), 0);
    return processor;
}

std::shared_ptr<Image> openImage(const std::string& path, std::uint32_t flags) {
    const ImageResult opened =
        ImageReader::instance().open(path, {0, 0}, static_cast<ImageReaderOpenFlag>(flags), nullptr);
    // Callers look at the pointer alone, so the reader's error code is dropped and a failed open
    // ends as result 1.
    return opened.errorCode == 0 ? opened.image : nullptr;
}

}  // namespace

std::shared_ptr<ImageProcessor> openInProcessor(const std::string& path) {
    const std::shared_ptr<Image> image = openImage(path, kFaceOpenFlags);
    return image ? processorOn(image) : nullptr;
}

std::int32_t writeResult(std::shared_ptr<const ImageDataRGBf> image, const std::string& path) {
    // An empty image from processing is thus reported like a failed write.
    if (!image) return 2;
    // The conversion goes into a new buffer because the image passed in is const and may be
    // shared.
    auto srgb = std::make_shared<ImageDataRGBf>(image->size(), SRGB);
    colorTransformInto(*image, srgb);
    try {
        return ImageMagickReader::writeImageToFile(srgb, path) ? 0 : 2;
    } catch (const std::exception& e) {
        // The encoder's errors arrive as exceptions; the result says it all.
        LogConsoleLine(LogMessageType::Error, e.what(), true);
        return 2;
    }
}

std::int32_t processWithDefaultPresets(const char* input, std::size_t inputLength, const char* output,
                                       std::size_t outputLength) {
    // Copied by length, so the caller's characters need no terminating zero.
    const std::string in(input, inputLength), out(output, outputLength);
    std::cout << "Starting Brastel" << std::endl << "Input path: " << in << std::endl;
    const std::shared_ptr<Image> image = openImage(in, kOpenFlags);
    if (!image) return 1;
    const auto processor = processorOn(image);
    // The image returned by this run is dropped; the preset run below starts again from the same
    // processor, so only what this call leaves there can reach it.
    processLayers(processor, lensCorrectionLayers());
    return writeResult(processLayers(processor, defaultPresetLayers(image)), out);
}

std::int32_t processWithPreset(const char* input, std::size_t inputLength, const char* output, std::size_t outputLength,
                               const char* preset, std::size_t presetLength) {
    const std::string in(input, inputLength), out(output, outputLength), presetPath(preset, presetLength);
    std::cout << "Starting Brastel" << std::endl
              << "Input path: " << in << std::endl
              << "Preset path: " << presetPath << std::endl;
    const std::shared_ptr<Image> image = openImage(in, kOpenFlags);
    // Checked before the preset is read: with both paths bad the run returns 1 instead of
    // throwing.
    if (!image) return 1;
    return writeResult(processLayers(processorOn(image), makeAdjustmentLayers(readPreset(presetPath))), out);
}

std::int32_t processWithFacePreset(const char* input, std::size_t inputLength, const char* output,
                                   std::size_t outputLength) {
    const std::string in(input, inputLength), out(output, outputLength);
    std::cout << "Starting Brastel with faces" << std::endl << "Input path: " << in << std::endl;
    const auto processor = openInProcessor(in);
    if (!processor) return 1;
    // The preset is chosen from the opened picture, so the image layer must be in place first; the
    // name is then looked up by readResourcePreset, not as a file path given by the caller.
    const std::string preset = facePresetName(*processor->getOriginalImage());
    return writeResult(processLayers(processor, makeAdjustmentLayers(readResourcePreset(preset))), out);
}

}  // namespace vusk
