/*
 * Blurs an image into bands of growing sigma and adds weighted differences between neighbouring
 * bands to the input, optionally held back by a mask. smoothDetailBands first fills the output
 * with the weighted sum, either from separate blurs of the input (previewBands) or by blurring one
 * buffer further and further (cascadeBands). finalStep then adds the input, so input and output
 * must be separate buffers. A mask can be made on the way from one of the bands.
 */
#include "faces/DetailBands.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>

#include "color/FilterHelpers.h"
#include "core/CpuTimer.h"
#include "filters/BoxFilter.h"
#include "filters/GaussianApprox.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

namespace vusk {

namespace {

constexpr short kTimerPlaces = 6;
// Above this sigma three box passes stand in for the gaussian.
constexpr float kLargestGaussianSigma = 3.0f;
// The gaussian helper takes a radius and uses sigma = 0.26013 x radius.
constexpr double kRadiusPerSigma = 3.844231028159117;

using Band = _ImageData<PixelRGB<float>>;

std::unique_ptr<Band> newBand(int w, int h) { return std::make_unique<Band>(_Size<int>(w, h), TOLVA_RGB); }

}  // namespace

// dst must already hold an image, as its size is the one used. Some paths fill a fresh buffer,
// swap it into dst and free the old one on return, so data pointers taken from dst before the call
// must not be used after it. src may still point into dst, since it is read before that.
void blurBand(int verboseLevel, float sigma, const PixelRGB<float>* src, std::unique_ptr<Band>& dst) {
    std::optional<CpuTimer> timer;
    if (verboseLevel >= 1) timer.emplace();
    const int w = dst->width(), h = dst->height();
    // Three passes of radius r have the variance r (r + 1): a gaussian of about r + 0.5.
    const int r = sigma > kLargestGaussianSigma ? static_cast<int>(std::round(sigma - 0.5f)) : 0;
    // At sigma 10.4 the radius is 10, and the three passes amount to a sigma of sqrt(110), about
    // 10.49.
    if (sigma > kLargestGaussianSigma && r <= mostBoxRadius(w, h)) {
        // Through rings of rows: no second image-sized buffer, src may be dst's own.
        boxFilterThrice(dst->data(), src, w, h, r);
        if (timer) std::cout << "Fast blur: " << timer->format(kTimerPlaces);
        return;
    }
    auto tmp = newBand(w, h);
    if (sigma > kLargestGaussianSigma) {
        // Refused by the box filter: what the passes leave is the fresh buffer.
        boxFilter(tmp->data(), src, w, h, r);
        boxFilter(dst->data(), tmp->data(), w, h, r);
        boxFilter(tmp->data(), dst->data(), w, h, r);
        std::swap(dst, tmp);
        if (timer) std::cout << "Fast blur: " << timer->format(kTimerPlaces);
        return;
    }
    const float g = static_cast<float>(static_cast<double>(sigma) * kRadiusPerSigma);
    gaussianBlurRgbIpp(tmp->data(), src, w, h, g);
    std::swap(dst, tmp);
    if (timer) std::cout << "Gaussian blur: " << timer->format(kTimerPlaces);
}

namespace {

bool maskFromBand(const DetailBandRun& run) { return run.maskSource >= 1 && run.maskSource <= 4; }

void finalStep(DetailBandRun& run) {
    const int w = run.width, h = run.height;
    const bool useMask = run.maskMethod != 0;
    if ((useMask || run.showMask) && !run.mask && run.maskSource != 0 && !maskFromBand(run))
        LogWarning("Skin softener: mask source %d names no image; the whole image counts as skin", run.maskSource);
    const float* m = run.mask ? run.mask->data() : nullptr;
    const PixelRGB<float>* in = run.input;
    PixelRGB<float>* out = run.output;
    if (run.showMask) {
        forEachPixelIndex(w, h, [&](std::int64_t i) { out[i] = PixelRGB<float>(m ? m[i] : 1.0f); });
        return;
    }
    forEachPixelRunUnlessStopped(w, h, run.status, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            // Until here out holds only the change to make. With maskMethod 0, or without a mask,
            // it is added in full.
            const float k = useMask && m ? m[i] : 1.0f;
            const PixelRGB<float> d = out[i], c = in[i];
            out[i] = {k * d.r + c.r, k * d.g + c.g, k * d.b + c.b};
        }
    });
}

void maybeMask(DetailBandRun& run, int source, const PixelRGB<float>* band) {
    if (run.maskSource == source && run.maskFrom) run.mask = run.maskFrom(band);
}

void previewBands(DetailBandRun& run) {
    const int w = run.width, h = run.height;
    // These regroup small x (b0 - b1) + medium x (b1 - b2) + large x (b2 - b3) by band, so they
    // add up to 0 and an even area gets no change. Amounts 0.5, 0.2 and 0 give 0.5, -0.3, -0.2 and
    // 0.
    const float weights[4] = {run.amountSmall, run.amountMedium - run.amountSmall, run.amountLarge - run.amountMedium,
                              -run.amountLarge};
    std::unique_ptr<Band> bands[4];
    // The fourth band matters only for its weight or as the mask's source; otherwise its slot
    // stays null and the loops below stop at three.
    const bool skipLargest = run.amountLarge == 0.0f && run.maskSource != 4;
    if (skipLargest && run.verboseLevel >= 2) std::cout << "Skip blur! \n";
    const int count = skipLargest ? 3 : 4;
    for (int k = 0; k < count; ++k) bands[k] = newBand(w, h);
    tbb::parallel_for(0, count, [&](int k) {
        throwIfCanceled(run.status);
        blurBand(run.verboseLevel, run.sigma[k], run.input, bands[k]);
    });
    throwIfCanceled(run.status);
    const PixelRGB<float>* b[4] = {};
    // Taken only now because blurBand may have replaced the buffers.
    for (int k = 0; k < count; ++k) b[k] = bands[k]->data();
    PixelRGB<float>* out = run.output;
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        PixelRGB<float> d(0.0f);
        for (int k = 0; k < count; ++k)
            d = {d.r + weights[k] * b[k][i].r, d.g + weights[k] * b[k][i].g, d.b + weights[k] * b[k][i].b};
        out[i] = d;
    });
    // The mask is made here whatever maskMethod says, while cascadeBands makes one only when it is
    // nonzero.
    if (maskFromBand(run) && run.maskSource <= count && run.maskFrom) run.mask = run.maskFrom(b[run.maskSource - 1]);
}

// output = k x band (assign) or output += k x band.
void addBand(const DetailBandRun& run, const Band& band, float k, bool assign) {
    const PixelRGB<float>* b = band.data();
    PixelRGB<float>* out = run.output;
    forEachPixelRunUnlessStopped(run.width, run.height, run.status, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const PixelRGB<float> base = assign ? PixelRGB<float>(0.0f) : out[i];
            out[i] = {base.r + k * b[i].r, base.g + k * b[i].g, base.b + k * b[i].b};
        }
    });
}

// False when the run ended early with the input copied.
bool cascadeBands(DetailBandRun& run) {
    const bool masked = run.maskMethod != 0;
    auto band = newBand(run.width, run.height);
    blurBand(run.verboseLevel, run.sigma[0], run.input, band);
    throwIfCanceled(run.status);
    if (masked && run.maskSource == 1) {
        // Returning false makes smoothDetailBands skip finalStep, which would add the input to
        // this copy a second time.
        if (run.showIntermediate == 1) {
            std::memcpy(run.output, run.input, band->sizeInBytes());
            return false;
        }
        maybeMask(run, 1, band->data());
    }
    // The first band assigns, so what the output held before does not matter; the later bands add
    // to it.
    addBand(run, *band, run.amountSmall, true);
    const auto step = [&](int k) {
        // Variances add when blurs follow each other, so only the missing part is applied: going
        // from sigma 3 to 5 takes a blur of 4. The sigmas must not fall from one band to the next,
        // or the root is NaN.
        const float s = std::sqrt(run.sigma[k] * run.sigma[k] - run.sigma[k - 1] * run.sigma[k - 1]);
        blurBand(run.verboseLevel, s, band->data(), band);
        throwIfCanceled(run.status);
        if (masked) maybeMask(run, k + 1, band->data());
    };
    step(1);
    addBand(run, *band, run.amountMedium - run.amountSmall, false);
    step(2);
    addBand(run, *band, run.amountLarge - run.amountMedium, false);
    // A mask taken from the fourth band needs this blur even where the band's weight is 0.
    if (run.amountLarge != 0.0f || (masked && run.maskSource == 4)) {
        step(3);
        if (run.amountLarge != 0.0f) addBand(run, *band, -run.amountLarge, false);
    }
    return true;
}

}  // namespace

void smoothDetailBands(DetailBandRun& run) {
    if (run.width <= 0 || run.height <= 0) return;
    if (run.preview)
        previewBands(run);
    else if (!cascadeBands(run))
        return;
    finalStep(run);
}

}  // namespace vusk
