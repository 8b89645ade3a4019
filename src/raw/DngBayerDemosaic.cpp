// Offers raw development's Bayer demosaic to the DNG reader, which lives below it.
#include "io/DngImageRead.h"
#include "raw/GreenEquilibrate.h"

namespace vusk {

namespace {

void demosaicDngPlane(const float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY) {
    greenEquilibrate(plane, out, width, height, redX, redY, nullptr);
}

[[maybe_unused]] const bool kRegistered = registerDngBayerDemosaic(demosaicDngPlane);

}  // namespace

}  // namespace vusk
