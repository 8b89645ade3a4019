#include "raw/DenoiseDemosaic.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <memory>

#include "core/MemoryManager.h"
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
    if (lensCorrection && exif)
        startLensEstimate(out, width, height, exif->cameraMultipliers, *exif, *lensCorrection, status);
}

namespace {

// Rows of the X-Trans path's bands: the luma copy and the demosaic of the
// denoised planes go a band at a time.
constexpr int kXTransBandRows = 128;

// The separation of the X-Trans path: the camera's matrix to the working
// primaries (without a profile the separation runs in camera space itself)
// and the as-shot gains.
struct Separation {
    explicit Separation(const SarvikExifData& exif) {
        dng_matrix toWorking = dng_matrix::identity(3);
        if (exif.dcp && exif.dcp->cameraToProPhoto.rows() == 3 && exif.dcp->cameraToProPhoto.cols() == 3)
            toWorking = exif.dcp->cameraToProPhoto;
        const dng_matrix fromWorking = invert(toWorking);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                M[3 * r + c] = static_cast<float>(toWorking[r][c]);
                Minv[3 * r + c] = static_cast<float>(fromWorking[r][c]);
            }
        for (int k = 0; k < 3; ++k) {
            gains[k] = exif.cameraMultipliers[k];
            inverseGains[k] = 1.0f / gains[k];
        }
    }
    void working(const PixelRGB<float>& p, float c[3]) const {
        const float r = p.r * inverseGains[0], g = p.g * inverseGains[1], b = p.b * inverseGains[2];
        for (int k = 0; k < 3; ++k) c[k] = M[3 * k] * r + M[3 * k + 1] * g + M[3 * k + 2] * b;
    }
    float lumaOf(const PixelRGB<float>& p) const {
        float c[3];
        working(p, c);
        return luma(c[0], c[1], c[2]);
    }
    // The demosaiced pixel o with the luma L moved towards L2, back in camera
    // space with the gains.
    PixelRGB<float> joined(const PixelRGB<float>& o, float L, float L2) const {
        float c[3];
        working(o, c);
        const float Y = L + (L2 - L) * kXTransLumaBlend;
        const PixelRGB<float> p = withLuma(c[0], c[1], c[2], Y);
        float back[3];
        for (int k = 0; k < 3; ++k)
            back[k] = (Minv[3 * k] * p.r + Minv[3 * k + 1] * p.g + Minv[3 * k + 2] * p.b) * gains[k];
        return {back[0], back[1], back[2]};
    }
    std::array<float, 9> M{}, Minv{};
    float gains[3];
    float inverseGains[3];
};

// The forward-curved sample of the half-size planes that photosite (x, y)
// reads back: the channel of its place in the 2 x 2 block (red, green, green,
// blue), of the block's photosite in out.
float quarterSample(const PixelRGB<float>* out, int x, int y, int width, int hw, int hh) {
    const int k = (x & 1) + 2 * (y & 1);
    const int sx = 2 * std::min(x / 2, hw - 1) + (x & 1), sy = 2 * std::min(y / 2, hh - 1) + (y & 1);
    const PixelRGB<float>& p = out[indexOf(sx, sy, width)];
    return forwardCurve(k == 0 ? p.r : k == 3 ? p.b : p.g, 1.0f);
}

// The X-Trans path after the interpolation, in the caller's plane (at least
// width x height floats) and out's own memory: the plane takes the
// half-size source planes and then the denoised ones; while out holds no
// picture, its memory holds the luma (its last third) and the denoise's
// output and guide; the demosaic of the denoised planes then fills out from
// the top, a band at a time, each row joined with its luma as it is
// written, so the luma rows it covers have already been read.
void xtransDenoiseInterpolated(float* plane, PixelRGB<float>* out, int width, int height, float noiseLevel,
                               const std::shared_ptr<ImageProcessingStatus>& status, bool denoiseLumaFlag,
                               const Separation& separation) {
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float), "out is read as three floats a pixel");
    const int hw = width / 2, hh = height / 2;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const std::size_t w = static_cast<std::size_t>(width);
    float* const outFloats = reinterpret_cast<float*>(out);
    float* const L = outFloats + 2 * n;
    QuarterPlanes quarter(hw, hh, plane, outFloats, outFloats + n);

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

    // The luma into out's last third, from the bottom up: a band's luma
    // lands on rows below it (already read) once the band is read.
    {
        const int bandRows = std::min(height, kXTransBandRows);
        FilterBuffer<float> band(w * bandRows);
        for (int y1 = height; y1 > 0; y1 -= bandRows) {
            const int y0 = std::max(0, y1 - bandRows);
            float* B = band.get();
            forEachRow(y1 - y0, [&](int r) {
                float* b = B + static_cast<std::size_t>(r) * w;
                const PixelRGB<float>* o = out + indexOf(0, y0 + r, width);
                for (int x = 0; x < width; ++x) b[x] = separation.lumaOf(o[x]);
            });
            std::copy_n(B, static_cast<std::size_t>(y1 - y0) * w, L + indexOf(0, y0, width));
            checkCanceled(status);
        }
    }

    // The interpolation is read: out's first two thirds take the
    // denoised planes and the guide, and the plane the denoised planes.
    denoiseQuarterPlanes(quarter, noiseLevel, status);
    std::copy_n(outFloats, 4 * quarter.size(), plane);
    float* const denoised[4] = {plane, plane + quarter.size(), plane + 2 * quarter.size(), plane + 3 * quarter.size()};

    std::unique_ptr<FilterBuffer<float>> denoisedLuma;
    if (denoiseLumaFlag && noiseLevel > 0.0f) denoisedLuma = denoiseLuma(L, width, height, noiseLevel, status);
    const float* L2 = denoisedLuma ? denoisedLuma->get() : L;

    // An RGGB mosaic of the denoised planes, red at (0, 0), demosaiced
    // band by band; each band's rows join their luma and then land in
    // out, over luma rows already read.
    const auto fill = [&](float* rows, int y0, int y1) {
        forEachRow(y1 - y0, [&](int r) {
            const int y = y0 + r;
            float* s = rows + static_cast<std::size_t>(r) * w;
            for (int x = 0; x < width; ++x)
                s[x] = inverseCurve(denoised[(x & 1) + 2 * (y & 1)][halfIndexOf(x, y, quarter)], 1.0f);
        });
    };
    const auto take = [&](PixelRGB<float>* rows, int y0, int y1) {
        forEachRow(y1 - y0, [&](int r) {
            PixelRGB<float>* o = rows + static_cast<std::size_t>(r) * w;
            const std::size_t row = indexOf(0, y0 + r, width);
            for (int x = 0; x < width; ++x) o[x] = separation.joined(o[x], L[row + x], L2[row + x]);
        });
        std::copy_n(rows, static_cast<std::size_t>(y1 - y0) * w, out + indexOf(0, y0, width));
    };
    greenEquilibrateInBands(width, height, 0, 0, kXTransBandRows, fill, take, status);
}

// The same at noise level 0, where the denoised planes are the source
// planes and the luma is not denoised, in out's memory alone: every row's
// luma and its photosites' half-size samples (two floats a pixel) are laid
// out row after row from out's start, each band of them landing over
// picture rows already read; the demosaic of the half-size mosaic then
// fills out from the bottom up, each band landing over rows of samples the
// bands above it no longer read.
void xtransUndenoisedInOut(PixelRGB<float>* out, int width, int height,
                           const std::shared_ptr<ImageProcessingStatus>& status, const Separation& separation) {
    const std::size_t w = static_cast<std::size_t>(width);
    float* const entries = reinterpret_cast<float*>(out);
    const int hw = width / 2, hh = height / 2;
    // Row y's luma at entries + 2wy, its samples right after.
    auto lumaRow = [&](int y) { return entries + 2 * w * static_cast<std::size_t>(y); };
    auto sampleRow = [&](int y) { return entries + 2 * w * static_cast<std::size_t>(y) + w; };
    {
        const int bandRows = std::min(height, kXTransBandRows);
        FilterBuffer<float> band(2 * w * bandRows);
        for (int y0 = 0; y0 < height; y0 += bandRows) {
            const int y1 = std::min(height, y0 + bandRows);
            float* B = band.get();
            forEachRow(y1 - y0, [&](int r) {
                const int y = y0 + r;
                float* b = B + 2 * w * static_cast<std::size_t>(r);
                const PixelRGB<float>* o = out + indexOf(0, y, width);
                for (int x = 0; x < width; ++x) b[x] = separation.lumaOf(o[x]);
                for (int x = 0; x < width; ++x) b[w + x] = quarterSample(out, x, y, width, hw, hh);
            });
            // Rows [y0, y1) of entries cover picture rows below 2 y1 / 3:
            // read, as is the last odd row's sample source (row height - 3).
            std::copy_n(B, 2 * w * static_cast<std::size_t>(y1 - y0), lumaRow(y0));
            checkCanceled(status);
        }
    }
    const auto fill = [&](float* rows, int y0, int y1) {
        forEachRow(y1 - y0, [&](int r) {
            const float* q = sampleRow(y0 + r);
            float* s = rows + static_cast<std::size_t>(r) * w;
            for (int x = 0; x < width; ++x) s[x] = inverseCurve(q[x], 1.0f);
        });
    };
    // Picture rows [y0, y1) cover entry rows from 3 y0 / 2: with bands of at
    // least 18 rows, those below every row the bands above still read.
    const auto take = [&](PixelRGB<float>* rows, int y0, int y1) {
        forEachRow(y1 - y0, [&](int r) {
            PixelRGB<float>* o = rows + static_cast<std::size_t>(r) * w;
            const float* L = lumaRow(y0 + r);
            for (int x = 0; x < width; ++x) o[x] = separation.joined(o[x], L[x], L[x]);
        });
        std::copy_n(rows, static_cast<std::size_t>(y1 - y0) * w, out + indexOf(0, y0, width));
    };
    greenEquilibrateInBands(width, height, 0, 0, kXTransBandRows, fill, take, status, true);
}

// The interpolation in the caller's plane, then the denoise and its
// demosaic. raw is read only by the interpolation, before the plane is
// written, so it may be the plane itself.
void xtransDenoiseAndInterpolate(const float* raw, float* plane, PixelRGB<float>* out, int width, int height,
                                 const char pattern[6][6], float noiseLevel,
                                 const std::shared_ptr<ImageProcessingStatus>& status, bool denoiseLumaFlag,
                                 LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    interpolateXTrans(raw, out, width, height, pattern, kXTransPasses);
    checkCanceled(status);
    if (width / 2 < 1 || height / 2 < 1) return;  // no 2 x 2 block: the interpolation stands
    const Separation separation(exif);
    xtransDenoiseInterpolated(plane, out, width, height, noiseLevel, status, denoiseLumaFlag, separation);
    if (lensCorrection)
        startLensEstimate(out, width, height, separation.gains, exif, *lensCorrection, status,
                          kXTransLensCancelComment);
}

}  // namespace

void CFAXTransDenoiseAndInterpolate(const float* raw, PixelRGB<float>* out, int width, int height,
                                    const char pattern[6][6], float noiseLevel,
                                    std::shared_ptr<ImageProcessingStatus> status, bool denoiseLumaFlag,
                                    LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    FilterBuffer<float> plane(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0));
    xtransDenoiseAndInterpolate(raw, plane.get(), out, width, height, pattern, noiseLevel, status, denoiseLumaFlag,
                                lensCorrection, exif);
}

void CFAXTransDenoiseAndInterpolateOverPlane(PixelRGB<float>* out, int width, int height, const char pattern[6][6],
                                             float noiseLevel, std::shared_ptr<ImageProcessingStatus> status,
                                             bool denoiseLumaFlag, LensCorrectionData* lensCorrection,
                                             const SarvikExifData& exif) {
    interpolateXTransOverPlane(out, width, height, pattern, kXTransPasses);
    // The tiles' buffers, idle in the pool, would stay resident beside the
    // picture.
    MemoryManager::instance()->releaseIdlePages();
    checkCanceled(status);
    if (width / 2 < 1 || height / 2 < 1) return;  // no 2 x 2 block: the interpolation stands
    const Separation separation(exif);
    if (!(noiseLevel > 0.0f)) {
        xtransUndenoisedInOut(out, width, height, status, separation);
    } else {
        FilterBuffer<float> plane(static_cast<std::size_t>(width) * height);
        xtransDenoiseInterpolated(plane.get(), out, width, height, noiseLevel, status, denoiseLumaFlag, separation);
    }
    if (lensCorrection)
        startLensEstimate(out, width, height, separation.gains, exif, *lensCorrection, status,
                          kXTransLensCancelComment);
}

void CFAXTransDenoiseAndInterpolateInPlace(float* raw, PixelRGB<float>* out, int width, int height,
                                           const char pattern[6][6], float noiseLevel,
                                           std::shared_ptr<ImageProcessingStatus> status, bool denoiseLumaFlag,
                                           LensCorrectionData* lensCorrection, const SarvikExifData& exif) {
    xtransDenoiseAndInterpolate(raw, raw, out, width, height, pattern, noiseLevel, status, denoiseLumaFlag,
                                lensCorrection, exif);
}

}  // namespace vusk
