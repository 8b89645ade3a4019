/*
 * Forwards the analysis unit's image routines to the filter toolkit with their arguments in
 * unchanged order, holding no state or checks of its own, so every precondition of the toolkit's
 * functions passes straight to the caller.
 */
#include "analysis/AnalysisRoutines.h"

#include "filters/GaussianApprox.h"
#include "filters/HighlightExcess.h"

namespace vusk::analysis {

void gaussianApproxBlur(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, float radius) {
    // The vusk:: qualifier matters: unqualified, the name would find this wrapper itself.
    vusk::gaussianApproxBlur(dst, src, width, height, radius);
}

void splitHighlightExcess(PixelRGB<float>* image, PixelRGB<float>* excess, int width, int height, float factor) {
    vusk::splitHighlightExcess(image, excess, width, height, factor);
}

void mergeHighlightExcess(PixelRGB<float>* image, const PixelRGB<float>* excess, int width, int height, float factor) {
    vusk::mergeHighlightExcess(image, excess, width, height, factor);
}

void boxFilter8u(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int srcRowStride, int dstRowStride,
                 int srcStep, int dstStep, int radiusY, int radiusX, std::int32_t* columnSums) {
    boxFilterBytes(src, dst, width, height, srcRowStride, dstRowStride, srcStep, dstStep, radiusY, radiusX, columnSums);
}

}  // namespace vusk::analysis
