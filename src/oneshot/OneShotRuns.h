// The one-shot runs: open a picture, process it at full size through the
// layers of a preset and write the result. They open files with the reader
// and write them with the writer, so they sit above the processing area,
// whose presets they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"

namespace vusk {

class ImageProcessor;

// A processor holding an image layer on the picture at path; empty when it
// cannot be opened.
VUSK_API std::shared_ptr<ImageProcessor> openInProcessor(const std::string& path);
// 0 when the image is written to path in sRGB, else 2.
VUSK_API std::int32_t writeResult(std::shared_ptr<const ImageDataRGBf> image, const std::string& path);

// The one-shot runs; paths are given as characters and a length. Results:
// 0 written, 1 the input could not be opened, 2 the result could not be
// written. Preset errors leave them as the exceptions of the preset readers
// (processing/Presets.h).
VUSK_API std::int32_t processWithDefaultPresets(const char* input, std::size_t inputLength, const char* output,
                                                std::size_t outputLength);
VUSK_API std::int32_t processWithPreset(const char* input, std::size_t inputLength, const char* output,
                                        std::size_t outputLength, const char* preset, std::size_t presetLength);
VUSK_API std::int32_t processWithFacePreset(const char* input, std::size_t inputLength, const char* output,
                                            std::size_t outputLength);

}  // namespace vusk
