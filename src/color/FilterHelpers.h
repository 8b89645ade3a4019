// Gaussian, box and convolution filters of float images with replicated
// borders, and the luminosity mask. Failures are told on standard output.
#pragma once

#include <functional>
#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/MaskImage.h"

namespace vusk {

// The Rec. 601 luma of every pixel, unclamped; empty for an empty image.
std::shared_ptr<MaskImage> getLuminocityMask(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// Correlates a three-channel image with kernel (kernelSize.width x
// kernelSize.height coefficients, row after row, centred). True on success.
bool imageFilterIpp(const void* src, void* dst, _Size<int> size, int channels, const float* kernel,
                    _Size<int> kernelSize);

// Mean of a three-channel image over a mask.width x mask.height box with a
// replicated border. An even side puts (side - 1) / 2 cells before the pixel
// and the rest after it. False for an empty image or a box side below 1.
bool boxFilterBorderIpp(const void* src, void* dst, _Size<int> size, int channels, _Size<int> mask);

// Gaussian blur of a three-channel image with an odd kernel of kernelSize
// (at least 3) and sigma. kernelSize 0 fails silently.
bool gaussianBlurIpp(const void* src, void* dst, _Size<int> size, int channels, int kernelSize, float sigma);

// The kernel size and sigma the radius-based gaussian blurs use:
// r = max(1, ceil(radius)), kernel 2r + 1, sigma = radius * 0.26013.
struct GaussianKernelParams {
    int kernelSize;
    float sigma;
};
GaussianKernelParams gaussianKernelForRadius(float radius);

// Gaussian blur by radius; a radius that gives no positive sigma copies src.
void gaussianBlurRgbIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius);
// The same blur bit for bit, for a run that may be stopped: in bands of a
// few rows, status (may be null) asked before each; a stop throws
// ImageProcessingStatus::cancelException, dst part-written. It holds one
// more image-sized buffer while it runs.
void gaussianBlurRgbIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius,
                        const ImageProcessingStatus* status);
void gaussianBlurFloatIpp(float* dst, const float* src, int width, int height, float radius);
// That blur handed out in bands of rows instead of written: visit(first,
// count, rows) gets rows first .. first + count - 1 of it (count packed rows),
// bit for bit those of gaussianBlurRgbIpp, on any thread, each row once, the
// bands of one call in no set order. The blur goes down the picture and holds
// only a stretch of rows of its one-dimensional pass: when a band is handed
// out, no row of src above its last is read again, so visit may write those
// rows of src (a caller may blur a picture in place). status (may be null) is
// asked before every band; a stop throws ImageProcessingStatus::cancelException.
using BlurBandVisit = std::function<void(int first, int count, const PixelRGB<float>* rows)>;
void gaussianBlurRgbBands(const PixelRGB<float>* src, int width, int height, float radius,
                          const ImageProcessingStatus* status, const BlurBandVisit& visit);
// Rows first .. first + count - 1 of that blur of the width x height plane
// src into dst (count packed rows), each computed as over the whole plane:
// the rows beyond them come from src, the border only at its ends. So a
// plane's band with the kernel's reach of rows on each side (or up to the
// plane's own ends) gives the band of the whole plane's blur, bit for bit.
void gaussianBlurFloatRowsIpp(float* dst, const float* src, int width, int height, int first, int count, float radius);

// Side of the square box the gaussian approximation uses: 2 * ceil(radius * 0.39) + 1.
int gaussianApproxBoxSize(float radius);

// A gaussian approximated by three box passes (src into dst, then dst in place).
void gaussianApproxBlurIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius);
void gaussianApproxBlurIpp(float* dst, const float* src, int width, int height, float radius);

}  // namespace vusk
