#include "raw/DenoiseDemosaic.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <memory>

#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "io/ImageMetadata.h"
#include "profiles/DngMatrix.h"
#include "profiles/LensCorrectionData.h"
#include "raw/DenoiseDemosaicSteps.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"

namespace vusk {

using namespace denoise_demosaic;

namespace {

constexpr float kBayerCurveScale = 1.52f;  // curve scale at noise level 1
constexpr float kBayerLumaBlend = 0.7f;    // share of the denoised luma in the Bayer result
constexpr float kXTransLumaBlend = 0.65f;  // the same for X-Trans, whose interpolation is cleaner
constexpr int kXTransPasses = 3;

std::size_t indexOf(int x, int y, int width) { return static_cast<std::size_t>(y) * width + x; }

// The half-size index of photosite (x, y): the last column or row of an odd
// size shares the block before it.
std::size_t halfIndexOf(int x, int y, const QuarterPlanes& q) {
    return static_cast<std::size_t>(std::min(y / 2, q.hh - 1)) * q.hw + std::min(x / 2, q.hw - 1);
}

}  // namespace

void CFABayerDenoiseAndInterpolate(const float* raw, PixelRGB<float>* out, int width, int height, int redX, int redY,
                                   float noiseLevel, const NoiseProfile*, std::shared_ptr<ImageProcessingStatus> status,
                                   bool whtDenoise, LensCorrectionData* lensCorrection, const SarvikExifData* exif) {
    {
        std::ostringstream line;
        line << "noiseLevel " << noiseLevel;
        LogConsoleLine(LogMessageType::Comment, line.str());
    }
    const int hw = width / 2, hh = height / 2;
    if (hw < 1 || hh < 1) {
        // No 2 x 2 block to denoise: the plain demosaic covers every pixel.
        greenEquilibrate(raw, out, width, height, redX, redY, status);
        return;
    }
    {
        const std::size_t n = static_cast<std::size_t>(width) * height;
        QuarterPlanes quarter(hw, hh);
        FilterBuffer<float> mosaic(n);
        FilterBuffer<float> lumaPlane(n);
        float* A = mosaic.get();
        float* L = lumaPlane.get();
        const float s = kBayerCurveScale / noiseLevel;

        // Split. With an odd height, rows height - 3 and height - 1 share
        // the last half row; only the last row writes it, so parallel rows
        // never race and the result is that of a row-ordered split.
        const int sharedRow = height % 2 ? height - 3 : -1;
        forEachRow(height, [&](int y) {
            for (int x = 0; x < width; ++x) {
                const float t = forwardCurve(raw[indexOf(x, y, width)], s);
                A[indexOf(x, y, width)] = t;
                if (y != sharedRow) quarter.source[(x & 1) + 2 * (y & 1)][halfIndexOf(x, y, quarter)] = t;
            }
            checkCanceled(status);
        });

        tbb::parallel_invoke([&] { denoiseQuarterPlanes(quarter, noiseLevel, status); },
                             [&] {
                                 greenEquilibrate(A, out, width, height, redX, redY, status);
                                 forEachRow(height, [&](int y) {
                                     for (std::size_t i = indexOf(0, y, width); i < indexOf(0, y + 1, width); ++i)
                                         L[i] = luma(out[i]);
                                     checkCanceled(status);
                                 });
                             });

        forEachRow(height, [&](int y) {
            for (int x = 0; x < width; ++x)
                A[indexOf(x, y, width)] = quarter.denoised[(x & 1) + 2 * (y & 1)][halfIndexOf(x, y, quarter)];
            checkCanceled(status);
        });
        greenEquilibrate(A, out, width, height, redX, redY, status);

        std::unique_ptr<FilterBuffer<float>> denoisedLuma;
        if (whtDenoise) denoisedLuma = denoiseLuma(L, width, height, noiseLevel, status);
        const float* D = denoisedLuma ? denoisedLuma->get() : L;
        const float inverseS = 1.0f / s;
        forEachRow(height, [&](int y) {
            for (std::size_t i = indexOf(0, y, width); i < indexOf(0, y + 1, width); ++i) {
                const float Y = L[i] + (D[i] - L[i]) * kBayerLumaBlend;
                const PixelRGB<float> p = withLuma(out[i].r, out[i].g, out[i].b, Y);
                out[i] = {inverseCurve(p.r, inverseS), inverseCurve(p.g, inverseS), inverseCurve(p.b, inverseS)};
            }
            checkCanceled(status);
        });
    }
    if (lensCorrection && exif) startLensEstimate(out, width, height, exif->cameraMultipliers, *exif, *lensCorrection, status);
}

namespace {

// The X-Trans path with its working planes given: first (at least width x
// height floats) takes the source half-size planes and then the denoised
// mosaic, second (2 x width x height floats) the denoised half-size planes
// and the luma. raw is read only by the interpolation, before either is
// written, so it may be first itself.
void xtransDenoiseAndInterpolate(const float* raw, float* first, float* second, PixelRGB<float>* out, int width,
                                 int height, const char pattern[6][6], float noiseLevel,
                                 const std::shared_ptr<ImageProcessingStatus>& status, bool denoiseLumaFlag,
                                 LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    interpolateXTrans(raw, out, width, height, pattern, kXTransPasses);
    checkCanceled(status);
    const int hw = width / 2, hh = height / 2;
    if (hw < 1 || hh < 1) return;  // no 2 x 2 block: the interpolation stands

    // The camera's matrix to the working primaries; without a profile the
    // separation runs in camera space itself.
    dng_matrix toWorking = dng_matrix::identity(3);
    if (exif.dcp && exif.dcp->cameraToProPhoto.rows() == 3 && exif.dcp->cameraToProPhoto.cols() == 3)
        toWorking = exif.dcp->cameraToProPhoto;
    const dng_matrix fromWorking = invert(toWorking);
    std::array<float, 9> M{}, Minv{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            M[3 * r + c] = static_cast<float>(toWorking[r][c]);
            Minv[3 * r + c] = static_cast<float>(fromWorking[r][c]);
        }
    const float gains[3] = {exif.cameraMultipliers[0], exif.cameraMultipliers[1], exif.cameraMultipliers[2]};
    const float inverseGains[3] = {1.0f / gains[0], 1.0f / gains[1], 1.0f / gains[2]};
    auto working = [&](const PixelRGB<float>& p, float c[3]) {
        const float r = p.r * inverseGains[0], g = p.g * inverseGains[1], b = p.b * inverseGains[2];
        for (int k = 0; k < 3; ++k) c[k] = M[3 * k] * r + M[3 * k + 1] * g + M[3 * k + 2] * b;
    };

    {
        const std::size_t n = static_cast<std::size_t>(width) * height;
        // The source planes are read for the last time by the denoise, before
        // the mosaic overwrites them.
        QuarterPlanes quarter(hw, hh, first, second);
        float* S = first;
        float* L = second + n;

        forEachRow(hh, [&](int y) {
            for (int x = 0; x < hw; ++x) {
                const std::size_t h = static_cast<std::size_t>(y) * hw + x;
                quarter.source[0][h] = forwardCurve(out[indexOf(2 * x, 2 * y, width)].r, 1.0f);
                quarter.source[1][h] = forwardCurve(out[indexOf(2 * x + 1, 2 * y, width)].g, 1.0f);
                quarter.source[2][h] = forwardCurve(out[indexOf(2 * x, 2 * y + 1, width)].g, 1.0f);
                quarter.source[3][h] = forwardCurve(out[indexOf(2 * x + 1, 2 * y + 1, width)].b, 1.0f);
            }
            checkCanceled(status);
        });

        tbb::parallel_invoke([&] { denoiseQuarterPlanes(quarter, noiseLevel, status); },
                             [&] {
                                 forEachRow(height, [&](int y) {
                                     for (std::size_t i = indexOf(0, y, width); i < indexOf(0, y + 1, width); ++i) {
                                         float c[3];
                                         working(out[i], c);
                                         L[i] = luma(c[0], c[1], c[2]);
                                     }
                                     checkCanceled(status);
                                 });
                             });

        // An RGGB mosaic of the denoised planes, red at (0, 0).
        forEachRow(height, [&](int y) {
            for (int x = 0; x < width; ++x)
                S[indexOf(x, y, width)] =
                    inverseCurve(quarter.denoised[(x & 1) + 2 * (y & 1)][halfIndexOf(x, y, quarter)], 1.0f);
            checkCanceled(status);
        });
        // The denoised planes are read: their place takes the green copy.
        greenEquilibrateOverwriting(S, out, width, height, 0, 0, status, second);

        std::unique_ptr<FilterBuffer<float>> denoisedLuma;
        if (denoiseLumaFlag && noiseLevel > 0.0f) denoisedLuma = denoiseLuma(L, width, height, noiseLevel, status);
        const float* L2 = denoisedLuma ? denoisedLuma->get() : L;
        forEachRow(height, [&](int y) {
            for (std::size_t i = indexOf(0, y, width); i < indexOf(0, y + 1, width); ++i) {
                float c[3];
                working(out[i], c);
                const float Y = L[i] + (L2[i] - L[i]) * kXTransLumaBlend;
                const PixelRGB<float> p = withLuma(c[0], c[1], c[2], Y);
                float back[3];
                for (int k = 0; k < 3; ++k) back[k] = (Minv[3 * k] * p.r + Minv[3 * k + 1] * p.g + Minv[3 * k + 2] * p.b) * gains[k];
                out[i] = {back[0], back[1], back[2]};
            }
            checkCanceled(status);
        });
    }
    if (lensCorrection)
        startLensEstimate(out, width, height, gains, exif, *lensCorrection, status, kXTransLensCancelComment);
}

}  // namespace

void CFAXTransDenoiseAndInterpolate(const float* raw, PixelRGB<float>* out, int width, int height,
                                    const char pattern[6][6], float noiseLevel,
                                    std::shared_ptr<ImageProcessingStatus> status, bool denoiseLumaFlag,
                                    LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
    FilterBuffer<float> first(n), second(2 * n);
    xtransDenoiseAndInterpolate(raw, first.get(), second.get(), out, width, height, pattern, noiseLevel, status,
                                denoiseLumaFlag, lensCorrection, exif);
}

void CFAXTransDenoiseAndInterpolateInPlace(float* raw, float* scratch, PixelRGB<float>* out, int width, int height,
                                           const char pattern[6][6], float noiseLevel,
                                           std::shared_ptr<ImageProcessingStatus> status, bool denoiseLumaFlag,
                                           LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    xtransDenoiseAndInterpolate(raw, raw, scratch, out, width, height, pattern, noiseLevel, status, denoiseLumaFlag,
                                lensCorrection, exif);
}

}  // namespace vusk
