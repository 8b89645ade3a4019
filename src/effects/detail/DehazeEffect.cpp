/*
 * Removes haze with the dark channel prior: square cells give channel minima, the minima over the
 * airlight give a transmission map, the map is smoothed along the image's edges, and the haze
 * model is inverted per pixel. DehazeEffect hands processImage to Impl::process, which runs these
 * passes in that order, each needing the one before, and keeps their state in locals.
 * getInRectForOutRect derives the cell size again from settings and sizes alone, so a change to
 * the cell arithmetic has to suit both callers.
 */
#include "effects/detail/DehazeEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/detail/DehazeDumps.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;
using Plane = _ImageData<float>;

constexpr char kAmount[] = "Amount";
// granularity counts cells in units of this many.
constexpr float kCellsPerGranularity = 4800.0f;
// A pixel with a channel above this is a light source or a blown sky, not haze.
constexpr float kSaturated = 0.97f;
// Keeps the airlight's scaling and the luma give-back away from a division by 0.
constexpr float kTiny = 0.0001f;

// The cells requested for an image of that many pixels: about granularity x
// 4800, fewer when the cells would be smaller than minPatchSize; at least one,
// also for a granularity below 1/4800 or not a number.
std::int64_t requestedCellCount(std::int64_t pixels, float granularity, int minPatchSize) {
    // For 1,000,000 pixels and a minPatchSize of 100 the area allows 10,000 cells; granularity 1
    // requests 4800, and the smaller number wins.
    const std::int64_t byArea = std::max<std::int64_t>(pixels / std::max(minPatchSize, 1), 1);
    const float requested = granularity * kCellsPerGranularity;
    std::int64_t byGranularity = 1;
    // The range is tested on the float, since casting one that does not fit the integer is
    // undefined. NaN fails both tests and keeps the 1 set above.
    if (requested >= static_cast<float>(INT_MAX))
        byGranularity = INT_MAX;
    else if (requested >= 1.0f)
        byGranularity = static_cast<std::int64_t>(requested);
    return std::min(byArea, byGranularity);
}

// 1,000,000 pixels in 4800 cells are 208 pixels each, a side of 14 after truncation. The result is
// 0 when there are fewer pixels than cells, so a caller that divides by it must raise it to 1
// first, as dehazeGrid does.
int cellSideFor(std::int64_t pixels, std::int64_t cellCount) {
    return static_cast<int>(std::sqrt(static_cast<double>(pixels / std::max<std::int64_t>(cellCount, 1))));
}

// The nearest whole number of cells, a remainder of half a side counting up,
// less the one that the last cell's extension replaces; never below 1.
int cellsAlong(int length, int side) {
    int cells = length / side;
    // With side 14, a length of 100 holds 7 cells and 2 pixels over, so 6 are returned and the
    // last one starts at 70 and takes 30 pixels. A length of 110 leaves 12 over, more than half a
    // side, so 7 stay and the last takes 26.
    if (2 * (length % side) < side) --cells;
    return std::max(cells, 1);
}

float setting(const PropertyTree& tree, const char* key, float fallback) {
    return tree.get_optional<float>(key).value_or(fallback);
}

// Lexicographic keys of the two airlight selections.
using PixelKey = std::array<float, 4>;

// The dark value, the smallest channel, decides first and the channels only break ties. Equal keys
// thus mean equal pixels, which makes the selection independent of how ties are ordered.
PixelKey hazeKey(const PixelRGB<float>& p) { return {std::min({p.r, p.g, p.b}), p.r, p.g, p.b}; }
PixelKey brightnessKey(const PixelRGB<float>& p) { return {p.r * p.r + p.g * p.g + p.b * p.b, p.r, p.g, p.b}; }

struct KeyedPixel {
    PixelKey key;
    PixelRGB<float> pixel;
    bool operator>(const KeyedPixel& o) const { return key > o.key; }
};

// Keeps the capacity pixels of largest key: a min-heap whose top is replaced
// only by a strictly greater key, so of equal keys the first ones stay.
class BoundedSelection {
public:
    // A capacity of at least 1 guarantees that offer finds a front element once the heap counts as
    // full.
    explicit BoundedSelection(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
        heap_.reserve(capacity_);
    }

    void offer(const PixelKey& key, const PixelRGB<float>& pixel) {
        if (heap_.size() < capacity_) {
            heap_.push_back({key, pixel});
            // std::greater turns the standard heap into one with the smallest key in front, the
            // element to give up next.
            std::push_heap(heap_.begin(), heap_.end(), std::greater<KeyedPixel>());
        } else if (key > heap_.front().key) {
            replaceTop({key, pixel});
        }
    }
    // The kept pixels, smallest key first; the selection is empty afterwards.
    // Pixels of equal keys are equal, so the order among them does not matter.
    std::vector<PixelRGB<float>> drainAscending() {
        // Sorting gives up the heap order, which is harmless only because the heap is emptied
        // before returning.
        std::sort(heap_.begin(), heap_.end(), [](const KeyedPixel& a, const KeyedPixel& b) { return a.key < b.key; });
        std::vector<PixelRGB<float>> out;
        out.reserve(heap_.size());
        for (const KeyedPixel& item : heap_) out.push_back(item.pixel);
        heap_.clear();
        return out;
    }

private:
    // One sift down instead of a pop and a push: the top is the smallest key.
    void replaceTop(const KeyedPixel& item) {
        const std::size_t n = heap_.size();
        std::size_t i = 0;
        for (;;) {
            // The free place starts at the top and moves down: the smaller child moves up as long
            // as it is smaller than the new item. Taking the smaller of the two children keeps the
            // parent no larger than either.
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && heap_[child + 1].key < heap_[child].key) ++child;
            if (!(heap_[child].key < item.key)) break;
            heap_[i] = heap_[child];
            i = child;
        }
        heap_[i] = item;
    }

    std::size_t capacity_;
    std::vector<KeyedPixel> heap_;
};

bool hasNaN(const PixelRGB<float>& p) { return std::isnan(p.r) || std::isnan(p.g) || std::isnan(p.b); }

// A channel that is not a number has no order, which the heap needs.
bool isCandidate(const PixelRGB<float>& p) { return !(std::max({p.r, p.g, p.b}) > kSaturated) && !hasNaN(p); }

// Candidates whose dark value lies below the returned bin cannot be among the
// capacity of largest key: at least that many candidates have a dark value in
// a higher bin. Offering only the others leaves the selection unchanged and
// spares the heap most of the picture; the count runs on all cores.
constexpr int kDarkBins = 4096;

// A dark value of 0.5 falls into bin 2048. Negative values share bin 0, and values from 1 upwards
// share the last bin. The function never decreases as dark grows, which is what allows whole bins
// to be skipped.
int darkBin(float dark) {
    if (!(dark > 0.0f)) return 0;
    return std::min(static_cast<int>(dark * static_cast<float>(kDarkBins)), kDarkBins - 1);
}

int lowestUsefulDarkBin(const PixelRGB<float>* pixels, std::int64_t count, std::int64_t capacity) {
    using Histogram = std::vector<std::int64_t>;
    // Each range counts into its own histogram and the second function adds them up. The counts
    // are integers, so the sum is the same however the range is split. Ranges of about 65,536
    // pixels keep the copying of 4096 counters small beside the counting.
    const Histogram histogram = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, count, 1 << 16), Histogram(kDarkBins, 0),
        [&](const tbb::blocked_range<std::int64_t>& r, Histogram h) {
            for (std::int64_t i = r.begin(); i < r.end(); ++i)
                if (isCandidate(pixels[i])) ++h[darkBin(std::min({pixels[i].r, pixels[i].g, pixels[i].b}))];
            return h;
        },
        [](Histogram a, const Histogram& b) {
            for (int i = 0; i < kDarkBins; ++i) a[i] += b[i];
            return a;
        });
    std::int64_t above = 0;
    // Counts from the haziest bin down. With capacity 10, 4 candidates in bin 3000, 7 in bin 2990
    // and none higher, the total reaches 11 at 2990, which is returned. If the candidates never
    // fill the capacity, 0 comes back and all of them are offered.
    for (int bin = kDarkBins - 1; bin > 0; --bin) {
        above += histogram[bin];
        if (above >= capacity) return bin;
    }
    return 0;
}

// The three maxima are independent and may come from different pixels. Starting at 0 and comparing
// with > skips NaN. The same grow function joins partial results, as a partial maximum has the
// form of a pixel.
PixelRGB<float> channelMaxima(const RgbImage& image) {
    const std::int64_t n = static_cast<std::int64_t>(image.area());
    const PixelRGB<float>* pixels = image.data();
    auto grow = [](PixelRGB<float> m, const PixelRGB<float>& p) {
        if (p.r > m.r) m.r = p.r;
        if (p.g > m.g) m.g = p.g;
        if (p.b > m.b) m.b = p.b;
        return m;
    };
    return tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, n), PixelRGB<float>(0.0f, 0.0f, 0.0f),
        [&](const tbb::blocked_range<std::int64_t>& r, PixelRGB<float> m) {
            for (std::int64_t i = r.begin(); i < r.end(); ++i) m = grow(m, pixels[i]);
            return m;
        },
        grow);
}

}  // namespace

DehazeSettings DehazeSettings::read(const PropertyTree& tree, const PropertyTree& libraryTree) {
    // Starts from the struct's own defaults, which remain wherever the tree has no value for a
    // key.
    DehazeSettings s;
    s.maxAmount = setting(tree, "max_amount", s.maxAmount);
    s.brightnessCompensation = setting(tree, "brightness_compensation", s.brightnessCompensation);
    // A missing component reads as 0, and three zeros make process estimate the airlight from the
    // picture.
    s.airlight.r = setting(tree, "airlight_vector.r", 0.0f);
    s.airlight.g = setting(tree, "airlight_vector.g", 0.0f);
    s.airlight.b = setting(tree, "airlight_vector.b", 0.0f);
    s.imagePartForAirlight = clampUnit(setting(tree, "image_part_for_airlight_calculation", s.imagePartForAirlight));
    s.granularity = setting(tree, "granularity", s.granularity);
    // Kept at 1 or above because the cell count divides by it.
    s.minPatchSize = std::max(tree.get_optional<int>("min_patch_size").value_or(s.minPatchSize), 1);
    s.transmissionCorrection =
        setting(tree, "dark_channel_transmission_correction_coefficient", s.transmissionCorrection);
    s.minTransmission = setting(tree, "min_transmission", s.minTransmission);
    s.applyRegularization = tree.get_optional<bool>("apply_transmission_regularization").value_or(true);
    s.guidedFilterRadiusCoefficient =
        setting(tree, "guided_filter_radius_coefficient", s.guidedFilterRadiusCoefficient);
    const float eps = setting(tree, "guided_filter_eps", s.guidedFilterEps);
    // Zero, negative and NaN values are ignored and the default stays.
    if (eps > 0.0f) s.guidedFilterEps = eps;
    const std::string libraryDir = libraryTree.get<std::string>("debug_output_dir", "");
    // The effect's own folder takes precedence; the library's is only the fallback.
    s.debugOutputDir = tree.get<std::string>("debug_output_dir", libraryDir);
    s.dumpTransmissionImage = tree.get_optional<bool>("dump_transmission_image").value_or(false);
    s.showTransmissionImage = tree.get_optional<bool>("show_transmission_image").value_or(false);
    s.dumpPatchesData = tree.get_optional<bool>("dump_patches_data").value_or(false);
    return s;
}

// For 1000 x 800 pixels, granularity 1 and minPatchSize 100, 4800 cells are requested, 166 pixels
// each, so the side is 12. The width holds 83 cells with 4 over and gives 82 columns; the height
// holds 66 with 8 over and keeps 66 rows. The grid therefore has 5412 cells, not exactly the
// number requested.
DehazeGrid dehazeGrid(_Size<int> size, float granularity, int minPatchSize) {
    const std::int64_t pixels = size.area();
    DehazeGrid grid;
    grid.side = std::max(cellSideFor(pixels, requestedCellCount(pixels, granularity, minPatchSize)), 1);
    grid.columns = cellsAlong(size.width, grid.side);
    grid.rows = cellsAlong(size.height, grid.side);
    return grid;
}

// Works in two selections: the haziest pixels by dark value, then the brightest of those, whose
// mean becomes the airlight.
PixelRGB<float> estimateAirlight(const RgbImage& source, float imagePart, int verbosity) {
    if (verbosity >= 1) std::cout << "Calculating airlight vector using dark channel prior model...\n";
    const std::int64_t n = static_cast<std::int64_t>(source.area());
    // The candidates are the first pixels of the buffer, hence its first rows. With 100,000 pixels
    // and a part of 0.25 there are 25,000 of them, and the capacity below becomes 2500.
    const std::int64_t candidates =
        std::min<std::int64_t>(static_cast<std::int64_t>(static_cast<float>(n) * clampUnit(imagePart)), n);
    // About a tenth of the candidates; never 0, which would leave an empty heap to replace from.
    const std::int64_t capacity =
        std::max<std::int64_t>(std::min<std::int64_t>(n - 1, std::max<std::int64_t>(candidates / 10, 10)), 1);
    if (verbosity >= 2) std::cout << "M = " << capacity << std::endl;

    BoundedSelection haziest(static_cast<std::size_t>(capacity));
    const PixelRGB<float>* pixels = source.data();
    // Must be given the same candidates and capacity as the loop below, or the bin could exclude
    // pixels that belong in the selection.
    const int lowestBin = lowestUsefulDarkBin(pixels, candidates, capacity);
    for (std::int64_t i = 0; i < candidates; ++i) {
        const PixelRGB<float>& p = pixels[i];
        if (!isCandidate(p)) continue;
        const PixelKey key = hazeKey(p);
        if (darkBin(key[0]) >= lowestBin) haziest.offer(key, p);
    }
    const std::vector<PixelRGB<float>> hazy = haziest.drainAscending();
    // White is the answer when no candidate qualifies, for instance when every one has a channel
    // above kSaturated.
    PixelRGB<float> airlight(1.0f, 1.0f, 1.0f);
    if (!hazy.empty()) {
        const std::size_t k = hazy.size();
        if (verbosity >= 3) {
            for (std::size_t shown = 0; shown < std::min<std::size_t>(10, k); ++shown) {
                const PixelRGB<float>& p = hazy[k - 1 - shown];
                std::cout << "P = (" << p.r << ", " << p.g << ", " << p.b << "), D = " << std::min({p.r, p.g, p.b})
                          << "\n";
            }
        }
        // Half of the haziest pixels, but at least 5 and never more than there are: 2500 give
        // 1250, 6 give 5, and 3 give 3.
        const std::size_t brightCount = std::min(k, std::max<std::size_t>(k / 2, 5));
        if (verbosity >= 2) std::cout << "buf.size = " << k << "\nN = " << brightCount << std::endl;
        BoundedSelection brightest(brightCount);
        for (const PixelRGB<float>& p : hazy) brightest.offer(brightnessKey(p), p);
        const std::vector<PixelRGB<float>> bright = brightest.drainAscending();
        PixelRGB<float> sum(0.0f, 0.0f, 0.0f);
        for (const PixelRGB<float>& p : bright) {
            sum.r += p.r;
            sum.g += p.g;
            sum.b += p.b;
        }
        // The divisor is at least 1, since hazy is not empty here and the second selection keeps a
        // pixel or more.
        const float reciprocal = 1.0f / static_cast<float>(bright.size());
        airlight = {sum.r * reciprocal, sum.g * reciprocal, sum.b * reciprocal};

        // Raised until one channel meets the picture's brightest value, never lowered.
        const PixelRGB<float> maxima = channelMaxima(source);
        // One factor for all channels keeps the airlight's colour. Airlight (0.6, 0.7, 0.8) with
        // maxima (0.9, 0.84, 0.88) has the ratios 1.5, 1.2 and 1.1, so it is scaled by 1.5 to
        // (0.9, 1.05, 1.2).
        const float factor = std::max({1.0f, maxima.r / std::max(airlight.r, kTiny),
                                       maxima.g / std::max(airlight.g, kTiny), maxima.b / std::max(airlight.b, kTiny)});
        airlight = {airlight.r * factor, airlight.g * factor, airlight.b * factor};
    }
    if (verbosity >= 1)
        std::cout << "Airlight vector: (" << airlight.r << ", " << airlight.g << ", " << airlight.b << ")\n";
    return airlight;
}

// One run: the settings read when it started and the images it works on.
class DehazeEffect::Impl {
public:
    explicit Impl(DehazeEffect& owner) : effect(owner) {}

    bool process(EffectCallContext& ctx) const;

    DehazeEffect& effect;

private:
    // Built anew in each process call and handed to the passes as const, so a run works with one
    // set of settings from start to end.
    struct Run {
        DehazeSettings settings;
        int verbosity = 0;
        bool dumps() const { return !settings.debugOutputDir.empty(); }
    };

    static std::vector<PatchData> computePatches(const Run& run, const RgbImage& image, const DehazeGrid& grid);
    static std::shared_ptr<Plane> computeTransmission(const Run& run, _Size<int> size, const DehazeGrid& grid,
                                                      std::vector<PatchData>& patches, PixelRGB<float> airlight);
    static std::shared_ptr<Plane> regularizeTransmission(const Run& run, const Plane& transmission,
                                                         const RgbImage& image, float radius);
    // The dehazed scene mixed with the input by strength, straight into out:
    // the scene itself is never stored.
    static void dehazeSceneInto(const Run& run, RgbImage& out, const RgbImage& image, PixelRGB<float> airlight,
                                const Plane& transmission, float strength);
};

// Returns one record per cell, row by row, with only channels_min filled in; computeTransmission
// completes the other fields once the airlight is known.
std::vector<PatchData> DehazeEffect::Impl::computePatches(const Run& run, const RgbImage& image,
                                                          const DehazeGrid& grid) {
    std::vector<PatchData> patches(static_cast<std::size_t>(grid.cellCount()));
    // The input picture is written under the same switch as the cell records, not under one of its
    // own.
    if (run.settings.dumpPatchesData && run.dumps()) writeDehazeInputDump(run.settings.debugOutputDir, image);
    const int width = image.width(), height = image.height();
    // Each task writes only the record of its own cell, so the tasks need no lock.
    tbb::parallel_for(0, grid.cellCount(), [&](int k) {
        const int row = k / grid.columns, column = k % grid.columns;
        const int x0 = column * grid.side, y0 = row * grid.side;
        const int cellWidth = grid.cellWidth(column, width), cellHeight = grid.cellHeight(row, height);
        // A channel above 1 everywhere keeps 1; a channel that is not a number
        // never compares smaller and so leaves the cell's minimum alone.
        PixelRGB<float> m(1.0f, 1.0f, 1.0f);
        for (int y = y0; y < y0 + cellHeight; ++y) {
            const PixelRGB<float>* pixels = image.row(y);
            for (int x = x0; x < x0 + cellWidth; ++x) {
                const PixelRGB<float>& p = pixels[x];
                if (p.r < m.r) m.r = p.r;
                if (p.g < m.g) m.g = p.g;
                if (p.b < m.b) m.b = p.b;
                if (run.verbosity >= 1 && hasNaN(p)) {
                    // The line is put together first and sent in one piece, so that messages from
                    // parallel cells do not mix within a line.
                    std::ostringstream line;
                    line << "Invalid pixel: (" << p.r << ", " << p.g << ", " << p.b << ")\n";
                    std::cerr << line.str();
                }
            }
        }
        patches[static_cast<std::size_t>(k)].channels_min = m;
    });
    return patches;
}

std::shared_ptr<Plane> DehazeEffect::Impl::computeTransmission(const Run& run, _Size<int> size, const DehazeGrid& grid,
                                                               std::vector<PatchData>& patches,
                                                               PixelRGB<float> airlight) {
    if (run.verbosity >= 2) std::cout << "Calculating transmission...";
    auto transmission = std::make_shared<Plane>(size, MASK_DATA);
    for (PatchData& p : patches) {
        // The smallest quotient counts. Minima (0.3, 0.35, 0.4) over airlight (0.75, 1, 1) give
        // 0.4, 0.35 and 0.4, so dark is 0.35, and a correction of 0.8 makes the transmission 1 -
        // 0.28 = 0.72.
        float dark = p.channels_min.r / airlight.r;
        if (p.channels_min.g / airlight.g < dark) dark = p.channels_min.g / airlight.g;
        if (p.channels_min.b / airlight.b < dark) dark = p.channels_min.b / airlight.b;
        p.dark_channel_value = dark;
        p.transmission = 1.0f - dark * run.settings.transmissionCorrection;
    }
    forEachRow(size.height, [&](int y) {
        // Rows past the regular grid belong to the last row of cells, which reaches to the lower
        // edge; without the min the index would run past the records.
        const int row = std::min(y / grid.side, grid.rows - 1);
        float* out = transmission->row(y);
        for (int column = 0; column < grid.columns; ++column) {
            const float t = patches[static_cast<std::size_t>(row * grid.columns + column)].transmission;
            const int x0 = column * grid.side;
            std::fill(out + x0, out + x0 + grid.cellWidth(column, size.width), t);
        }
    });
    // The dumps come after both loops because they need the completed records and map. The map
    // written here is the blocky one, before any smoothing.
    if (run.dumps()) {
        if (run.settings.dumpTransmissionImage) writeDehazeTransmissionDump(run.settings.debugOutputDir, *transmission);
        if (run.settings.dumpPatchesData) writeDehazePatchesDump(run.settings.debugOutputDir, size, patches);
    }
    return transmission;
}

// Smooths the blocky map with the picture's luma as the guide, so that the steps between cells
// give way to transitions that follow the picture's own edges.
std::shared_ptr<Plane> DehazeEffect::Impl::regularizeTransmission(const Run& run, const Plane& transmission,
                                                                  const RgbImage& image, float radius) {
    auto grey = std::make_shared<Plane>(transmission.size(), MASK_DATA);
    const PixelRGB<float>* in = image.data();
    float* g = grey->data();
    forEachPixelIndex(grey->width(), grey->height(),
                      [&](std::int64_t i) { g[i] = in[i].g * 0.587f + in[i].r * 0.299f + in[i].b * 0.114f; });
    auto out = std::make_shared<Plane>(transmission.size(), MASK_DATA);
    fastGuidedFilter(transmission.data(), grey->data(), out->data(), static_cast<std::size_t>(transmission.width()),
                     static_cast<std::size_t>(transmission.height()), radius, run.settings.guidedFilterEps);
    return out;
}

void DehazeEffect::Impl::dehazeSceneInto(const Run& run, RgbImage& out, const RgbImage& image, PixelRGB<float> airlight,
                                         const Plane& transmission, float strength) {
    const DehazeSettings& s = run.settings;
    const PixelRGB<float>* in = image.data();
    const float* tmap = transmission.data();
    PixelRGB<float>* o = out.data();
    const float keep = 1.0f - strength;
    forEachPixelIndex(image.width(), image.height(), [&](std::int64_t i) {
        // Copied before o[i] is written, so the input pixel stays available for the final mix.
        const PixelRGB<float> p = in[i];
        float t = tmap[i];
        // The negated test also replaces NaN by the minimum. The floor limits the inverse, and
        // with it how strongly noise is amplified in dense haze; the cap at 1 keeps haze from
        // turning negative and the square root below defined.
        if (!(t > s.minTransmission)) t = s.minTransmission;
        if (t > 1.0f) t = 1.0f;
        const float inverse = 1.0f / t;
        const float haze = 1.0f - t;
        // Inverts p = v x t + airlight x (1 - t). With p.r 0.7, airlight 0.9 and t 0.5 this is
        // (0.7 - 0.45) x 2 = 0.5.
        const float vr = clampUnit((p.r - haze * airlight.r) * inverse);
        const float vg = clampUnit((p.g - haze * airlight.g) * inverse);
        const float vb = clampUnit((p.b - haze * airlight.b) * inverse);
        float y, cb, cr, yIn, cbIn, crIn;
        rgbToYCbCr(&y, &cb, &cr, vr, vg, vb);
        rgbToYCbCr(&yIn, &cbIn, &crIn, p.r, p.g, p.b);
        // The denser the haze, the more of the input's brightness comes back.
        const float k = std::sqrt(1.0f - t) * s.brightnessCompensation;
        // Apart from the guards for tiny values this is k x yIn + (1 - k) x y. With yIn 0.6, y 0.4
        // and k 0.5 the bracket is 0.75 + 0.5 = 1.25, and yOut is 0.5.
        const float yOut = ((std::max(yIn, kTiny) * k) / std::max(y, kTiny) + 1.0f - k) * y;
        PixelRGB<float> j;
        yCbCrToRgb(&j.r, &j.g, &j.b, yOut, cb, cr);
        o[i] = {strength * j.r + keep * p.r, strength * j.g + keep * p.g, strength * j.b + keep * p.b};
    });
}

bool DehazeEffect::Impl::process(EffectCallContext& ctx) const {
    if (!hasOutputOfInputSize(ctx)) return false;
    Run run;
    run.settings = DehazeSettings::read(effect.effectSettings(), settings());
    run.verbosity = effect._verboseLevel;
    const DehazeSettings& s = run.settings;
    const RgbImage& image = *ctx.inImage;
    RgbImage& out = *ctx.outImage;
    // Amount 50 with a max_amount of 0.8 gives a strength of 0.4.
    const float strength = getParameterValue(effect.parameters(), kAmount) * 0.01f * s.maxAmount;
    const int width = image.width(), height = image.height();
    if (run.verbosity >= 1)
        std::cout << "Dehazing " << width << " x " << height << " image with DehazeEffect instance "
                  << static_cast<const void*>(&effect) << std::endl;
    // A strip one pixel wide has no neighbourhood to estimate haze from.
    if (width < 2 || height < 2) {
        // The output still has to be filled, so the input is copied and the call succeeds.
        std::copy(image.data(), image.data() + image.area(), out.data());
        return true;
    }

    const DehazeGrid grid = dehazeGrid(image.size(), s.granularity, s.minPatchSize);
    if (run.verbosity >= 1) std::cout << "patch size: " << _Size<int>(grid.side, grid.side) << std::endl;
    std::vector<PatchData> patches = computePatches(run, image, grid);
    // A stop is seen between the passes over the picture.
    ctx.throwIfStopRequested();

    PixelRGB<float> airlight = s.airlight;
    // A configured vector is used as it is; a single non-zero component is enough to skip the
    // estimate.
    if (airlight.r == 0.0f && airlight.g == 0.0f && airlight.b == 0.0f) {
        const RgbImage* source = &image;
        // The thumbnail replaces the picture for this estimate only. Cells, transmission and the
        // final scene still come from the input image.
        if (ctx.inThumbnail) {
            source = ctx.inThumbnail.get();
            if (run.verbosity >= 1)
                std::cout << "Using thumbnail " << source->width() << " x " << source->height()
                          << " for airlight vector calculation!\n";
        }
        airlight = estimateAirlight(*source, s.imagePartForAirlight, run.verbosity);
    }

    ctx.throwIfStopRequested();
    std::shared_ptr<Plane> transmission = computeTransmission(run, image.size(), grid, patches, airlight);
    ctx.throwIfStopRequested();
    if (s.applyRegularization) {
        // Takes the cells actually made, so the enlarged last ones count too: 800,000 pixels in
        // 5412 cells are 147 each, whose root is about 12.1. The coefficient then scales this to
        // the filter radius.
        const std::int64_t pixelsPerCell = image.size().area() / static_cast<std::int64_t>(patches.size());
        const float radius = std::sqrt(static_cast<float>(pixelsPerCell)) * s.guidedFilterRadiusCoefficient;
        transmission = regularizeTransmission(run, *transmission, image, radius);
        ctx.throwIfStopRequested();
    }

    // Shows the map in the green channel instead of the dehazed scene. The strength acts as an
    // exposure here: 0.5 leaves the values as they are, and 0.6 multiplies them by e, about 2.72.
    if (s.showTransmissionImage) {
        const float gain = std::exp((strength - 0.5f) * 10.0f);
        const float* t = transmission->data();
        PixelRGB<float>* o = out.data();
        forEachPixelIndex(width, height, [&](std::int64_t i) { o[i] = {0.0f, t[i] * gain, 0.0f}; });
        return true;
    }
    dehazeSceneInto(run, out, image, airlight, *transmission, strength);
    return true;
}

// Impl only stores the reference to the effect, which is still under construction at this point.
DehazeEffect::DehazeEffect() : Effect(effect_id::VUSKDehazeEffect), impl_(std::make_unique<Impl>(*this)) {
    setParametersDefault();
}

// Delegates first, so that impl_ and the default parameters exist before the given ones are set.
DehazeEffect::DehazeEffect(const std::vector<Parameter>& parameters) : DehazeEffect() { setParameters(parameters); }

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
DehazeEffect::~DehazeEffect() = default;

std::vector<Parameter> DehazeEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool DehazeEffect::processImage(EffectCallContext& ctx) { return impl_->process(ctx); }

// Grows the rectangle by the distance over which other pixels can affect it, one cell side plus
// the guided filter's radius, and clips it to the output size. Without transform settings it
// returns an empty rectangle.
_Rect<int> DehazeEffect::getInRectForOutRect(_Rect<int> out) const {
    const auto additional = additionalSettings();
    if (!additional || !additional->transformSettings) return {};
    const ImageTransformSettings& t = *additional->transformSettings;
    // The cell count follows the cropped picture, or the whole canvas when nothing is cropped.
    const _Size<int> working = t.crop == CropDescription() ? t.canvasSize : t.crop.getCropRect().size();
    const PropertyTree& tree = effectSettings();
    const DehazeSettings defaults;
    // These three keys need the same defaults and the same lower bound as in DehazeSettings::read,
    // or the reach would not match the cells of the run.
    const int minPatchSize = std::max(tree.get_optional<int>("min_patch_size").value_or(defaults.minPatchSize), 1);
    const float granularity = setting(tree, "granularity", defaults.granularity);
    const float coefficient = setting(tree, "guided_filter_radius_coefficient", defaults.guidedFilterRadiusCoefficient);

    const _Size<int> processed = t.outputSize;
    const int side = cellSideFor(processed.area(), requestedCellCount(working.area(), granularity, minPatchSize));
    // Rendered pixels per pixel of the region; 1 when the region has no width.
    const float scale = t.regionRect.width > 0.0f ? static_cast<float>(processed.width) / t.regionRect.width : 1.0f;
    // A side of 12, a coefficient of 2 and a scale of 0.5 give (12 + 24) x 0.5 = 18 pixels.
    const float reach = (static_cast<float>(side) + static_cast<float>(side) * coefficient) * scale;
    // A reach past any image (or not a number) asks for all of it.
    constexpr float kWholeImage = static_cast<float>(INT_MAX / 4);
    const int border = !(reach < kWholeImage) ? static_cast<int>(kWholeImage)
                       : reach > 0.0f         ? static_cast<int>(reach)
                                              : 0;

    // Computed in 64 bits, because a coordinate plus a large border could overflow an int. With x
    // 10, width 100 and border 18, left is clipped from -8 to 0 and right becomes 128, if the
    // output is that wide.
    const std::int64_t left = std::max<std::int64_t>(std::int64_t(out.x) - border, 0);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t(out.y) - border, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(out.x) + out.width + border, processed.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(out.y) + out.height + border, processed.height);
    // A rectangle that lies wholly outside the output even after growing comes back empty.
    if (right <= left || bottom <= top) return {};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// The reach is the same in every direction, so the pixels a rectangle can affect are found by the
// same growth.
_Rect<int> DehazeEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DehazeEffect, vusk::effect_id::VUSKDehazeEffect)
