/*
 * Tests a local contrast filter from its single steps up to whole engine runs. The early tests
 * call the helpers alone: grid layout, input rectangle, parameter mapping, cache key, rank
 * selection, smoothing, histogram trimming and cdfs. Later ones build a DynamicContrastRun with
 * makeRun, give the engine its cache limits, call run and look at the output pixels. The cache
 * tests keep one engine over several runs, because the caches belong to the engine, and count
 * computations to tell a hit from fresh work. The last test drives ResultCache directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "color/ImageDataResample.h"
#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRuns.h"
#include "filters/PixelLoops.h"

namespace vusk {
namespace {

using Image = ImageDataRGBf;

using test::makePhotoLike;
using test::makeRun;

std::shared_ptr<Image> blank(const Image& like) { return test::blankLike(like); }

// Reads the pixels as one flat array of 3 * area floats, which relies on PixelRGB<float> being
// three packed floats and on rows without padding. Infinity fails the check as well as NaN.
bool allFinite(const Image& image) {
    const float* v = reinterpret_cast<const float*>(image.data());
    return std::all_of(v, v + 3 * image.area(), [](float f) { return std::isfinite(f); });
}

TEST(DynamicContrastGridTest, LongerSideGetsTheGridSize) {
    struct Case {
        int w, h, g;
        GridCells cells;
    };
    // The shorter side gets its share rounded down, but at least one cell: 2000 * 15 / 3000 = 10,
    // 2000 * 2 / 3000 = 1.33 gives 1, and 50 * 15 / 3000 = 0.25 still gives 1. A grid size of 0
    // and an empty image both end at a single cell, so callers can divide by the counts.
    const Case cases[] = {
        {3000, 2000, 15, {15, 10}}, {2000, 3000, 15, {10, 15}}, {50, 3000, 15, {1, 15}}, {3000, 3000, 15, {15, 15}},
        {3000, 100, 15, {15, 1}},   {3000, 2000, 2, {2, 1}},    {1000, 700, 0, {1, 1}},  {0, 0, 15, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dynamicContrastGridCells(c.w, c.h, c.g), c.cells) << c.w << " x " << c.h << " grid " << c.g;
}

TEST(DynamicContrastGridTest, InputRectangleGrowsByHalfACellAndTheWindow) {
    const _Size<int> base{3000, 2000};
    const GridCells cells = dynamicContrastGridCells(3000, 2000, 15);  // cells of 200 x 200
    // 100 + 3 * 1 * 200 = 700 pixels on every side.
    EXPECT_EQ(dynamicContrastInRect({1000, 800, 200, 200}, base, cells, 1.0f, 3.0f, 1.0f, base),
              (_Rect<int>{300, 100, 1600, 1600}));
    // Clipped to the image: at the corner it only grows inwards.
    EXPECT_EQ(dynamicContrastInRect({0, 0, 100, 100}, base, cells, 1.0f, 3.0f, 1.0f, base),
              (_Rect<int>{0, 0, 800, 800}));
    // At the far corner the rectangle starts at 2900 - 700 = 2200 and 1900 - 700 = 1200 and stops
    // at the image edge, which leaves 800 on both axes. In the half-size case below the margin is
    // 350: 500 - 350 = 150, and 100 + 2 * 350 = 800.
    EXPECT_EQ(dynamicContrastInRect({2900, 1900, 100, 100}, base, cells, 1.0f, 3.0f, 1.0f, base),
              (_Rect<int>{2200, 1200, 800, 800}));
    // A half-size rendering halves the margins, in its own pixels.
    EXPECT_EQ(dynamicContrastInRect({500, 400, 100, 100}, base, cells, 1.0f, 3.0f, 0.5f, {1500, 1000}),
              (_Rect<int>{150, 50, 800, 800}));
    // Nothing of it inside the image.
    EXPECT_EQ(dynamicContrastInRect({5000, 5000, 10, 10}, base, cells, 1.0f, 3.0f, 1.0f, base),
              (_Rect<int>{0, 0, 0, 0}));
}

TEST(DynamicContrastTuningTest, ParametersTakeOverFromTheSettings) {
    const DynamicContrastSettings settings;
    // A null lookup means that no parameter overrides anything, so the values come from the
    // default settings alone.
    const DynamicContrastTuning fromSettings = resolveDynamicContrastTuning(settings, nullptr);
    EXPECT_EQ(fromSettings.gridSize, 15);
    EXPECT_EQ(fromSettings.mode(), 2);
    EXPECT_FLOAT_EQ(fromSettings.histCorrectionPower, 0.75f);

    struct Case {
        const char* name;
        float value;
        float DynamicContrastTuning::*field;
        float expected;
    };
    // Below the neutral point the percentage maps in a straight line: Shadows 50 gives 0.5,
    // Histogram correction -25 gives 0.75. Above it the power grows as a reciprocal: Shadows 150
    // gives 1 / (2 - 1.5) = 2 and Histogram correction 50 gives 1 / (1 - 0.5) = 2. At the end of
    // the range that would divide by zero, and 10000 is expected instead. Saturation 24 becomes
    // 0.12, half its percentage.
    const Case cases[] = {
        {"Shadows", 150, &DynamicContrastTuning::shadowsPower, 2.0f},
        {"Shadows", 200, &DynamicContrastTuning::shadowsPower, 10000.0f},
        {"Shadows", 50, &DynamicContrastTuning::shadowsPower, 0.5f},
        {"Highlights", 150, &DynamicContrastTuning::highlightsPower, 2.0f},
        {"Histogram correction", 100, &DynamicContrastTuning::histCorrectionPower, 10000.0f},
        {"Histogram correction", -100, &DynamicContrastTuning::histCorrectionPower, 0.0f},
        {"Histogram correction", 50, &DynamicContrastTuning::histCorrectionPower, 2.0f},
        {"Histogram correction", -25, &DynamicContrastTuning::histCorrectionPower, 0.75f},
        {"Histogram smoothing", 30, &DynamicContrastTuning::sigmaAmplitude, 0.3f},
        {"Saturation", 24, &DynamicContrastTuning::saturationAmount, 0.12f},
    };
    for (const Case& c : cases) {
        // The lookup answers for one name and returns nullopt for the rest, so a case fails if its
        // parameter is read under another name or lands in another field.
        const auto t = resolveDynamicContrastTuning(settings, [&](const char* name) -> std::optional<float> {
            if (std::string(name) == c.name) return c.value;
            return std::nullopt;
        });
        // The tolerance is relative, about 0.1 at 10000, with a small absolute part so that an
        // expected 0 does not demand an exact match.
        EXPECT_NEAR(t.*c.field, c.expected, c.expected * 1e-5f + 1e-6f) << c.name << " " << c.value;
    }
    const auto with = [&](const char* wanted, float value) {
        return resolveDynamicContrastTuning(settings, [=](const char* name) -> std::optional<float> {
            if (std::string(name) == wanted) return value;
            return std::nullopt;
        });
    };
    // Fractions are cut off, not rounded. The filtering mode parameter counts in tens: 0 to 9 give
    // mode 0, 10 to 19 mode 1, and 20 starts mode 2.
    EXPECT_EQ(with("Grid size", 15.9f).gridSize, 15);
    EXPECT_EQ(with("Filtering Mode", 9).mode(), 0);
    EXPECT_EQ(with("Filtering Mode", 10).mode(), 1);
    EXPECT_EQ(with("Filtering Mode", 19).mode(), 1);
    EXPECT_EQ(with("Filtering Mode", 20).mode(), 2);
}

TEST(DynamicContrastKeyTest, EqualsSha3OfPixelsAndRecord) {
    // Less than one digest band: the key digests the pixels' digest (as text)
    // followed by the record.
    auto image = makePhotoLike(37, 23, 1.3f, 5);
    DynamicContrastTuning t;
    // The record fields below get mostly different values, so that two fields swapped in the key's
    // layout would change the digest.
    t.filteringMode = 1.0f;
    t.histCorrectionPower = 0.75f;
    t.highlightsPower = 2.0f;
    t.shadowsPower = 1.0f;
    t.sigmaAmplitude = 0.3f;
    const GridCells cells{15, 9};
    const std::string key = dynamicContrastKey(image->data(), image->area(), t, 0.25f, cells, 512);

    // The same bytes, laid out by hand, digested by an independent implementation.
    test::TempDir dir;
    // Returns the 64 hex digits of a 256-bit digest, which the -r format prints at the start of
    // the line. If the tool can't be started or prints less, the result is empty, and the test is
    // skipped instead of failing on a machine without it.
    const auto sha3 = [](const std::string& path) -> std::string {
        FILE* pipe = popen(("openssl dgst -sha3-256 -r " + path + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return {};
        char buffer[256] = {};
        const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        pclose(pipe);
        if (!read || std::strlen(buffer) < 64) return {};
        return std::string(buffer, 64);
    };
    const std::string pixelsPath = (dir / "pixels.bin").string();
    {
        std::ofstream out(pixelsPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->sizeInBytes()));
    }
    const std::string pixelsDigest = sha3(pixelsPath);
    if (pixelsDigest.empty()) GTEST_SKIP() << "openssl gave no SHA3-256 digest";
    const std::string path = (dir / "key.bin").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << pixelsDigest;
        // The record is 36 bytes in the host's byte order: the mode as an int32, five floats, then
        // three int32. The floats are correction power, highlights power, the 0.25 argument,
        // shadows power and sigma amplitude. The grid goes in with its second count first, so
        // cells {15, 9} are written as 9, 15. Any change to this order changes every key.
        const std::int32_t ints[] = {1, 9, 15, 512};
        const float floats[] = {0.75f, 2.0f, 0.25f, 1.0f, 0.3f};
        out.write(reinterpret_cast<const char*>(&ints[0]), 4);
        out.write(reinterpret_cast<const char*>(floats), 20);
        out.write(reinterpret_cast<const char*>(&ints[1]), 12);
    }
    EXPECT_EQ(key, sha3(path));

    // Every field of the record takes part.
    DynamicContrastTuning other = t;
    other.sigmaAmplitude = 0.31f;
    EXPECT_NE(dynamicContrastKey(image->data(), image->area(), other, 0.25f, cells, 512), key);
    // Swapping the two counts keeps the number of cells at 135, so the key must hold both counts
    // and not just their product.
    EXPECT_NE(dynamicContrastKey(image->data(), image->area(), t, 0.25f, {9, 15}, 512), key);
    EXPECT_NE(dynamicContrastKey(image->data(), image->area(), t, 0.2f, cells, 512), key);
}

TEST(DynamicContrastKeyTest, ChangesWithOnePixel) {
    // Several digest bands, so that the pixel falls into a band of its own.
    auto image = makePhotoLike(512, 400, 1.3f, 8);
    const DynamicContrastTuning t;
    const auto key = [&] { return dynamicContrastKey(image->data(), image->area(), t, 0.25f, {15, 12}, 512); };
    const std::string original = key();
    // The first pixel, one in the middle and the last one: a band left out at either end of the
    // image would show up here.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{300, 250}, std::pair{511, 399}}) {
        const PixelRGB<float> kept = image->at(x, y);
        // The smallest possible step of one channel, which a key built from rounded or sampled
        // pixels could miss.
        image->at(x, y).g = std::nextafter(kept.g, 2.0f);
        EXPECT_NE(key(), original) << x << "," << y;
        // Putting the pixel back keeps each change separate, and the check after the loop proves
        // that equal pixels give the equal key again.
        image->at(x, y) = kept;
    }
    EXPECT_EQ(key(), original);
}

// The k-th largest by sorting: NaN left out, ties counted, k clamped to the
// values there are.
float referenceKthLargest(std::vector<float> v, int k) {
    // NaN has to go before the selection: it compares false with everything, which breaks the
    // strict weak ordering that std::nth_element requires.
    v.erase(std::remove_if(v.begin(), v.end(), [](float f) { return std::isnan(f); }), v.end());
    if (v.empty()) return 0.0f;
    // A k of -3 becomes rank 1, the largest value, and INT_MAX becomes the number of values, so
    // the smallest is returned. The clamp needs at least one value, which the return above
    // ensures.
    const auto rank = static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(k, 1, static_cast<std::int64_t>(v.size())));
    // With std::greater the element at index rank - 1 is the one a descending sort would put
    // there. The vector is a copy, so reordering it leaves the caller's values alone.
    std::nth_element(v.begin(), v.begin() + (rank - 1), v.end(), std::greater<float>());
    return v[static_cast<std::size_t>(rank - 1)];
}

TEST(DynamicContrastStepsTest, KthLargestEqualsSelectionBySorting) {
    std::mt19937 rng(3);
    std::vector<float> shuffled(300);
    std::iota(shuffled.begin(), shuffled.end(), 0.0f);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // Many values in one narrow range share the high half of their bits,
    // and more than one parallel chunk of values.
    std::vector<float> crowded(200000);
    std::uniform_real_distribution<float> narrow(1.0f, 1.001f);
    for (float& v : crowded) v = narrow(rng);
    std::vector<float> clipped = crowded;
    // This sets 66667 of the 200000 values to 1, the lower end of the range, and leaves 133333
    // others. Rank 133333 is therefore the last one before the block of ties, and rank 150000 lies
    // inside it.
    for (std::size_t i = 0; i < clipped.size(); i += 3) clipped[i] = 1.0f;
    std::vector<float> mixed(5000);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    for (float& v : mixed) v = wide(rng);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<int> ks;
    };
    // Besides ordinary ranks the cases hold ranks outside 1 to the count, subnormals, both zeros
    // and infinities. Lists with nothing left to select from give 0.
    const Case cases[] = {
        {"shuffled", shuffled, {-3, 0, 1, 6, 150, 299, 300, 301, INT_MAX}},
        {"ties", {2, 2, 2, 1}, {1, 3, 4, 5}},
        {"all equal", std::vector<float>(70000, 0.5f), {1, 35000, 70000}},
        {"signs and zeros", {-0.0f, 0.0f, -1.5f, 3.0f, -0.0f, -7.0f, 1e-40f, -1e-40f}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"infinities", {inf, -inf, 1.0f, inf, -2.0f}, {1, 2, 3, 5}},
        {"NaN among values", {nan, 4.0f, nan, 1.0f, 9.0f, nan}, {1, 2, 3, 4}},
        {"only NaN", {nan, nan}, {1, 2}},
        {"empty", {}, {1}},
        {"crowded", crowded, {1, 57, 100000, 199999, 200000}},
        {"clipped at 1", clipped, {1, 1000, 133333, 150000}},
        {"wide", mixed, {1, 17, 2500, 5000}},
    };
    for (const Case& c : cases)
        for (int k : c.ks)
            EXPECT_EQ(kthLargest(c.values.data(), c.values.data() + c.values.size(), k),
                      referenceKthLargest(c.values, k))
                << c.name << ", k = " << k;
}

TEST(DynamicContrastStepsTest, MovingAverageMatchesItsDefinition) {
    std::vector<float> v{3, 6, 9, 12};
    // With a zero border the divisor stays 2 * 1 + 1 = 3 at the ends, as if zeros lay outside: (0
    // + 3 + 6) / 3 = 3 and (9 + 12 + 0) / 3 = 7.
    movingAverage(v.data(), v.data() + v.size(), 1, true);
    EXPECT_EQ(v, (std::vector<float>{3, 6, 9, 7}));
    v = {3, 6, 9, 12};
    // Without it the sum is divided by the values really inside the window: (3 + 6) / 2 = 4.5 and
    // (9 + 12) / 2 = 10.5.
    movingAverage(v.data(), v.data() + v.size(), 1, false);
    EXPECT_EQ(v, (std::vector<float>{4.5f, 6, 9, 10.5f}));

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (bool zero : {true, false})
        for (int r : {2, 5, 40}) {
            std::vector<float> in(30);
            for (float& x : in) x = d(rng);
            // The average works in place, so the untouched input is kept for the direct sums
            // below.
            std::vector<float> out = in;
            movingAverage(out.data(), out.data() + out.size(), r, zero);
            for (int i = 0; i < 30; ++i) {
                float sum = 0.0f;
                int count = 0;
                for (int j = i - r; j <= i + r; ++j)
                    if (j >= 0 && j < 30) sum += in[static_cast<std::size_t>(j)], ++count;
                EXPECT_NEAR(out[static_cast<std::size_t>(i)], sum / (zero ? 2 * r + 1 : count), 1e-5f)
                    << "r " << r << " zero border " << zero << " at " << i;
            }
        }
}

TEST(DynamicContrastStepsTest, TrimmingKeepsAboutSevenPercentOfASinglePeak) {
    // An all-black source puts all mass into bin 0.
    std::vector<float> h(512, 0.0f);
    h[0] = 1000.0f;
    // The mean is 1000 / 512 = 1.95 and the standard deviation about 44.15, so the limit is 1.95 +
    // 1.5 * 44.15 = 68.2. The call returns the 931.8 cut off, of which each bin gets 1.82 back,
    // and bin 0 ends at about 70.
    const float clipped = trimPdf(h, 1.5f, 0);
    const float total = std::accumulate(h.begin(), h.end(), 0.0f);
    EXPECT_NEAR(total, 1000.0f, 1e-2f);
    // mean + 1.5 sd is about 6.8 % of the mass; the rest is spread evenly.
    EXPECT_NEAR((h[0] - clipped / 512.0f) / 1000.0f, 0.0682f, 5e-4f);
    EXPECT_NEAR(h[1], clipped / 512.0f, 1e-4f);
    EXPECT_EQ(h[1], h[511]);
    // A flat histogram has nothing to cut.
    std::vector<float> flat(64, 2.0f);
    // With no spread the limit equals the mean of 2, no bin exceeds it, and the histogram must
    // come back bit for bit.
    EXPECT_EQ(trimPdf(flat, 1.5f, 0), 0.0f);
    EXPECT_EQ(flat, std::vector<float>(64, 2.0f));
}

TEST(DynamicContrastStepsTest, CdfsRiseToOneAndEmptyHistogramsGiveTheIdentityRamp) {
    for (int mode : {0, 1, 2}) {
        CdfGrid grid(3, std::vector<float>(64, 0.0f));
        // An uneven histogram with some empty bins, next to a single spike in cell 1 and no counts
        // at all in cell 2.
        for (std::size_t i = 0; i < 64; ++i) grid[0][i] = static_cast<float>((i * 37) % 11);
        grid[1][10] = 5.0f;  // grid[2] stays empty
        CdfShaping shaping;
        shaping.mode = mode;
        histogramsToCdfs(grid, 64, shaping);
        for (int c = 0; c < 2; ++c) {
            EXPECT_TRUE(std::is_sorted(grid[c].begin(), grid[c].end())) << "mode " << mode << " cell " << c;
            EXPECT_NEAR(grid[c].back(), 1.0f, 1e-6f);
        }
        // An empty cell has no total to divide by, so it falls back to (i + 1) / 64: bin 0 gives 1
        // / 64 and the last bin exactly 1.
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ(grid[2][i], static_cast<float>(i + 1) / 64.0f) << "mode " << mode << " bin " << i;
    }
    // A correction power of 0 makes every bin 1: a straight ramp whatever the histogram.
    CdfGrid grid(1, std::vector<float>(32, 0.0f));
    // The other 31 bins are empty and must still count as 1 each, or the curve would be a step at
    // bin 3.
    grid[0][3] = 100.0f;
    CdfShaping shaping;
    shaping.mode = 0;
    shaping.correctionPower = 0.0f;
    histogramsToCdfs(grid, 32, shaping);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(grid[0][i], static_cast<float>(i + 1) / 32.0f);
}

TEST(DynamicContrastStepsTest, BlackSourceAndBrightSource) {
    DynamicContrastSettings s;
    const auto tuning = resolveDynamicContrastTuning(s, nullptr);
    const Image black(_Size<int>(40, 30), PixelRGB<float>{0, 0, 0}, SRGB);
    const CdfResult dark = computeDynamicContrastCdfs(black, black.area(), {4, 3}, tuning, s);
    // A black image reports 2^-16, not 0, as its maximum.
    EXPECT_EQ(dark.maxL, 1.52587890625e-05f);
    EXPECT_EQ(dark.highLRatio, 0.0f);
    ASSERT_EQ(dark.cdfs->size(), 12u);
    for (const auto& cdf : *dark.cdfs)
        EXPECT_TRUE(std::all_of(cdf.begin(), cdf.end(), [](float v) { return std::isfinite(v); }));

    // Values up to 4, one pixel with all three channels above 1: counted three times.
    Image bright(_Size<int>(10, 10), PixelRGB<float>{0.5f, 0.5f, 0.5f}, SRGB);
    bright.at(3, 3) = {4.0f, 2.0f, 1.5f};
    // Only blue counts here, because a channel of exactly 1 is not above 1. With the three from
    // the pixel before, that makes 4 values over 100 pixels.
    bright.at(4, 4) = {1.0f, 1.0f, 1.1f};
    const CdfResult lit = computeDynamicContrastCdfs(bright, 100, {2, 2}, tuning, s);
    // The maximum is taken over single channels: the luma of that pixel is only about 2.5.
    EXPECT_EQ(lit.maxL, 4.0f);
    EXPECT_FLOAT_EQ(lit.highLRatio, 4.0f / 100.0f);
}

TEST(DynamicContrastRunTest, BoostZeroLeavesTheImageUnchanged) {
    auto input = makePhotoLike(120, 80, 1.4f, 1);
    auto output = blank(*input);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.0f);
    // The cache limits are set on the engine before each run, from the same settings that the run
    // carries.
    engine.setCacheSizeLimits(run.settings);
    ASSERT_TRUE(engine.run(run));
    // Compared byte by byte, so boost 0 has to pass the pixels through without even a rounding
    // error.
    EXPECT_EQ(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0);
}

// A dark scene: a smooth ramp from near black to mid grey, tinted.
std::shared_ptr<Image> makeDark(int w, int h) {
    auto image = std::make_shared<Image>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.02f + 0.3f * static_cast<float>(x) / static_cast<float>(w - 1);
            image->at(x, y) = {v, v * 0.8f, v * 0.6f};
        }
    return image;
}

// Averages over the columns from x0 up to but not including x1, on all rows. The range must not be
// empty, since its size is the divisor.
float meanLuma(const Image& image, int x0, int x1) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x) {
            const PixelRGB<float>& p = image.at(x, y);
            sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
        }
    return static_cast<float>(sum / (static_cast<double>(x1 - x0) * image.height()));
}

// Multiplying all three channels by one gain leaves (hi - lo) / hi as it was, which is how the
// tests below recognise a lift that only scales. Black has no hue to measure and gives 0.
float hsvSaturation(const PixelRGB<float>& p) {
    const float hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
    return hi > 0.0f ? (hi - lo) / hi : 0.0f;
}

TEST(DynamicContrastShadowsTest, BoostWithShadowsOnLiftsTheDarkAreas) {
    auto input = makeDark(96, 64);
    // Each call uses an engine of its own, so the second image can't be served from the caches of
    // the first. The check inside is an EXPECT, because an ASSERT can't return from a lambda that
    // yields a value.
    const auto equalise = [&](float shadows) {
        auto output = blank(*input);
        DynamicContrastEngine engine;
        DynamicContrastRun run = makeRun(input, output, 0.8f);
        run.settings.shadowsCorrectionAmount = shadows;
        engine.setCacheSizeLimits(run.settings);
        EXPECT_TRUE(engine.run(run));
        return output;
    };
    const auto flat = equalise(0.0f);
    const auto lifted = equalise(1.0f);
    ASSERT_TRUE(allFinite(*lifted));
    const int darkEnd = input->width() / 4;
    // The ramp is darkest on the left, so the first quarter of the columns must gain at least 5 %
    // in mean luma.
    EXPECT_GT(meanLuma(*lifted, 0, darkEnd), meanLuma(*flat, 0, darkEnd) * 1.05f);
    for (int x = 0; x < input->width(); ++x) {
        const PixelRGB<float>& a = flat->at(x, 32);
        const PixelRGB<float>& b = lifted->at(x, 32);
        // No column may get darker than without the lift, and the small offset only absorbs
        // rounding.
        EXPECT_GE(luma(b) + 1e-5f, luma(a)) << x;
        EXPECT_NEAR(hsvSaturation(b), hsvSaturation(a), 1e-4f) << x;
    }
}

TEST(DynamicContrastShadowsTest, BoostZeroWithShadowsOnIsTheIdentity) {
    auto input = makeDark(64, 48);
    input->at(3, 3) = {2.5f, 0.5f, 0.1f};
    auto output = blank(*input);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.0f);
    // Boost 0 takes precedence over the shadows amount: even at 2 the lift must not touch the
    // pixels, including the red of 2.5 above.
    run.settings.shadowsCorrectionAmount = 2.0f;
    engine.setCacheSizeLimits(run.settings);
    ASSERT_TRUE(engine.run(run));
    EXPECT_EQ(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0);
}

TEST(DynamicContrastShadowsTest, LiftKeepsBlackWhiteAndTheExcessAboveOne) {
    struct Case {
        PixelRGB<float> colour;
        bool lifted;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, false},   // filtered luma 0: no gain
        {{1.0f, 1.0f, 1.0f}, false},   // filtered luma 1: gain 1
        {{0.1f, 0.05f, 0.02f}, true},  // shadows: brighter, same saturation
    };
    for (const Case& c : cases) {
        auto image = std::make_shared<Image>(_Size<int>(32, 24), c.colour, SRGB);
        // One corner pixel gets a red well above 1. On the black image that red of 3 splits into 1
        // and 2, and the part up to 1 is lifted, so the result must pass 3. The colours are
        // checked at (16, 12), away from this pixel.
        image->at(0, 0) = {c.colour.r + 3.0f, c.colour.g, c.colour.b};
        liftDynamicContrastShadows(image, 0.8f, 1.0f, 0);
        const PixelRGB<float> p = image->at(16, 12);
        if (c.lifted) {
            EXPECT_GT(luma(p), luma(c.colour) * 1.1f);
            EXPECT_NEAR(hsvSaturation(p), hsvSaturation(c.colour), 1e-4f);
        } else {
            EXPECT_NEAR(p.r, c.colour.r, 1e-5f);
            EXPECT_NEAR(p.g, c.colour.g, 1e-5f);
            EXPECT_NEAR(p.b, c.colour.b, 1e-5f);
        }
        // What lay above 1 comes back on top of the lifted [0, 1] part.
        EXPECT_GT(image->at(0, 0).r, 3.0f);
    }
}

TEST(DynamicContrastRunTest, FullStrengthChangesTheImageAndStaysFinite) {
    auto input = makePhotoLike(120, 80, 2.0f, 2);
    auto output = blank(*input);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.9f);
    engine.setCacheSizeLimits(run.settings);
    ASSERT_TRUE(engine.run(run));
    EXPECT_TRUE(allFinite(*output));
    EXPECT_NE(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0);
    // About as many values above 1 as in the source.
    const auto countAbove = [](const Image& im) {
        const float* v = reinterpret_cast<const float*>(im.data());
        return std::count_if(v, v + 3 * im.area(), [](float f) { return f > 1.0f; });
    };
    const auto before = countAbove(*input);
    ASSERT_GT(before, 0);
    // The limit is loose, half the original count plus 5, because the filter moves values and only
    // their rough number is expected to stay.
    EXPECT_NEAR(static_cast<double>(countAbove(*output)), static_cast<double>(before), before * 0.5 + 5);
}

TEST(DynamicContrastRunTest, PartialRegionNeedsASecondInput) {
    auto input = makePhotoLike(60, 40, 1.0f, 3);
    // The fill of 7 marks the output, so the last check can tell that a failed run wrote nothing
    // there.
    auto output = std::make_shared<Image>(input->size(), PixelRGB<float>{7, 7, 7}, SRGB);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.9f);
    run.baseSize = {200, 100};
    // The input covers 60 x 40 of a 200 x 100 base, so it can't supply histograms for the whole
    // image, and no second input is given.
    run.region = {20, 30, 60, 40};
    // The message is checked on stderr, and verbose is switched on for it.
    run.settings.verbose = 1;
    engine.setCacheSizeLimits(run.settings);
    const std::string err = test::captureStderr([&] { EXPECT_FALSE(engine.run(run)); });
    EXPECT_NE(err.find("No valid histogram source!"), std::string::npos);
    EXPECT_EQ(output->at(5, 5).r, 7.0f);
}

TEST(DynamicContrastRunTest, ZeroQuantileDividesByOne) {
    // The histograms come from a thumbnail that is black but for a few bright
    // values: the quantile of its values that the divider takes is 0.
    auto input = makePhotoLike(100, 100, 1.0f, 4);
    auto thumb = std::make_shared<Image>(_Size<int>(10, 10), PixelRGB<float>{0, 0, 0}, SRGB);
    // Only 5 of the 300 channel values are not 0. Used as a divisor, a quantile of 0 would give
    // infinities or NaN, which the check for finite values catches.
    for (int i = 0; i < 5; ++i) thumb->at(i, 0) = {2.0f, 0.0f, 0.0f};
    auto output = blank(*input);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.9f);
    run.secondInput = thumb;
    run.baseSize = {300, 300};
    run.region = {100, 100, 100, 100};
    engine.setCacheSizeLimits(run.settings);
    ASSERT_TRUE(engine.run(run));
    EXPECT_TRUE(allFinite(*output));
}

TEST(DynamicContrastCacheTest, LimitZeroAlwaysComputes) {
    auto input = makePhotoLike(64, 48, 1.2f, 6);
    auto output = blank(*input);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, output, 0.5f);
    run.settings.cdfCacheLimit = 0;
    run.settings.normCacheLimit = 0;
    for (int i = 0; i < 3; ++i) {
        engine.setCacheSizeLimits(run.settings);
        ASSERT_TRUE(engine.run(run));
    }
    // With a limit of 0 each of the three runs computes afresh, and neither cache holds an entry
    // afterwards.
    EXPECT_EQ(test::computations(&engine), 3u);
    EXPECT_TRUE(engine.cdfCache().keys().empty());
    EXPECT_TRUE(engine.normCache().keys().empty());

    // With the default limit the second run is served from the cache.
    DynamicContrastEngine cached;
    run.settings.cdfCacheLimit = run.settings.normCacheLimit = 4;
    for (int i = 0; i < 3; ++i) {
        cached.setCacheSizeLimits(run.settings);
        ASSERT_TRUE(cached.run(run));
    }
    EXPECT_EQ(test::computations(&cached), 1u);
    EXPECT_EQ(cached.cdfCache().keys().size(), 1u);
}

TEST(DynamicContrastCacheTest, FifthKeyEvictsTheFirstEvenAfterAHit) {
    DynamicContrastEngine engine;
    DynamicContrastSettings s;
    engine.setCacheSizeLimits(s);
    std::vector<std::shared_ptr<Image>> images;
    for (unsigned i = 0; i < 5; ++i) images.push_back(makePhotoLike(32, 24, 1.0f, 100 + i));
    const auto runOn = [&](const std::shared_ptr<Image>& im) {
        auto out = blank(*im);
        // The ASSERT leaves only this lambda, not the whole test, and compiles because the lambda
        // returns nothing.
        ASSERT_TRUE(engine.run(makeRun(im, out, 0.5f)));
    };
    for (int i = 0; i < 4; ++i) runOn(images[static_cast<std::size_t>(i)]);
    // Read before the hit below, while the front key is the one from images[0].
    const std::string first = engine.cdfCache().keys().front();
    runOn(images[0]);  // a hit does not make the entry younger
    EXPECT_EQ(test::computations(&engine), 4u);
    runOn(images[4]);
    const auto keys = engine.cdfCache().keys();
    EXPECT_EQ(keys.size(), 4u);
    // Eviction goes by age of insertion. If the hit had refreshed the entry, the fifth key would
    // have pushed out that of images[1] instead.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), first), 0);
}

TEST(DynamicContrastCacheTest, FullSizeRunReplacesAThumbnailEntry) {
    auto full = makePhotoLike(160, 120, 1.3f, 7);
    auto thumb = std::make_shared<Image>(*resized(*full, {40, 30}));
    DynamicContrastEngine engine;
    DynamicContrastSettings s;
    engine.setCacheSizeLimits(s);

    // Reports the image size that the only cached cdfs were computed from. The record is shared
    // with the cache and can be updated in place, so its mutex is held while the size is read.
    const auto entrySize = [&] {
        std::string key = engine.cdfCache().keys().at(0);
        auto record = engine.cdfCache().lookup(key, false).get_future().get();
        std::lock_guard lock(record->mutex);
        return record->size;
    };

    // A preview of one tile computes the cdfs on the thumbnail.
    auto tile = std::make_shared<Image>(*full->copy({40, 30, 80, 60}));
    auto tileOut = blank(*tile);
    DynamicContrastRun preview = makeRun(tile, tileOut, 0.9f);
    // The tile alone can't describe the whole image, so the histograms come from the thumbnail.
    preview.secondInput = thumb;
    preview.baseSize = full->size();
    preview.region = {40, 30, 80, 60};
    ASSERT_TRUE(engine.run(preview));
    EXPECT_EQ(test::computations(&engine), 1u);
    EXPECT_EQ(entrySize(), (_Size<int>{40, 30}));

    // The full-size run has the same key, finds the entry too small and updates it.
    auto fullOut = blank(*full);
    DynamicContrastRun whole = makeRun(full, fullOut, 0.9f);
    // Passing the same thumbnail lets both runs arrive at one key, although their own pixels
    // differ.
    whole.secondInput = thumb;
    ASSERT_TRUE(engine.run(whole));
    EXPECT_EQ(test::computations(&engine), 2u);
    EXPECT_EQ(engine.cdfCache().keys().size(), 1u);
    EXPECT_EQ(entrySize(), (_Size<int>{160, 120}));

    // A further preview takes the full-size cdfs.
    ASSERT_TRUE(engine.run(preview));
    EXPECT_EQ(test::computations(&engine), 2u);
}

TEST(ResultCacheTest, FailedProducerDoesNotPoisonItsKey) {
    ResultCache<int> cache;
    cache.setLimit(4);
    // Lookup fills in the serial on a miss, and produce takes it back with the key to say which
    // entry it is working on.
    std::uint64_t serial = 0;
    auto promise = cache.lookup("k", true, &serial);
    // A promise gives out its future only once, so the exception tells the asker that it has to
    // produce the value itself. On a hit the same call returns a usable future.
    EXPECT_THROW(promise.get_future(), std::future_error);  // the miss signal
    // The producer's own exception reaches the caller, and the entry is dropped, so that later
    // lookups don't receive the stored failure.
    EXPECT_THROW(cache.produce("k", serial, promise, []() -> std::shared_ptr<int> { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_TRUE(cache.keys().empty());

    // The next asker is a producer again, not a victim of the old failure.
    auto again = cache.lookup("k", true, &serial);
    EXPECT_THROW(again.get_future(), std::future_error);
    cache.produce("k", serial, again, [] { return std::make_shared<int>(42); });
    // This time the lookup is a hit, so get_future works and yields the stored 42.
    EXPECT_EQ(*cache.lookup("k", true).get_future().get(), 42);
}

}  // namespace
}  // namespace vusk
