// The engine of the grid equalisation: its two caches (the grid of cdfs and
// the rescaling divider) and a whole run, which chains the steps and folds
// as many of them as it can into one pass over the picture.
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

#include "core/CpuTimer.h"
#include "core/MemoryManager.h"
#include "core/WorkCounts.h"
#include "filters/DynamicContrastDetail.h"
#include "filters/DynamicContrastEngine.h"

namespace vusk {

using namespace dynamic_contrast_detail;

void DynamicContrastEngine::setCacheSizeLimits(const DynamicContrastSettings& s) {
    cdfCache_.setLimit(s.cdfCacheLimit);
    normCache_.setLimit(s.normCacheLimit);
}

DynamicContrastEngine::~DynamicContrastEngine() { work_counts::forget(this); }

CdfResult DynamicContrastEngine::obtainCdfs(const std::string& key, const ImageDataRGBf& source, std::int64_t n,
                                            GridCells cells, const DynamicContrastTuning& tuning,
                                            const DynamicContrastSettings& s, std::uint32_t* binScratch) {
    const int srcW = source.width(), srcH = source.height();
    const std::int64_t srcN = pixelCount(source.size());
    const bool talk = s.verbose >= 2;
    auto found = cdfCache_.find(key);
    const std::shared_ptr<CdfCacheData>& entry = found.record;
    if (entry) {
        std::lock_guard lock(entry->mutex);
        if (talk)
            say(std::cout, "Cache hit! Got histograms with %d bins calculated on %d x %d image\n", s.bins,
                entry->size.width, entry->size.height);
        if (dynamicContrastReusable(pixelCount(entry->size), srcN))
            return {entry->cdfs, entry->max_l, entry->high_l_ratio};
        if (talk)
            say(std::cout,
                "But cached histograms were calculated on smaller image and will be updated using curent %d x %d "
                "image!\n",
                srcW, srcH);
    } else if (talk) {
        say(std::cout, "Cache miss! Calculate histogram with %d bins on %d x %d image\n", s.bins, srcW, srcH);
    }

    // Isolated: a thread waiting inside the build must not pick up another
    // tile of this image, whose lookup would block on the entry it produces.
    const auto compute = [&] {
        work_counts::bump(Work::Computation, this);
        return tbb::this_task_arena::isolate(
            [&] { return computeDynamicContrastCdfs(source, n, cells, tuning, s, binScratch); });
    };
    if (!entry) {
        CdfResult result;
        cdfCache_.produce(key, found.serial, found.promise, [&] {
            result = compute();
            auto record = std::make_shared<CdfCacheData>();
            record->size = source.size();
            record->cdfs = result.cdfs;
            record->max_l = result.maxL;
            record->high_l_ratio = result.highLRatio;
            return record;
        });
        return result;
    }
    CdfResult result = compute();
    std::lock_guard lock(entry->mutex);
    if (pixelCount(entry->size) < srcN) {
        entry->size = source.size();
        entry->cdfs = result.cdfs;
        entry->max_l = result.maxL;
        entry->high_l_ratio = result.highLRatio;
        if (talk) std::cout << "Cache entry is updated!\n";
    } else if (talk) {
        std::cout << "Cache entry is updated in other thread and the update is not needed!\n";
    }
    return result;
}

namespace {

// The divider: the value of rank n * highLRatio + 1 among the count channel
// values, or 1 when no source value lay above 1 or the rank gives no usable
// value.
float measureDivider(const float* values, std::int64_t count, std::int64_t n, float highLRatio, _Size<int> inSize,
                     bool talk) {
    std::optional<CpuTimer> timer;
    if (talk) timer.emplace();
    float d = 1.0f;
    if (highLRatio != 0.0f) {
        const double k = static_cast<double>(n) * static_cast<double>(highLRatio) + 1.0;
        const int kk = k >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(k);
        // Isolated for the same reason as the cdf build.
        d = tbb::this_task_arena::isolate([&] { return kthLargest(values, values + count, kk); });
    }
    // Dividing by 0, a negative or a non-finite value would wreck the whole
    // image; such a quantile means there is nothing to rescale.
    if (!(d > 0.0f) || !std::isfinite(d)) d = 1.0f;
    if (timer) {
        say(std::cout, "Calculated on %d x %d image normalization divider: %d\n", inSize.width, inSize.height, d);
        std::cout << timer->format(6);
    }
    return d;
}

// The bytes of the run's one pool block when it lifts the shadows: the
// lift's luma, smoothed in place, and the smoothing's rings of coefficients
// (one plane as large as the picture and a few rows), in pages an earlier
// step gave back when there are such. The histograms' bin of each source
// pixel goes into the plane first, so that one block serves the whole run.
std::uint64_t liftPlanesBytes(const DynamicContrastRun& run, float widthScale) {
    const ImageDataRGBf& input = *run.input;
    const std::uint64_t liftBytes = dynamicContrastLiftBlockBytes(input.width(), input.height(), widthScale);
    if (run.output == run.input) return liftBytes;
    // Beside an output of its own the run holds two images, as the steps
    // before and after it do: its block then takes an image's size, so that
    // the next step's image takes its pages once it is given back.
    const std::uint64_t imageBytes = static_cast<std::uint64_t>(pixelCount(input.size())) * sizeof(PixelRGB<float>);
    return std::max(liftBytes, imageBytes);
}

// The tone pass of a run, without its stop.
TonePass tonePassOf(const DynamicContrastRun& run, const BasePositionMap& position, GridCells cells) {
    const DynamicContrastSettings& s = run.settings;
    TonePass pass;
    pass.position = position;
    pass.cells = cells;
    pass.bins = s.bins;
    pass.saturationL = s.saturationL;
    pass.saturationDL = s.saturationDL;
    pass.saturationAmount = run.tuning.saturationAmount;
    pass.view = s.showIntermediate;
    if (run.faceMask && run.faceMask->size() == run.input->size()) {
        pass.faceMask = run.faceMask->data();
        pass.faceMode = run.faceMode;
    }
    return pass;
}

}  // namespace

float DynamicContrastEngine::normalizationDivider(const std::string& key, const DynamicContrastRun& run,
                                                  float highLRatio, _Size<int> sourceSize,
                                                  const std::function<void()>& toneOutput) {
    const DynamicContrastSettings& s = run.settings;
    const bool talk = s.verbose >= 2;
    const _Size<int> inSize = run.input->size();
    const std::int64_t n = pixelCount(inSize);
    const bool wholeRegion = run.region.width == run.baseSize.width && run.region.height == run.baseSize.height;

    auto found = normCache_.find(key);
    const std::shared_ptr<NormCacheData>& entry = found.record;

    const PixelRGB<float>* examined = run.output->data();
    std::int64_t examinedCount = n;
    float divider = 0.0f;
    if (entry) {
        std::lock_guard lock(entry->mutex);
        if (talk)
            say(std::cout, "Cache hit! Cached normalization divider value %d calculated on %d x %d image. ",
                entry->divider, entry->size.width, entry->size.height);
        if (!wholeRegion || dynamicContrastReusable(pixelCount(entry->size), n)) {
            divider = entry->divider;
            if (talk) std::cout << "Using cached value.\n";
        } else if (talk) {
            std::cout << "But calculating new divider!\n";
        }
    } else {
        if (talk) std::cout << "Cache miss!\n";
        if (!wholeRegion) {
            if (run.secondInput != nullptr) {
                examined = run.secondInput->data();
                examinedCount = pixelCount(run.secondInput->size());
                if (talk) std::cout << "Using thumbnail for normalization divider calculation\n";
            } else if (talk) {
                std::cout << "Insufficient information for correct normalization! Using current window.\n";
            }
        }
    }
    // A cached divider of 0 stands for none.
    if (divider != 0.0f) return divider;
    if (highLRatio != 0.0f && examined == run.output->data() && toneOutput) toneOutput();

    const auto measure = [&] {
        return measureDivider(reinterpret_cast<const float*>(examined), 3 * examinedCount, n, highLRatio, inSize, talk);
    };

    if (!entry) {
        normCache_.produce(key, found.serial, found.promise, [&] {
            divider = measure();
            auto record = std::make_shared<NormCacheData>();
            record->size = inSize;
            record->divider = divider;
            return record;
        });
        return divider;
    }
    divider = measure();
    std::lock_guard lock(entry->mutex);
    if (pixelCount(entry->size) < n) {
        entry->size = sourceSize;
        entry->divider = divider;
        if (talk) std::cout << "Cache entry is updated!\n";
    } else if (talk) {
        std::cout << "Cache entry is updated in other thread and the update is not needed!\n";
    }
    return divider;
}

bool DynamicContrastEngine::run(const DynamicContrastRun& run) {
    const DynamicContrastSettings& s = run.settings;
    const ImageDataRGBf& input = *run.input;
    const int w = input.width(), h = input.height();
    const std::int64_t n = pixelCount(input.size());
    const _Size<int> base = run.baseSize;
    const _Rect<int> whole{0, 0, base.width, base.height};
    const BasePositionMap position = dynamicContrastPositionMap(run.region, base, w, h);
    const GridCells cells = dynamicContrastGridCells(base.width, base.height, run.tuning.gridSize);

    const ImageDataRGBf* source = &input;
    const ImageDataRGBf* keySource = run.secondInput != nullptr ? run.secondInput.get() : &input;
    if (run.region != whole) {
        if (run.secondInput == nullptr) {
            if (s.verbose >= 1) std::cerr << "No valid histogram source!\n";
            return false;
        }
        if (s.verbose >= 1) say(std::cout, "Using thumbnail as the source for histogram for %d x %d image\n", w, h);
        source = keySource = run.secondInput.get();
    }
    const std::string key = dynamicContrastKey(keySource->data(), static_cast<std::size_t>(keySource->area()),
                                               run.tuning, s.shadowsCorrectionAmount, cells, s.bins);
    const float gamma = dynamicContrastLiftGamma(s, run.amount);
    const bool lifts = gamma > 0.0f;
    const float widthScale = static_cast<float>(base.width) / static_cast<float>(run.region.width);
    std::optional<PoolBlock> planes;
    if (lifts) planes.emplace(liftPlanesBytes(run, widthScale), PoolBlock::InIdleBlock{});
    std::uint32_t* const binScratch = planes && pixelCount(source->size()) <= n ? planes->as<std::uint32_t>() : nullptr;
    const CdfResult cdf = obtainCdfs(key, *source, n, cells, run.tuning, s, binScratch);
    throwIfCanceled(run.status.get());

    TonePass pass = tonePassOf(run, position, cells);
    // The divider is measured on the toned picture only when no cached one
    // serves and some source value lies above 1; otherwise it is known before
    // the tone pass, which then blends (and takes the shadows lift's luma) as
    // it goes: one pass over the picture instead of three.
    // In place (one image as input and output) every pass reads a pixel's
    // input before it writes the pixel; only a tone pass that must finish
    // before the blend needs the input kept apart.
    bool toned = false;
    std::shared_ptr<const ImageDataRGBf> keptInput;
    const ImageDataRGBf* blendInput = &input;
    const float divider = normalizationDivider(key, run, cdf.highLRatio, source->size(), [&] {
        if (run.output.get() == run.input.get()) {
            keptInput = input.copy();
            blendInput = keptInput.get();
        }
        // Inside the divider's cache, whose waiters must not get this run's stop.
        TonePass cached = pass;
        cached.status = nullptr;
        applyDynamicContrastTone(*blendInput, *run.output, cdf, cached);
        toned = true;
    });
    throwIfCanceled(run.status.get());
    pass.status = run.status.get();
    if (s.verbose >= 2) say(std::cout, "Normalizing by %d quantile value: %d\n", cdf.highLRatio, divider);

    if (!lifts) {
        if (toned)
            blendDynamicContrast(*run.output, *blendInput, run.amount, divider);
        else
            blendedTone(input, *run.output, cdf, pass, run.amount, divider, nullptr);
        return true;
    }
    float* const clampedLuma = planes->as<float>();
    if (toned)
        blendWithClampedLuma(*run.output, *blendInput, run.amount, divider, clampedLuma);
    else
        blendedTone(input, *run.output, cdf, pass, run.amount, divider, clampedLuma);
    throwIfCanceled(run.status.get());
    liftDynamicContrastShadowsByLuma(run.output->data(), clampedLuma, clampedLuma + n, w, h, gamma, widthScale,
                                     s.verbose);
    return true;
}

}  // namespace vusk
