// The clipped-site mask of the sensor data and the repair of clipped green
// in images developed from it.
#include <memory>

#include "raw/ClippedGreenReconstruction.h"
#include "raw/ClippedMask.h"
#include "raw/RawImageData.h"

namespace vusk {
namespace {

// Not zero-filled: the marking assigns every byte, and a cancelled build
// never replaces the mask in place.
std::unique_ptr<std::uint8_t[]> newMaskOf(int width, int height) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(width) * height]);
}

}  // namespace

void RawImageDataCFA::buildClippedMask(float clipFraction) {
    if (width <= 0 || height <= 0) return;
    auto mask = newMaskOf(width, height);
    buildClippedMaskCfa(pixels.get(), width, height, colorTile(), previewScale(), clipFraction, status.get(),
                        mask.get(), clipLevels);
    clippedMask = std::move(mask);
    keepClipThresholds();
}

void RawImageDataRGB::buildClippedMask(float clipFraction) {
    if (width <= 0 || height <= 0) return;
    auto mask = newMaskOf(width, height);
    buildClippedMaskRgb(pixels.get(), width, height, clipFraction, status.get(), mask.get(), clipLevels);
    clippedMask = std::move(mask);
    keepClipThresholds();
}

void RawImageData::extractFlaggedRegions(PixelRGB<float>* image, ChangedGreens* changed) {
    if (!clippedMask || image == nullptr) return;
    rebuildClippedGreen(image, clippedMask.get(), width, height, status.get(), changed);
}

}  // namespace vusk
