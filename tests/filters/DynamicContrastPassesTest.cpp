// The equalisation's passes as the engine runs them (windows filled a few at a
// time, the blend and the shadows lift's luma folded into the tone pass, the
// lift without a plane for the excess) against the steps one after the
// other, bit for bit.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "color/TransferKernels.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRows.h"
#include "filters/DynamicContrastRuns.h"
#include "core/PowLut.h"
#include "filters/RatioMaps.h"
#include "frame/Globals.h"

namespace vusk {
namespace {

using Image = ImageDataRGBf;
using test::blankLike;
using test::makePhotoLike;
using test::makeRun;

// Rounds toward zero, so 35.9 becomes 35 and -0.5 becomes 0. The window bounds below clamp
// negative starts to 0 anyway.
int truncated(float v) { return static_cast<int>(v); }

// The weighted histograms of every window, one window after the other, then
// trimmed and shaped as the engine does.
CdfGrid referenceCdfs(const Image& source, GridCells cells, float maxL, const DynamicContrastTuning& tuning,
                      const DynamicContrastSettings& s) {
    const int w = source.width(), h = source.height();
    // The factor just below 1 keeps a lightness of 1 inside the last bin: 512 * 0.9999847 is about
    // 511.992, which truncates to 511 and not to 512, one past the end.
    const float binScale = static_cast<float>(s.bins) * 0.9999847412109375f;
    const float invMax = 1.0f / maxL;
    std::vector<std::uint32_t> binOf(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < binOf.size(); ++i) {
        const PixelRGB<float>& p = source.data()[i];
        const float r = clampUnit(p.r * invMax), g = clampUnit(p.g * invMax), b = clampUnit(p.b * invMax);
        // Each pixel's bin depends on the picture alone and not on the window, so it is worked out
        // once here and looked up by each window that covers the pixel.
        const float l = (std::max(std::max(r, g), b) + std::min(std::min(r, g), b)) * 0.5f;
        binOf[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(l * binScale));
    }
    const float cellW = static_cast<float>(w) / static_cast<float>(cells.x);
    const float cellH = static_cast<float>(h) / static_cast<float>(cells.y);
    // Sigma is given in cells and the radius in sigmas. With cells 10 pixels wide, a sigma of 1
    // and a radius of 3, a window reaches 30 pixels to each side of its cell's centre.
    const float sigmaX = s.histWeightSigma * cellW, sigmaY = s.histWeightSigma * cellH;
    const float rx = s.histWindowRadius * sigmaX, ry = s.histWindowRadius * sigmaY;
    CdfGrid grid(static_cast<std::size_t>(cells.x) * cells.y, std::vector<float>(static_cast<std::size_t>(s.bins)));
    for (int j = 0; j < cells.y; ++j)
        for (int i = 0; i < cells.x; ++i) {
            const float cx = (static_cast<float>(i) + 0.5f) * cellW, cy = (static_cast<float>(j) + 0.5f) * cellH;
            // The bounds are half-open and cut off at the picture's edge. With cells 10 wide and a
            // reach of 30, the first window has its centre at 5 and covers columns 0 to 35, the
            // sixth has its centre at 55 and covers columns 25 to 85.
            const int y0 = std::max(0, truncated(cy - ry)), y1 = std::min(h, truncated(ry + cy + 1.0f));
            const int x0 = std::max(0, truncated(cx - rx)), x1 = std::min(w, truncated(rx + cx + 1.0f));
            std::vector<float>& hist = grid[static_cast<std::size_t>(j) * cells.x + i];
            // Pixels are added row by row, left to right. Float sums depend on their order, so
            // another order could change the last bits and break the exact comparison.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t bin = binOf[static_cast<std::size_t>(y) * w + x];
                    // Method 0 counts pixels, each with weight 1 wherever it lies in the window.
                    // Other methods go on to the distance weight below.
                    if (s.histMethod == 0) {
                        hist[bin] += 1.0f;
                        continue;
                    }
                    const float dx = (static_cast<float>(x) - cx) / sigmaX, dy = (static_cast<float>(y) - cy) / sigmaY;
                    const float d = (dx * dx + dy * dy) * 0.5f;
                    // The divisor is the series of e^d up to the cube, so the weight approximates
                    // the gaussian e^-d. One sigma from the centre along one axis, d is 0.5 and
                    // the weight 1 / 1.6458 = 0.608, against 0.607 for the true value. The terms
                    // must stay in this order for the rounding to match.
                    hist[bin] += 1.0f / (d * d * 0.5f + d + 1.0f + d * d * d * 0.16666667f);
                }
        }
    // Trimming works on the raw histograms and so has to come before they are turned into
    // cumulative curves. Both steps call the library's own functions, so what this reference
    // recomputes independently is the bins and the window sums.
    if (s.trimPdfs)
        for (std::vector<float>& hist : grid) trimPdf(hist, s.pdfThreshold, 0);
    histogramsToCdfs(grid, s.bins, cdfShapingOf(tuning, s));
    return grid;
}

TEST(DynamicContrastPassesTest, WindowsFilledTogetherGiveTheHistogramsOfOneAtATime) {
    struct Case {
        const char* name;
        int w, h, grid, method, bins;
        float peak;
        float radius = 3.0f, sigma = 1.0f;
        bool flat = false;  // two flat colours: long runs of one bin
    };
    // The radius decides how windows overlap. With cells 10 wide, 0.3 gives columns 2 to 8 and
    // then 12 to 18, leaving 9 to 11 in no window, while 0.5 gives 0 to 10 and then 10 to 20,
    // which share column 10.
    const Case cases[] = {
        {"grid of 15 x 10, weighted", 150, 100, 15, 1, 512, 1.0f},
        {"seven cells a row", 130, 60, 7, 1, 512, 1.0f},
        {"two cells, counted", 40, 90, 2, 0, 512, 1.0f},
        {"values above 1", 96, 64, 6, 1, 256, 1.7f},
        {"many small cells", 64, 48, 32, 1, 64, 1.0f},
        {"one pixel", 1, 1, 15, 1, 512, 1.0f},
        // Windows narrower than their cells leave columns in no window.
        {"windows with gaps between them", 150, 100, 15, 1, 512, 1.0f, 0.3f, 1.0f},
        {"windows that just touch, counted", 120, 80, 12, 0, 512, 1.0f, 0.5f, 1.0f},
        {"windows wider than the picture", 90, 60, 4, 1, 512, 1.0f, 3.0f, 2.5f},
        // Cells of 13.33 pixels: the windows' column distances differ in
        // their last bits, so no two windows share weights.
        {"cells of a fractional width", 200, 90, 15, 1, 512, 1.0f},
        {"two flat areas", 150, 100, 15, 1, 512, 1.0f, 3.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = makePhotoLike(c.w, c.h, c.peak, 7);
        // The left third becomes one grey and the rest one brown, so neighbouring pixels fall into
        // the same bin for a whole stretch of a row.
        if (c.flat)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    source->at(x, y) =
                        x < c.w / 3 ? PixelRGB<float>{0.2f, 0.2f, 0.2f} : PixelRGB<float>{0.7f, 0.5f, 0.4f};
        DynamicContrastSettings s;
        s.histMethod = c.method;
        s.bins = c.bins;
        s.gridSize = c.grid;
        s.histWindowRadius = c.radius;
        s.histWeightSigma = c.sigma;
        // The tuning is resolved after the settings are filled in, because the cell counts come
        // from its grid size.
        const DynamicContrastTuning tuning = resolveDynamicContrastTuning(s, nullptr);
        const GridCells cells = dynamicContrastGridCells(c.w, c.h, tuning.gridSize);
        // Every form: windows eight lanes a pixel, two grid rows a task (on
        // one thread) and one (on threads that would otherwise wait), and one
        // window after the other.
        struct Form {
            const char* name;
            bool lanes;
            int threads;
        };
        const Form forms[] = {{"in lanes on one thread", true, 1},
                              {"in lanes on eight threads", true, 8},
                              {"one window after the other", false, 8}};
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            dynamic_contrast_rows::enableLanes(form.lanes);
            // The arena caps the number of threads the computation can use, which is what selects
            // between the forms listed above.
            const CdfResult got = tbb::task_arena(form.threads).execute([&] {
                return computeDynamicContrastCdfs(*source, source->area(), cells, tuning, s);
            });
            // Lanes are a global switch. It is set back before the assertions, since a failing
            // ASSERT leaves the test at once and would otherwise leave it off for later tests.
            dynamic_contrast_rows::enableLanes(true);
            // The reference takes over the maximum that the computation found, so this compares
            // bins, weights and curves but does not check the maximum itself.
            const CdfGrid want = referenceCdfs(*source, cells, got.maxL, tuning, s);
            ASSERT_EQ(got.cdfs->size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(std::memcmp((*got.cdfs)[k].data(), want[k].data(), want[k].size() * sizeof(float)), 0)
                    << "cell " << k;
        }
    }
}

// Mode 2's tonal gaussian with each bin's taps computed where they are
// added, then the correction power and the accumulation.
void referenceModeTwoCdf(std::vector<float>& h, const CdfShaping& s) {
    const std::size_t bins = h.size();
    // The amplitude is a fraction of the bin range: 0.3 with 512 bins gives a largest sigma of 511
    // * 0.3 = 153.3 bins.
    const float sigmaBins = static_cast<float>(bins - 1) * s.sigmaAmplitude;
    std::vector<float> out(bins);
    const auto last = static_cast<std::int64_t>(bins) - 1;
    for (std::int64_t i = 0; i <= last; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(bins - 1);
        float tone;
        // The blur is widest at mid-grey, where the tone is 1, and narrows to nothing at black and
        // white. A power of 1 gives 0.5 at t = 0.25, and a highlights power of 2 gives 1 - 0.25 =
        // 0.75 at t = 0.75. A power under 0.001 switches the blur off for its half.
        if (t < 0.5f)
            tone = s.shadowsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(1.0f - 2.0f * t, s.shadowsPower));
        else
            tone = s.highlightsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(2.0f * t - 1.0f, s.highlightsPower));
        const float sw = tone * sigmaBins;
        const float rr = std::ceil(3.0f * sw);
        // The taps reach three sigmas, rounded up, and at most the last bin's index. The limit is
        // tested on the float, before the conversion, so a huge reach cannot overflow the integer.
        const std::int64_t r = rr > 0.0f ? (rr < static_cast<float>(bins) ? static_cast<std::int64_t>(rr) : last) : 0;
        // The small addend prevents a division by zero where the blur has no width. There r is 0,
        // the bin itself is the one tap with d = 0 and weight 1, and the value passes through
        // unchanged.
        const float inv = 1.0f / (sw + 0.00001f);
        float sum = 0.0f, weights = 0.0f;
        // Taps beyond either end are dropped and not mirrored. Dividing by the weights actually
        // used keeps the average right for bins near the ends.
        for (std::int64_t j = std::max<std::int64_t>(0, i - r); j <= std::min(last, i + r); ++j) {
            const float d = static_cast<float>(i - j) * inv;
            const float q = d * d * 0.5f;
            // This series stops at the square, unlike the cubic one for the window weights. One
            // sigma away it gives 1 / 1.625 = 0.615, so the two formulas cannot be exchanged.
            const float wt = 1.0f / (1.0f + q + q * q * 0.5f);
            sum += wt * h[static_cast<std::size_t>(j)];
            weights += wt;
        }
        out[static_cast<std::size_t>(i)] = sum / weights;
    }
    // The power goes through a table of the default size and interpolation and not through powf,
    // whose results could differ in the last bits.
    const PowLut correction(s.correctionPower, defaultLutSize(), defaultLutInterpolate());
    float total = 0.0f;
    for (float& v : out) {
        // The comparison is false for NaN as well as for negative values, so both enter the table
        // as 0. The check below catches a NaN that comes out of it.
        v = correction.pow(v >= 0.0f ? v : 0.0f);
        if (std::isnan(v)) v = 0.0f;
        total += v;
        // Each bin is replaced by the running sum, so the last bin holds the total. The division
        // after the loop then brings a positive finite total to exactly 1 there.
        v = total;
    }
    for (float& v : out) v /= total;
    h = out;
}

TEST(DynamicContrastPassesTest, OneTapTableServesTheTonalGaussianOfEveryCell) {
    struct Case {
        const char* name;
        int bins;
        float sigma, shadows, highlights;
    };
    const Case cases[] = {
        {"defaults", 512, 0.3f, 1.0f, 2.0f},
        {"narrow, flat shadows", 512, 0.05f, 0.0f, 2.0f},
        {"wide, taps clipped at both ends", 256, 1.0f, 3.0f, 0.5f},
        {"few bins", 16, 0.3f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdfShaping shaping;
        shaping.mode = 2;
        shaping.sigmaAmplitude = c.sigma;
        shaping.shadowsPower = c.shadows;
        shaping.highlightsPower = c.highlights;
        CdfGrid grid(5, std::vector<float>(static_cast<std::size_t>(c.bins)));
        // The five cells get different histograms, so taps wrongly tied to one cell's contents
        // would show up in the others. Each fifth bin carries a spike of 300: in cell 0, bin 0 is
        // 300 and bin 1 is 62, and in cell 1, bin 0 is 366.
        for (std::size_t k = 0; k < grid.size(); ++k)
            for (std::size_t i = 0; i < grid[k].size(); ++i)
                grid[k][i] = static_cast<float>((i * 7919 + k * 104729) % 97) + (i % 5 == 0 ? 300.0f : 0.0f);
        // Copied before the shaping, which overwrites the grid in place.
        CdfGrid want = grid;
        for (std::vector<float>& h : want) referenceModeTwoCdf(h, shaping);
        histogramsToCdfs(grid, c.bins, shaping);
        for (std::size_t k = 0; k < grid.size(); ++k)
            ASSERT_EQ(std::memcmp(grid[k].data(), want[k].data(), want[k].size() * sizeof(float)), 0) << "cell " << k;
    }
}

// The run as its steps one after the other: tone pass, divider, blend, then
// the lift with the excess above 1 split off and merged back.
std::shared_ptr<Image> referenceRun(const DynamicContrastRun& run) {
    const Image& input = *run.input;
    // A run counts as whole when its region has the size of the base picture. Otherwise the
    // histograms come from the second input, which a partial run must therefore provide.
    const bool whole = run.region.width == run.baseSize.width && run.region.height == run.baseSize.height;
    const Image& source = whole ? input : *run.secondInput;
    const std::int64_t n = input.area();
    const GridCells cells = dynamicContrastGridCells(run.baseSize.width, run.baseSize.height, run.tuning.gridSize);
    // The count passed is the input's area even when the source is the thumbnail. In the partial
    // case below that is 5400 against the 1350 pixels examined.
    const CdfResult cdf = computeDynamicContrastCdfs(source, n, cells, run.tuning, run.settings);
    TonePass pass;
    pass.position = dynamicContrastPositionMap(run.region, run.baseSize, input.width(), input.height());
    pass.cells = cells;
    pass.bins = run.settings.bins;
    pass.saturationL = run.settings.saturationL;
    pass.saturationDL = run.settings.saturationDL;
    pass.saturationAmount = run.tuning.saturationAmount;
    pass.view = run.settings.showIntermediate;
    if (run.faceMask) {
        pass.faceMask = run.faceMask->data();
        pass.faceMode = run.faceMode;
    }
    auto out = blankLike(input);
    applyDynamicContrastTone(input, *out, cdf, pass);
    float divider = 1.0f;
    if (cdf.highLRatio != 0.0f) {
        // For a whole run the divider is measured on the toned picture, so this must follow the
        // tone pass. A partial run measures it on the thumbnail, because a region on its own would
        // give a divider that differs from its neighbours'.
        const Image& examined = whole || !run.secondInput ? *out : *run.secondInput;
        // The ratio becomes a rank among all channel values, three to a pixel. With 5400 pixels
        // and a ratio of 0.01, the divider is about the 55th largest value. The rank is capped at
        // INT_MAX before it is converted to int.
        const double k = static_cast<double>(n) * static_cast<double>(cdf.highLRatio) + 1.0;
        const float* v = reinterpret_cast<const float*>(examined.data());
        divider = kthLargest(v, v + 3 * examined.area(), k >= INT_MAX ? INT_MAX : static_cast<int>(k));
        // The negated comparison rejects NaN together with zero and negative values. Infinity is
        // caught separately, and all of them fall back to 1.
        if (!(divider > 0.0f) || !std::isfinite(divider)) divider = 1.0f;
    }
    blendDynamicContrast(*out, input, run.amount, divider);
    // The lift weakens with the strength of the whole effect: 0.25 at an amount of 0.54 gives
    // 0.135. At 0 the split and merge are skipped as well.
    const float gamma = run.settings.shadowsCorrectionAmount * run.amount;
    if (gamma > 0.0f) {
        // The part above 1 is set aside, because the lift is called with an upper limit of 1, and
        // is put back afterwards. The width ratio passed to the lift is 180 / 90 = 2 in the
        // partial case and 1 for a whole run.
        const auto excess = splitHighlightExcess(out, 1.0f);
        dynamicContrastShadowsCorrection(out->data(), out->data(), out->width(), out->height(), gamma, 1.0f,
                                         static_cast<float>(run.baseSize.width) / static_cast<float>(run.region.width));
        mergeHighlightExcess(out, excess, 1.0f);
    }
    return out;
}

TEST(DynamicContrastPassesTest, FoldedPassesGiveTheStepsOneAfterTheOther) {
    struct Case {
        const char* name;
        float peak, amount, shadows;
        int view, faceMode;
        bool partial, inPlace;
    };
    const Case cases[] = {
        {"within [0, 1]: divider known before the tone pass", 0.9f, 0.54f, 0.25f, 0, 0, false, false},
        {"above 1: divider measured on the toned picture", 1.6f, 0.9f, 0.25f, 0, 0, false, false},
        {"no shadows lift, divider known first", 0.9f, 0.6f, 0.0f, 0, 0, false, false},
        {"no shadows lift, divider measured", 1.6f, 0.6f, 0.0f, 0, 0, false, false},
        {"full strength, strong lift", 1.2f, 0.9f, 1.0f, 0, 0, false, false},
        {"grey view of the remapped lightness, blended", 1.0f, 0.5f, 0.25f, 12, 0, false, false},
        {"faces keep their lightness", 1.0f, 0.8f, 0.25f, 0, 20, false, false},
        {"partial region: histograms and divider from the thumbnail", 1.5f, 0.7f, 0.25f, 0, 0, true, false},
        {"in place, divider known first", 0.9f, 0.54f, 0.25f, 0, 0, false, true},
        {"in place, divider measured: the input is kept apart", 1.6f, 0.9f, 0.25f, 0, 0, false, true},
        {"in place, no lift, divider measured", 1.6f, 0.6f, 0.0f, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = makePhotoLike(90, 60, c.peak, 5);
        auto output = blankLike(*input);
        DynamicContrastRun run = makeRun(input, output, c.amount);
        run.settings.shadowsCorrectionAmount = c.shadows;
        run.settings.showIntermediate = c.view;
        if (c.faceMode != 0) {
            auto mask = std::make_shared<_ImageData<float>>(input->size(), MASK_DATA);
            // A hard-edged rectangle of ones over columns 31 to 59 and rows 11 to 39, so the same
            // picture holds spared and unspared pixels.
            for (int y = 0; y < input->height(); ++y)
                for (int x = 0; x < input->width(); ++x)
                    mask->at(x, y) = x > 30 && x < 60 && y > 10 && y < 40 ? 1.0f : 0.0f;
            run.faceMask = mask;
            run.faceMode = c.faceMode;
        }
        if (c.partial) {
            // The thumbnail has a different seed and is no reduction of the input. Histograms or a
            // divider taken from the wrong picture would therefore change the result.
            run.secondInput = makePhotoLike(45, 30, c.peak, 9);
            run.baseSize = {180, 120};
            run.region = {40, 30, 90, 60};
        }
        // The reference has to run before the engine does, since an in-place run overwrites the
        // input they share.
        const auto want = referenceRun(run);
        // Both the run's output and the local pointer move to the input, so the comparison below
        // reads the buffer that the engine wrote.
        if (c.inPlace) run.output = output = input;
        // A new engine for each case starts with empty caches, so no case is answered from the
        // results of an earlier one.
        DynamicContrastEngine engine;
        engine.setCacheSizeLimits(run.settings);
        ASSERT_TRUE(engine.run(run));
        EXPECT_EQ(std::memcmp(output->data(), want->data(), want->sizeInBytes()), 0);
    }
}

// A photo-like picture with the colours that take every branch of the hue
// conversions scattered over it: greys, ties for the largest channel, pure
// primaries, black, white, values above 1, below 0 and no number.
std::shared_ptr<Image> makeBranchyPhoto(int w, int h, float peak, unsigned seed) {
    auto image = makePhotoLike(w, h, peak, seed);
    const PixelRGB<float> specials[] = {
        {0.5f, 0.5f, 0.5f},  {0.7f, 0.7f, 0.2f},          {0.2f, 0.7f, 0.7f},         {0.7f, 0.2f, 0.7f},
        {1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},          {0.0f, 0.0f, 1.0f},         {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f},  {0.3f, 0.1f, 0.2f},          {0.9f, 0.95f, 0.99f},       {1.8f, 0.4f, 0.1f},
        {-0.2f, 0.3f, 0.5f}, {std::nanf(""), 0.5f, 0.2f}, {0.25f, 0.2500001f, 0.25f}, {0.001f, 0.0f, 0.0f},
    };
    // The seed alone decides where the special colours go, so two calls with the same arguments
    // build the same picture. The lanes test relies on this when it builds its input twice.
    std::uint32_t state = seed;
    for (std::size_t k = 0; k < static_cast<std::size_t>(image->area()); k += 3) {
        state = state * 1664525u + 1013904223u;
        // Each third pixel is a candidate, and it is replaced when the top two bits are zero,
        // about one time in four, so roughly one pixel in twelve changes. The index skips the low
        // eight bits, which repeat after short periods in this kind of generator.
        if (state >> 30 == 0) image->data()[k] = specials[(state >> 8) % std::size(specials)];
    }
    return image;
}

TEST(DynamicContrastPassesTest, EightPixelLanesGiveThePixelByPixelResult) {
    if (!kernels::hasAvx2()) GTEST_SKIP() << "this machine has no AVX2: only the pixel-by-pixel passes run here";
    struct Case {
        const char* name;
        int w, h;
        float peak, amount, shadows, saturation;
        int grid, bins, faceMode;
        bool partial, inPlace;
    };
    // Widths on both sides of a multiple of eight matter here: 96 is twelve full groups, 101
    // leaves five pixels over, and 7 never fills a group.
    const Case cases[] = {
        {"width a multiple of eight, within [0, 1]", 96, 40, 0.9f, 0.54f, 0.25f, 0.12f, 15, 512, 0, false, false},
        {"width with a remainder, above 1", 101, 37, 1.6f, 0.9f, 0.25f, 0.12f, 15, 512, 0, false, false},
        {"narrower than eight pixels", 7, 30, 1.2f, 0.7f, 0.25f, 0.12f, 15, 512, 0, false, false},
        {"no lift, small grid, few bins", 67, 45, 1.0f, 0.6f, 0.0f, 0.12f, 2, 64, 0, false, false},
        {"many cells, odd bins, full saturation", 83, 61, 1.3f, 0.8f, 0.5f, 0.5f, 32, 333, 0, false, false},
        {"no saturation change: the power without a table", 64, 33, 1.1f, 0.8f, 0.25f, 0.0f, 9, 512, 0, false, false},
        {"faces keep their saturation", 90, 60, 1.0f, 0.8f, 0.25f, 0.12f, 15, 512, 5, false, false},
        {"faces keep their lightness too", 90, 60, 1.4f, 0.8f, 0.25f, 0.12f, 15, 512, 20, false, false},
        {"partial region with a thumbnail", 90, 60, 1.5f, 0.7f, 0.25f, 0.12f, 15, 512, 0, true, false},
        {"in place, divider known first", 88, 50, 0.9f, 0.54f, 0.25f, 0.12f, 15, 512, 0, false, true},
        {"in place, divider measured", 93, 50, 1.6f, 0.9f, 0.25f, 0.12f, 15, 512, 0, false, true},
        {"a huge lift: colours of no number", 72, 40, 1.4f, 0.9f, 60.0f, 0.12f, 15, 512, 0, false, false},
    };
    // The destructor turns the lanes back on however the test ends, also when an ASSERT returns
    // early from the middle of the loop.
    struct LanesOn {
        ~LanesOn() { dynamic_contrast_rows::enableLanes(true); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Image> results[2];
        for (const bool lanes : {false, true}) {
            dynamic_contrast_rows::enableLanes(lanes);
            // Built anew for each pass, because an in-place run has already overwritten the
            // previous input.
            auto input = makeBranchyPhoto(c.w, c.h, c.peak, 11);
            auto output = c.inPlace ? input : blankLike(*input);
            DynamicContrastRun run = makeRun(input, output, c.amount);
            run.settings.shadowsCorrectionAmount = c.shadows;
            run.settings.bins = c.bins;
            run.settings.gridSize = c.grid;
            // Resolved again because the grid size has just changed. The saturation is set
            // afterwards, as this assignment replaces the whole tuning and would discard it.
            run.tuning = resolveDynamicContrastTuning(run.settings, nullptr);
            run.tuning.saturationAmount = c.saturation;
            if (c.faceMode != 0) {
                auto mask = std::make_shared<_ImageData<float>>(input->size(), MASK_DATA);
                // The mask holds 1 in columns 21 to 39, 0.5 in 40 to 59 and 0 elsewhere. The step
                // at 21 falls inside the group of columns 16 to 23, so a single group has to
                // handle spared and unspared pixels together.
                for (int y = 0; y < input->height(); ++y)
                    for (int x = 0; x < input->width(); ++x)
                        mask->at(x, y) = x > 20 && x < 60 ? (x < 40 ? 1.0f : 0.5f) : 0.0f;
                run.faceMask = mask;
                run.faceMode = c.faceMode;
            }
            if (c.partial) {
                run.secondInput = makeBranchyPhoto(45, 30, c.peak, 9);
                run.baseSize = {180, 120};
                run.region = {40, 30, c.w, c.h};
            }
            DynamicContrastEngine engine;
            engine.setCacheSizeLimits(run.settings);
            ASSERT_TRUE(engine.run(run));
            results[lanes ? 1 : 0] = output;
        }
        // Comparing bytes also covers pixels that hold NaN, which would never compare equal as
        // floats.
        EXPECT_EQ(std::memcmp(results[0]->data(), results[1]->data(), results[0]->sizeInBytes()), 0);
    }
}

TEST(DynamicContrastPassesTest, PowerTableEightAtATimeAsOneAtATime) {
    if (!kernels::hasAvx2()) GTEST_SKIP() << "this machine has no AVX2: the lanes never run here";
    struct Case {
        float exponent;
        std::uint64_t size;
        bool interpolate;
    };
    const Case cases[] = {
        {0.88f, 4096, true}, {0.5f, 1000, false}, {2.5f, 7, true}, {1.0f, 4096, true}, {0.3f, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x^" << c.exponent << ", " << c.size << " entries");
        const PowLut lut(c.exponent, c.size, c.interpolate);
        // The distance between two table entries. The inputs below sit on entries, just beside
        // them and between them, and also outside [0, 1].
        const float step = 1.0f / static_cast<float>(c.size);
        std::vector<float> in = {0.0f,
                                 step * 0.5f,
                                 step,
                                 std::nextafter(step, 0.0f),
                                 1.0f,
                                 std::nextafter(1.0f, 0.0f),
                                 std::nextafter(1.0f, 2.0f),
                                 1.5f,
                                 -0.3f,
                                 std::nanf(""),
                                 3.0f * step,
                                 0.5f};
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // With the twelve chosen values this makes 3013 inputs, or 376 groups of eight and five
        // left over, so the end of the array is tested too.
        for (int i = 0; i < 3001; ++i) in.push_back(unit(rng));
        std::vector<float> got(in.size());
        dynamic_contrast_rows::powLutAvx2(lut, in.data(), got.data(), static_cast<int>(in.size()));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float want = lut.pow(in[i]);
            // Two NaNs count as equal whatever their bits. Other results must match exactly,
            // including the sign of a zero.
            ASSERT_TRUE((std::isnan(want) && std::isnan(got[i])) || std::memcmp(&want, &got[i], sizeof(float)) == 0)
                << "x = " << in[i] << ": " << got[i] << " instead of " << want;
        }
    }
}

TEST(DynamicContrastPassesTest, SourceStatisticsAndBinsEightAtATimeAsOneAtATime) {
    // The largest channel value, the count of values not at most 1, and each
    // pixel's bin, over pixels with NaN, infinities, -0, negatives and values
    // at and above 1, in runs that leave a remainder.
    if (!kernels::hasAvx2()) GTEST_SKIP() << "this machine has no AVX2: the lanes never run here";
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const std::vector<float> unusual = {nan,  1.0f, std::nextafter(1.0f, 2.0f), -0.0f, 0.0f, -2.0f, 7.5f, inf,
                                        -inf, 0.5f, std::nextafter(1.0f, 0.0f), 1e-30f};
    struct Case {
        const char* name;
        int count;
        float start, invMax, binScale;
        // Pixel i % 8 of this lane holds (3, 0, 0), the next of the same
        // lane NaN, 0.1, 0.2: a NaN after the largest value must not lose it.
        bool nanAfterLargest = false;
    };
    const Case cases[] = {
        {"within [0, 1], 512 bins", 64, 0.0f, 1.0f, 512.0f * 0.9999847412109375f},
        {"unusual values, a remainder", 45, 0.5f, 0.4f, 333.0f * 0.9999847412109375f},
        {"a running maximum above every value", 17, 9.0f, 1.0f / 9.0f, 2.0f * 0.9999847412109375f},
        {"fewer than eight", 5, 0.0f, 1.0f, 64.0f},
        {"a NaN after the largest value", 24, 0.0f, 1.0f, 64.0f, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> spread(-0.2f, 1.4f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PixelRGB<float>> px(static_cast<std::size_t>(c.count));
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Among the cases, a start strictly between 0 and 1 occurs in the second alone, so it
            // doubles as the switch from random to unusual values.
            const bool odd = c.start > 0.0f && c.start < 1.0f;
            const auto pick = [&](std::size_t k) { return odd ? unusual[k % unusual.size()] : spread(rng); };
            // The offsets give the three channels different entries of the list: pixel 0 becomes
            // NaN, -2 and infinity.
            px[i] = {pick(i), pick(i + 5), pick(i + 7)};
        }
        if (c.nanAfterLargest) {
            for (PixelRGB<float>& p : px) p = {0.25f, 0.5f, 0.75f};
            // Pixels 3 and 11 share lane 3, as 11 % 8 = 3, so the NaN meets the running maximum of
            // 3 in the very next group.
            px[3] = {3.0f, 0.0f, 0.0f};
            px[11] = {nan, 0.1f, 0.2f};
        }
        float wantMax = c.start, gotMax = c.start;
        std::int64_t wantClipped = 0, gotClipped = 0;
        for (const PixelRGB<float>& p : px) {
            // The running maximum must be the first argument: std::max returns that one when the
            // other is NaN, so a NaN is passed over and does not replace it.
            wantMax = std::max(std::max(std::max(wantMax, p.r), p.g), p.b);
            // Written as a negation so that NaN is counted along with values above 1. A value of
            // exactly 1 is not counted.
            wantClipped += !(1.0f >= p.r) + !(1.0f >= p.g) + !(1.0f >= p.b);
        }
        // The function starts from the values handed in and reports how many pixels it took, in
        // whole groups of eight: 40 of 45, 16 of 17 and none of 5. The loop below finishes the
        // rest one by one, as a caller must.
        const std::int64_t took = dynamic_contrast_rows::maxAndClippedAvx2(px.data(), c.count, gotMax, gotClipped);
        EXPECT_EQ(took, c.count / 8 * 8);
        for (std::int64_t i = took; i < c.count; ++i) {
            const PixelRGB<float>& p = px[static_cast<std::size_t>(i)];
            gotMax = std::max(std::max(std::max(gotMax, p.r), p.g), p.b);
            gotClipped += !(1.0f >= p.r) + !(1.0f >= p.g) + !(1.0f >= p.b);
        }
        EXPECT_EQ(std::memcmp(&gotMax, &wantMax, sizeof(float)), 0) << gotMax << " instead of " << wantMax;
        EXPECT_EQ(gotClipped, wantClipped);

        // The filler shows which entries were written. Those from the returned count onwards must
        // still hold 12345.
        std::vector<std::uint32_t> bins(px.size(), 12345u);
        const std::int64_t binned =
            dynamic_contrast_rows::histogramBinsAvx2(px.data(), c.count, c.invMax, c.binScale, bins.data());
        EXPECT_EQ(binned, c.count / 8 * 8);
        for (std::int64_t i = 0; i < c.count; ++i) {
            const PixelRGB<float>& p = px[static_cast<std::size_t>(i)];
            const float r = clampUnit(p.r * c.invMax), g = clampUnit(p.g * c.invMax), b = clampUnit(p.b * c.invMax);
            const float l = (std::max(std::max(r, g), b) + std::min(std::min(r, g), b)) * 0.5f;
            const auto want = static_cast<std::uint32_t>(static_cast<std::uint64_t>(l * c.binScale));
            EXPECT_EQ(bins[static_cast<std::size_t>(i)], i < binned ? want : 12345u) << "pixel " << i;
        }
    }
}

TEST(DynamicContrastPassesTest, LiftWithoutAnExcessPlaneEqualsSplitLiftMerge) {
    struct Case {
        const char* name;
        float peak, gamma, widthScale;
    };
    // A peak of 2.5 leaves a large excess to carry past the lift, while 0.9 leaves none. When the
    // filter refuses the radius, both ways must still end in the same picture.
    const Case cases[] = {
        {"within [0, 1]", 0.9f, 0.3f, 1.0f},
        {"above 1", 2.5f, 0.8f, 1.0f},
        {"a region of a wider picture", 1.4f, 0.5f, 3.0f},
        {"a radius the filter refuses", 1.4f, 0.5f, 1e6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = makePhotoLike(70, 50, c.peak, 2);
        // The copy is taken first because the lift at the end changes the image in place.
        auto want = image->copy({});
        const auto excess = splitHighlightExcess(want, 1.0f);
        dynamicContrastShadowsCorrection(want->data(), want->data(), want->width(), want->height(), c.gamma, 1.0f,
                                         c.widthScale);
        mergeHighlightExcess(want, excess, 1.0f);
        liftDynamicContrastShadows(image, c.gamma, c.widthScale, 0);
        EXPECT_EQ(std::memcmp(image->data(), want->data(), want->sizeInBytes()), 0);
    }
}

}  // namespace
}  // namespace vusk
