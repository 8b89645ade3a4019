/*
 * Makes a plane of film grain noise and lays such a plane over an RGB float image, both tile by
 * tile through registered OpenCL or host processors. Each entry takes the shared lock, registers
 * the filters, fills in a filter object and runs it; the filter's processTile then copies the
 * settings into the processor, has it work and copies the tile's result out. Applying needs a step
 * before any tile: the range of the blurred grain over the whole plane is measured, and each tile
 * stretches its grain by that one range. The radii must be limited before the border, the range
 * and the tiles use them.
 */
#include "gpu/HIFiltersGrain.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "gpu/TiledProcessorGrainCPU.h"
#include "gpu/TiledProcessorGrainOCL.h"

namespace vusk {

// Held for a whole run, because processTile keeps the run's settings and tile buffers in the
// processor objects. It is not recursive, so a thread that holds it must not call either entry.
std::mutex grainFilterMutex;

namespace hcim {

namespace {

// Scales the distance in the exponent: at distance s the weight is exp(-(e * e)), about 0.0006 of
// the centre's, so little is lost where the nucleus ends.
constexpr double kE = 2.718281828459045;

// A radius the filters can use: not a number or negative is 0, and no
// radius exceeds what the device nucleus has room for.
float usableRadius(float r) { return r > 0.0f ? std::min(r, kMaxGrainRadius) : 0.0f; }

template <class Interface>
Interface& workInterface(TiledProcessor* processor, const char* what) {
    // A cross cast: the work interface is a second base beside TiledProcessor, so a static_cast
    // between the two would not compile.
    auto* work = dynamic_cast<Interface*>(processor);
    if (work == nullptr) throw std::runtime_error("processor '" + processor->name + "' cannot " + what);
    return *work;
}

}  // namespace

GaussNucleus makeGaussNucleus(float s) {
    GaussNucleus nucleus;
    // Written as a negated comparison so that NaN also takes this exit and gets the default single
    // weight.
    if (!(s > 0.0f)) return nucleus;
    const std::int32_t r = static_cast<std::int32_t>(std::ceil(s));
    const std::int32_t side = 2 * r + 1;
    nucleus.side = side;
    nucleus.weights.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0.0f);
    const float inverse = 1.0f / s;
    float sum = 0.0f;
    for (std::int32_t a = 0; a < side; ++a)
        for (std::int32_t b = 0; b < side; ++b) {
            // Distance from the centre cell. For s = 1.5, r is 2 and side is 5, so a = 2 gives 2 +
            // 0.5 - 2.5 = 0 and a = 0 gives -2.
            const float dy = static_cast<float>(a) + 0.5f - static_cast<float>(side) * 0.5f;
            const float dx = static_cast<float>(b) + 0.5f - static_cast<float>(side) * 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy) * inverse;
            const double t = static_cast<double>(d) * kE;
            const float w = static_cast<float>(std::exp(-(t * t)));
            nucleus.weights[static_cast<std::size_t>(a * side + b)] = w;
            sum += w;
        }
    // Dividing by the sum keeps a flat plane at its own level after the blur;
    // applyGrainWithHIFilter relies on this when it stretches the grain before blurring.
    const float norm = 1.0f / sum;
    for (float& w : nucleus.weights) w *= norm;
    return nucleus;
}

std::pair<float, float> shapedGrainRange(const float* grain, std::int32_t width, std::int32_t height,
                                         const GaussNucleus& nucleus) {
    using Range = std::pair<float, float>;
    // The identity of the min/max reduction: any sample replaces both ends. Returned as it is for
    // an empty plane, it has low above high, which the caller's hi > lo test turns away.
    const Range empty{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    if (width <= 0 || height <= 0) return empty;
    const auto read = [&](std::int32_t x, std::int32_t y) {
        return grain[static_cast<std::size_t>(edgeIndex(y, height)) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(edgeIndex(x, width))];
    };
    return tbb::parallel_reduce(
        tbb::blocked_range<std::int32_t>(0, height), empty,
        [&](const tbb::blocked_range<std::int32_t>& rows, Range range) {
            for (std::int32_t y = rows.begin(); y != rows.end(); ++y)
                for (std::int32_t x = 0; x < width; ++x) {
                    const float g = shapedGrainAt(nucleus, x, y, read);
                    // The running value stands first in min and max, so a NaN sample compares
                    // false and leaves the range as it was.
                    range.first = std::min(range.first, g);
                    range.second = std::max(range.second, g);
                }
            return range;
        },
        [](Range a, Range b) {
            // Minimum and maximum do not depend on how the rows were split or joined, so the range
            // is the same on every run.
            return Range{std::min(a.first, b.first), std::max(a.second, b.second)};
        });
}

void beginGrainApplyTile(TiledProcessor& processor, ITiledProcessorGrainApply& applier,
                         const TiledProcessor::tile_t& tile) {
    // Only the address is kept, so the tile must outlive the processor's work on it.
    processor.currentTile = &tile;
    const std::size_t outer = static_cast<std::size_t>(tile.outerWidth) * static_cast<std::size_t>(tile.outerHeight);
    processor.buffer.resize(3 * outer);
    // The same count as processTile gives grainTile, so a resize after the grain was loaded leaves
    // its values in place.
    applier.grainTile.resize(outer);
    applier.outputTile.resize(static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(tile.height) * 3);
}

void HIFilterGrain::processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) {
    auto& work = workInterface<ITiledProcessorGrain>(processor, "make grain");
    // The noise is made from this geometry alone, with no source plane to load, so it must be set
    // before generate.
    work.imgWidth = imgWidth;
    work.imgHeight = imgHeight;
    work.processedWidth = width;
    work.processedHeight = height;
    work.processedRect = processedRect;
    work.generate();
    // The buffer is read with rows of tile.width, not outerWidth, which holds only while the
    // processors keep a border of 0.
    for (std::int32_t j = 0; j < tile.height; ++j) {
        const std::int32_t y = mirrorIndex(tile.y + j, height);
        for (std::int32_t i = 0; i < tile.width; ++i)
            grain[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(mirrorIndex(tile.x + i, width))] =
                processor->buffer[static_cast<std::size_t>(j) * static_cast<std::size_t>(tile.width) +
                                  static_cast<std::size_t>(i)];
        // Checked after each row; rows already copied stay in the grain plane when the run is
        // cancelled.
        if (processor->isCanceled()) throw ImageProcessingStatus::cancelException{};
    }
}

void HIFilterGrainApply::processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) {
    auto& work = workInterface<ITiledProcessorGrainApply>(processor, "apply grain");
    work.amount = amount;
    work.size = size;
    work.roughness = roughness;
    work.zoom = zoom;
    work.blurRadius = blurRadius;
    work.grainRadius = grainRadius;
    // Built from the same limited radius as the nucleus that measured the range, so the stretched
    // result fits that range.
    work.nucleus = makeGaussNucleus(grainRadius);
    const std::size_t outerWidth = static_cast<std::size_t>(tile.outerWidth);
    work.grainTile.resize(outerWidth * static_cast<std::size_t>(tile.outerHeight));
    // Fills the outer rectangle, since the nucleus reads past the inner one. With grainLow 0.25
    // and grainScale 2, a sample of 0.5 is loaded as 0.5 and one of 0.75 as 1.
    for (std::int32_t j = 0; j < tile.outerHeight; ++j) {
        const float* row =
            grain + static_cast<std::size_t>(edgeIndex(tile.outerY + j, height)) * static_cast<std::size_t>(width);
        float* out = work.grainTile.data() + static_cast<std::size_t>(j) * outerWidth;
        for (std::int32_t i = 0; i < tile.outerWidth; ++i)
            out[i] = (row[edgeIndex(tile.outerX + i, width)] - grainLow) * grainScale + grainOffset;
    }
    // Edges replicated, as the effect's Gaussian and box on the cores take them.
    loadTileReplicated(*processor, tile, width, height, src);
    work.apply();
    // outputTile holds the inner rectangle without a border, so its rows are packed and copy
    // straight into dst.
    const std::size_t rowFloats = static_cast<std::size_t>(tile.width) * 3;
    for (std::int32_t j = 0; j < tile.height; ++j)
        std::memcpy(dst + (static_cast<std::size_t>(tile.y + j) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(tile.x)) *
                              3,
                    work.outputTile.data() + static_cast<std::size_t>(j) * rowFloats, rowFloats * sizeof(float));
}

void registerHIFilterGrain() {
    TiledProcessorsManager::instance().registerFilter(
        "HIFilterGrain",
        [](std::shared_ptr<CLContext> context) -> std::shared_ptr<TiledProcessor> {
            return std::make_shared<TiledProcessorGrainOCL>(std::move(context));
        },
        []() -> std::shared_ptr<TiledProcessor> { return std::make_shared<TiledProcessorGrainCPU>(); });
}

void registerHIFilterGrainApply() {
    TiledProcessorsManager::instance().registerFilter(
        "HIFilterGrainApply",
        [](std::shared_ptr<CLContext> context) -> std::shared_ptr<TiledProcessor> {
            return std::make_shared<TiledProcessorGrainApplyOCL>(std::move(context));
        },
        []() -> std::shared_ptr<TiledProcessor> { return std::make_shared<TiledProcessorGrainApplyCPU>(); });
}

}  // namespace hcim

void makeGrainWithHIFilter(float* grain, _Size<int> processedSize, _Size<int> imageSize,
                           const _Rect<int>* processedRect) {
    std::lock_guard lock(grainFilterMutex);
    // The grain plane is left untouched on these exits.
    if (processedSize.width <= 0 || processedSize.height <= 0 || processedRect == nullptr) return;
    registerHIFilters(false);
    hcim::HIFilterGrain filter(processedSize.width, processedSize.height);
    filter.imgWidth = imageSize.width;
    filter.imgHeight = imageSize.height;
    filter.processedRect = *processedRect;
    filter.grain = grain;
    filter.process(nullptr);
}

void applyGrainWithHIFilter(const float* src, float* dst, const float* grain, _Size<int> imageSize, float amount,
                            float size, float roughness, float zoom, float grainRadius, float blurRadius) {
    std::lock_guard lock(grainFilterMutex);
    if (imageSize.width <= 0 || imageSize.height <= 0) return;
    registerHIFilters(false);
    hcim::HIFilterGrainApply filter(imageSize.width, imageSize.height);
    filter.src = src;
    filter.dst = dst;
    filter.grain = grain;
    filter.amount = amount;
    filter.size = size;
    filter.roughness = roughness;
    filter.zoom = zoom;
    filter.grainRadius = hcim::usableRadius(grainRadius);
    filter.blurRadius = hcim::usableRadius(blurRadius);
    // Wide enough for both neighbourhoods: radii 2.3 and 4.8 give 5, while the nucleus reaches 3
    // pixels and the box 4.
    filter.border = static_cast<std::int32_t>(std::ceil(std::max(filter.grainRadius, filter.blurRadius)));
    // A first pass finds the range of the shaped grain over the whole image.
    // The nucleus sums to 1, so stretching the plane before the blur gives
    // the stretched shaped grain: every tile and processor uses one range.
    const auto [lo, hi] =
        hcim::shapedGrainRange(grain, imageSize.width, imageSize.height, hcim::makeGaussNucleus(filter.grainRadius));
    // False for a flat grain and for a range left empty; the second test turns away an infinite
    // end or a difference that overflows.
    if (hi > lo && std::isfinite(hi - lo)) {
        filter.grainLow = lo;
        filter.grainScale = 1.0f / (hi - lo);
    } else {
        // No range to stretch: neutral grain, which the blend leaves unchanged.
        filter.grainScale = 0.0f;
        // With a scale of 0, each finite sample loads as exactly 0.5.
        filter.grainOffset = 0.5f;
    }
    filter.process(nullptr);
}

}  // namespace vusk
