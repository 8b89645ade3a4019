// The colour likelihood mask: the score, its bins, the smoothing cases, the
// refused histograms, the built-in tables against their generator and a real
// photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../tools/colorhist/BuiltinColorHistograms.h"
#include "analysis/ColorLikelihoodMask.h"
#include "common/TestUtil.h"
#include "frame/Profiler.h"
#include "frame/Settings.h"

using namespace vusk;

namespace {

using Image = std::vector<PixelRGB<float>>;

// A small histogram pair over n bins: the target holds only the given bin,
// the background counts 1 everywhere.
struct Pair {
    // These vectors own the cells, and the two histograms below point into them. A Pair must
    // outlive any use of its histograms, and a copied Pair would still point at the cells of the
    // one it was copied from.
    std::vector<double> targetCounts, backgroundCounts;
    ColorHistogram3D target, background;
    Pair(int n, int r, int g, int b) : targetCounts(n * n * n, 0.0), backgroundCounts(n * n * n, 1.0) {
        // Red runs fastest and blue slowest, so with n = 32 the bin (31, 31, 31) is the last cell,
        // 32767.
        targetCounts[(b * n + g) * n + r] = 10.0;
        target = {10.0, 10.0, n, targetCounts.data()};
        // The largest count comes first and the total second: 1 and 32768 for 32 bins per channel.
        background = {1.0, double(n * n * n), n, backgroundCounts.data()};
    }
};

// A 24 x 20 picture: a skin-coloured square in grey.
Image patchPicture(int w, int h) {
    // Grey 0.3 falls in bin 9 of 32, where the target of a Pair is empty, while the square of ones
    // falls in the last bin, which it holds. The square covers columns 6 to 16 and rows 5 to 13,
    // so the picture needs at least 17 x 14 pixels.
    Image img(w * h, PixelRGB<float>{0.3f, 0.3f, 0.3f});
    for (int y = 5; y < 14; ++y)
        for (int x = 6; x < 17; ++x) img[y * w + x] = {1.0f, 1.0f, 1.0f};
    return img;
}

// What fn writes to the library's log, every level kept.
std::string loggedBy(const std::function<void()>& fn) {
    test::TempDir tmp;
    // The level is set before the log is opened, so that messages of low severity reach the file
    // as well.
    setSetting<unsigned>("log_level", 0u);
    testing::internal::CaptureStdout();
    Profiler::Initialize(tmp.path().string() + "/");
    fn();
    // The log is closed before the file is read, so that all it holds has been written out. The
    // captured console output is dropped.
    UnInitLog();
    testing::internal::GetCapturedStdout();
    setSetting<unsigned>("log_level", 4u);
    // The text is copied into the returned string before the temporary directory goes out of
    // scope.
    std::ifstream in(tmp / "log_vusk.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ColorLikelihoodMaskTest, FlatAreasScorePTOverPBAndBinsUseNMinusOne) {
    const Pair pair(32, 31, 31, 31);
    struct Case {
        float value;
        bool inTargetBin;
    };
    // The bin is value * 31 cut to a whole number: 1.0 gives 31, 1.5 is held at 31, 0.999 gives
    // 30.97 and so 30. Scaling by 32 instead would put 0.999 into the last bin.
    for (const Case& c : {Case{1.0f, true}, Case{1.5f, true}, Case{0.999f, false}, Case{30.0f / 31, false}}) {
        const Image flat(9, PixelRGB<float>{c.value, c.value, c.value});
        const float score = colorLikelihoodScore(pair.target, pair.background, flat.data(), 3, 3, 1, 1);
        // The whole target lies in one bin and the background spreads evenly, so the ratio is 1 /
        // (1 / 32768) = 32768.
        const float expected = c.inTargetBin ? float((10.0 / 10.0) / (1.0 / 32768.0)) : 0.0f;
        EXPECT_EQ(score, expected) << c.value;
    }
    // The built-in tables, in a flat area: exactly pT / pB.
    const ColorHistogram3D& t = builtinTargetHistogram();
    const ColorHistogram3D& b = builtinBackgroundHistogram();
    // Multiplied by 31 this gives 21.2. The extra 0.2 keeps float rounding away from the edge of
    // the bin.
    const float v = 21.2f / 31;  // bin 21
    const Image flat(9, PixelRGB<float>{v, v, v});
    const int cell = (21 * 32 + 21) * 32 + 21;
    EXPECT_EQ(colorLikelihoodScore(t, b, flat.data(), 3, 3, 1, 1),
              float((t.counts[cell] / t.totalCount) / (b.counts[cell] / b.totalCount)));
    // An edge weighs the score down.
    const Image edge = {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(gradientEnergy(edge.data(), 3, 1, 0, 0), 1.0f);
    // The middle pixel is white and in the target bin, where a flat area would score 32768, yet a
    // full step from black beside it brings the score to 0.
    EXPECT_EQ(colorLikelihoodScore(pair.target, pair.background, edge.data(), 3, 1, 1, 0), 0.0f);
}

TEST(ColorLikelihoodMaskTest, SmoothingCases) {
    constexpr int w = 24, h = 20;
    const Image img = patchPicture(w, h);
    const Pair pair(32, 31, 31, 31);
    std::vector<float> hard(w * h), mask(w * h);
    // Zero, negative and NaN smoothing all have to take the unsmoothed path, which writes nothing
    // but 0 and 1.
    for (float smoothing : {0.0f, -1.0f, std::nanf("")}) {
        buildColorLikelihoodMask(img.data(), hard.data(), w, h, 0.5f, smoothing, &pair.target, &pair.background);
        int marked = 0;
        for (float m : hard) {
            ASSERT_TRUE(m == 0.0f || m == 1.0f) << smoothing;
            // The mask is inverted: 0 marks a likely target pixel and 1 the rest.
            marked += m == 0.0f;
        }
        // The whole square: its edge pixels are weighed down, not below the threshold.
        EXPECT_EQ(marked, 11 * 9) << smoothing;
    }
    // Smoothing 1: one minus the mean of the marks over rows and columns
    // -4..+3 about each pixel, zeros outside.
    buildColorLikelihoodMask(img.data(), mask.data(), w, h, 0.5f, 1.0f, &pair.target, &pair.background);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int dy = -4; dy <= 3; ++dy)
                for (int dx = -4; dx <= 3; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // hard still holds the last unsmoothed mask, and one minus it is the mark. At
                    // (11, 9) the window covers columns 7 to 14 and rows 5 to 12, all within the
                    // square, so the sum is 64 and the mask 0.
                    if (xx >= 0 && xx < w && yy >= 0 && yy < h) sum += 1.0 - hard[yy * w + xx];
                }
            // The divisor stays 64 at the border, where positions outside the picture count as
            // unmarked.
            ASSERT_NEAR(mask[y * w + x], 1.0 - sum / 64.0, 1e-5) << x << "," << y;
        }
    // Above 1 the smoothing wipes out the marks altogether, the square included.
    buildColorLikelihoodMask(img.data(), mask.data(), w, h, 0.5f, 1.5f, &pair.target, &pair.background);
    for (float m : mask) ASSERT_NEAR(m, 1.0f, 1e-6f);
    // In between the mask stays near its hard form.
    buildColorLikelihoodMask(img.data(), mask.data(), w, h, 0.5f, 0.01f, &pair.target, &pair.background);
    // One pixel in the middle of the square and one in the grey corner, clear of the edges that
    // smoothing softens.
    EXPECT_LT(mask[9 * w + 11], 0.2f);
    EXPECT_GT(mask[0], 0.8f);
}

TEST(ColorLikelihoodMaskTest, RefusedHistogramsLeaveTheMaskAtOne) {
    constexpr int w = 24, h = 20;
    const Image img = patchPicture(w, h);
    const Pair small(16, 15, 15, 15), large(32, 31, 31, 31);
    // The copy shares the cells of small and differs in its bin count alone.
    ColorHistogram3D noBins = small.target;
    noBins.binsPerChannel = 0;
    struct Case {
        const char* name;
        const ColorHistogram3D *target, *background;
    };
    for (const Case& c :
         {Case{"16 against 32", &small.target, &large.background},
          Case{"32 against the built-in 32", &large.target, nullptr},
          Case{"16 against the built-in 32", &small.target, nullptr}, Case{"no bins", &noBins, &noBins}}) {
        // A refusal must still write the mask, and the -1 fill shows whether it did.
        std::vector<float> mask(w * h, -1.0f);
        const std::string log = loggedBy(
            [&] { buildColorLikelihoodMask(img.data(), mask.data(), w, h, 0.5f, 0.0f, c.target, c.background); });
        // A null background stands for the built-in table with its 32 bins. The pair without bins
        // agrees at 0 against 0, so the second condition is what refuses it.
        const bool refused = c.target->binsPerChannel != (c.background ? c.background->binsPerChannel : 32) ||
                             c.target->binsPerChannel < 1;
        if (refused) {
            for (float m : mask) ASSERT_EQ(m, 1.0f) << c.name;
            EXPECT_NE(log.find("colour likelihood mask: histograms of"), std::string::npos) << c.name << ": " << log;
        } else {
            EXPECT_EQ(*std::min_element(mask.begin(), mask.end()), 0.0f) << c.name;
        }
    }
    // A picture without columns is a different matter from a refused histogram: the mask is not
    // written at all.
    std::vector<float> untouched(4, -1.0f);
    buildColorLikelihoodMask(img.data(), untouched.data(), 0, 4, 0.5f, 1.0f, nullptr, nullptr);
    EXPECT_EQ(untouched, std::vector<float>(4, -1.0f));
}

TEST(ColorLikelihoodMaskTest, BuiltinTablesHoldTheirFiguresAndEqualTheGenerator) {
    struct Case {
        const char* name;
        const ColorHistogram3D& histogram;
        std::vector<std::int64_t> generated;
        colorhist::Spec spec;
    };
    const Case cases[] = {
        {"target", builtinTargetHistogram(), colorhist::targetCounts(), colorhist::targetSpec()},
        {"background", builtinBackgroundHistogram(), colorhist::backgroundCounts(), colorhist::backgroundSpec()}};
    for (const Case& c : cases) {
        const ColorHistogram3D& h = c.histogram;
        ASSERT_EQ(h.binsPerChannel, 32) << c.name;
        double sum = 0.0, largest = 0.0;
        int nonZero = 0;
        std::vector<std::pair<double, int>> bins;
        for (int i = 0; i < colorhist::kCells; ++i) {
            // The counts are whole numbers that a double holds exactly, so neither this comparison
            // nor the sum needs a tolerance.
            ASSERT_EQ(h.counts[i], double(c.generated[i])) << c.name << " cell " << i;
            sum += h.counts[i];
            largest = std::max(largest, h.counts[i]);
            nonZero += h.counts[i] != 0.0;
            bins.emplace_back(h.counts[i], i);
        }
        EXPECT_EQ(sum, double(c.spec.total)) << c.name;
        EXPECT_EQ(h.totalCount, double(c.spec.total)) << c.name;
        EXPECT_EQ(h.largestCount, largest) << c.name;
        EXPECT_EQ(nonZero, c.spec.nonZero) << c.name;
        // Sorting through reverse iterators puts the largest count first. The four fixed cells of
        // the generator must therefore be its four largest, listed in falling order.
        std::sort(bins.rbegin(), bins.rend());
        for (int k = 0; k < 4; ++k) {
            const colorhist::Fixed& f = c.spec.fixed[k];
            EXPECT_EQ(bins[k].second, colorhist::cell(f.r, f.g, f.b)) << c.name << " largest " << k;
            EXPECT_EQ(bins[k].first, double(f.count)) << c.name << " largest " << k;
        }
    }
    const ColorHistogram3D& t = builtinTargetHistogram();
    EXPECT_EQ(t.totalCount, 190058499.0);
    EXPECT_EQ(builtinBackgroundHistogram().totalCount, 353904475.0);
    EXPECT_EQ(t.largestCount, 1623629.0);
    EXPECT_EQ(builtinBackgroundHistogram().largestCount, 14511904.0);
    // Red runs fastest, so the first four cells are red bins 0 to 3 with green and blue at 0.
    const double first[4] = {49688, 38959, 17037, 5423};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(t.counts[r], first[r]) << r;
    // Adds up the cells with red above green above blue, which hold about 91 percent of the target
    // counts.
    double ordered = 0.0;
    for (int b = 0; b < 32; ++b)
        for (int g = b + 1; g < 32; ++g)
            for (int r = g + 1; r < 32; ++r) ordered += t.counts[colorhist::cell(r, g, b)];
    EXPECT_NEAR(ordered / t.totalCount, 0.91, 0.005);
}

TEST(ColorLikelihoodMaskTest, RealPhotoMaskRepeatsAndMarksSkin) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(256, 256));
    // The resize keeps the proportions and fits the photo into 256 x 256, so the real size has to
    // be read back.
    const int w = int(photo.columns()), h = int(photo.rows());
    Image img(std::size_t(w) * h);
    // Writes three floats per pixel straight into the pixel array, which relies on PixelRGB<float>
    // being r, g, b without gaps.
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, img.data());
    std::vector<float> first(img.size()), second(img.size());
    buildColorLikelihoodMask(img.data(), first.data(), w, h, 1.0f, 0.5f, nullptr, nullptr);
    buildColorLikelihoodMask(img.data(), second.data(), w, h, 1.0f, 0.5f, nullptr, nullptr);
    // Two runs must agree bit for bit, so the result cannot depend on leftover state or on how
    // work is split.
    EXPECT_EQ(first, second);
    int low = 0;
    for (float m : first) {
        ASSERT_TRUE(std::isfinite(m));
        low += m < 0.5f;
    }
    // Some pixels are marked and some are not; the photo fixes no exact number.
    EXPECT_GT(low, 0);
    EXPECT_LT(low, w * h);
}
