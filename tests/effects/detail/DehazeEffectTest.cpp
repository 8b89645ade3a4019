// The dehaze effect: its grid, airlight estimate, transmission, scene solve,
// regions, traces and dump files.
#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/DehazeEffect.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "effects/ProcessorExport.h"
#include "processing/ImageTransformSettings.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// The tree keeps each value as text and converts it on reading. That is why the settings test can
// put "many" where a number belongs and see how the read copes. Malformed text makes read_json
// throw.
PropertyTree json(const std::string& text) {
    std::istringstream in(text);
    PropertyTree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Takes the bytes as they stand, line ends included, because the dump test checks the last
// character of each file. A file that cannot be opened gives an empty string, so callers test for
// that before they look at the end.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Averages the squared difference over all three channels of all pixels, hence the 3 in the
// divisor. The loops run over the size of a, so b must be at least as large; the photo test
// asserts equal sizes first.
double rmse(const RgbImage& a, const RgbImage& b) {
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const PixelRGB<float> p = a.at(x, y), q = b.at(x, y);
            sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
        }
    return std::sqrt(sum / (3.0 * static_cast<double>(a.area())));
}

// The effect reads its per-effect settings file from the config folder, here
// a fresh one for each test, composed for the run as a processing run does.
class DehazeTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so no test of this fixture needs
    // the check itself.
    void SetUp() override {
        if (!settings().get<std::string>("effects_config_dir", "").empty() ||
            !settings().get<std::string>("settings_file", "").empty())
            GTEST_SKIP() << "the settings tree names its own effect settings files";
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next dehaze() reads it. Each call replaces the whole file, and what it wrote holds for later
    // runs in the same test. Before the first call the effect runs on its defaults.
    void useSettings(const std::string& text) { std::ofstream(dir / "VUSKDehazeEffect.json") << text; }
    // The effect's settings for its next runs, composed as a run with that config folder does.
    void useFolderSettings(DehazeEffect& effect) const {
        // The tree names nothing but the folder, so what the effect reads comes from there and not
        // from the settings of the test process.
        PropertyTree tree;
        tree.put("effects_config_dir", dir.path().string());
        effect.useRunSettings(composeEffectSettings(tree, effect.id(), ""));
    }

    // The effect at that slider on input, through the wrapper, with the settings of the folder.
    std::shared_ptr<RgbImage> dehaze(const std::shared_ptr<const RgbImage>& input, float amount,
                                     std::shared_ptr<const RgbImage> second = nullptr) {
        // A new effect for each call: no estimate or setting can carry over from one run to the
        // next.
        DehazeEffect effect;
        setSlider(effect, "Amount", amount);
        // The folder is read anew on each call, so a test must call useSettings() before the
        // dehaze() it is meant for.
        useFolderSettings(effect);
        EffectCallContext ctx = callOn(input, std::move(second));
        // An EXPECT and not an ASSERT, since a fatal assertion returns without a value and this
        // function has one to return.
        EXPECT_TRUE(effect.processImageWrapper(ctx));
        return ctx.outImage;
    }

    TempDir dir;
};

// Settings of a run without smoothing, so the map is the cells' values.
std::string blockySettings(const std::string& more) {
    // The argument is a list of members without braces, such as "verbose_level": 1. The comma is
    // added only when there is one, since a trailing comma is not valid JSON.
    return R"({"apply_transmission_regularization": false)" + (more.empty() ? "" : ", " + more) + "}";
}

}  // namespace

// Calls dehazeGrid directly, so it can pass a minimum patch size of 0, a value that
// DehazeSettings::read raises to 1 before the effect uses it.
TEST(DehazeGridTest, CellsFollowTheImageSizeAndNeverVanish) {
    struct Case {
        int w, h;
        float granularity;
        int minPatchSize;
        int side, columns, rows, lastColumnWidth;
    };
    // The last column takes whatever the equal ones leave: 4000 is 78 x 50 + 100, 1000 is 81 x 12
    // + 28, and 100 is 11 x 8 + 12. It can therefore be wider than two sides, and code that walks
    // the cells must ask for its width instead of using the side.
    const Case cases[] = {
        {4000, 3000, 1.0f, 64, 50, 79, 59, 100},
        {1000, 750, 1.0f, 64, 12, 82, 62, 28},
        {100, 100, 1.0f, 64, 8, 12, 12, 12},
        // A strip has less than one and a half sides of height: one row.
        {1000, 10, 1.0f, 64, 8, 124, 1, 16},
        {1, 1, 1.0f, 64, 1, 1, 1, 1},
        {2, 2, 1.0f, 64, 2, 1, 1, 2},
        // No cell from the granularity, and cells of no area, still give one.
        {100, 100, 0.0001f, 64, 100, 1, 1, 100},
        {100, 100, 0.0f, 64, 100, 1, 1, 100},
        {100, 100, 1.0f, 0, 1, 99, 99, 2},
    };
    for (const Case& c : cases) {
        const DehazeGrid grid = dehazeGrid({c.w, c.h}, c.granularity, c.minPatchSize);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " granularity " << c.granularity);
        EXPECT_EQ(grid.side, c.side);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.cellWidth(grid.columns - 1, c.w), c.lastColumnWidth);
    }
    // Rows follow the same rule as columns: 58 rows of 50 leave 100 of the 3000 for the last one,
    // while the first column keeps the plain side.
    const DehazeGrid large = dehazeGrid({4000, 3000}, 1.0f, 64);
    EXPECT_EQ(large.cellHeight(large.rows - 1, 3000), 100);
    EXPECT_EQ(large.cellWidth(0, 4000), 50);
}

// The first tree holds the effect's own settings and the second the library's. The dump folder is
// looked up in both, and the effect's own entry wins.
TEST(DehazeSettingsTest, KeysAreReadWithTheirDefaultsAndClamps) {
    struct Case {
        const char* effectTree;
        const char* libraryTree;
        float imagePart;
        int minPatchSize;
        float eps;
        std::string dumpFolder;
    };
    // Bad values are handled in two ways. An image part outside 0 to 1 goes to the nearer bound,
    // so -1 gives 0 and 3 gives 1, and a patch size of 0 becomes 1. A zero eps, or text that is
    // not a number, gives the default instead.
    const Case cases[] = {
        {"{}", "{}", 0.1f, 64, 0.05f, ""},
        {R"({"image_part_for_airlight_calculation": -1, "min_patch_size": 0, "guided_filter_eps": 0})", "{}", 0.0f, 1,
         0.05f, ""},
        {R"({"image_part_for_airlight_calculation": 3, "min_patch_size": "many"})", "{}", 1.0f, 64, 0.05f, ""},
        {R"({"image_part_for_airlight_calculation": "half", "guided_filter_eps": 0.1})", "{}", 0.1f, 64, 0.1f, ""},
        {"{}", R"({"debug_output_dir": "/library"})", 0.1f, 64, 0.05f, "/library"},
        {R"({"debug_output_dir": "/own"})", R"({"debug_output_dir": "/library"})", 0.1f, 64, 0.05f, "/own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effectTree);
        const DehazeSettings s = DehazeSettings::read(json(c.effectTree), json(c.libraryTree));
        EXPECT_FLOAT_EQ(s.imagePartForAirlight, c.imagePart);
        EXPECT_EQ(s.minPatchSize, c.minPatchSize);
        EXPECT_FLOAT_EQ(s.guidedFilterEps, c.eps);
        EXPECT_EQ(s.debugOutputDir, c.dumpFolder);
    }
    const DehazeSettings s = DehazeSettings::read(
        json(R"({"airlight_vector": {"r": 0.9, "g": 0.8, "b": 0.7}, "apply_transmission_regularization": false,
                 "show_transmission_image": true, "max_amount": 0.5})"),
        json("{}"));
    EXPECT_FLOAT_EQ(s.airlight.g, 0.8f);
    EXPECT_FALSE(s.applyRegularization);
    EXPECT_TRUE(s.showTransmissionImage);
    EXPECT_FLOAT_EQ(s.maxAmount, 0.5f);
}

// Follows the estimate by hand. In "hazy" all ten bright pixels are kept, their five brightest
// average to green 0.81, and the picture's green maximum 0.87 scales all channels by 0.87 / 0.81.
// In "saturated" red needs the largest factor, 0.98 / 0.6, and the other channels are raised by it
// too. With no candidate the airlight is white.
TEST(DehazeAirlightTest, TheBrightestOfTheHaziestCandidatesRaisedToTheChannelMaxima) {
    // Ten hazy pixels of rising green behind six dark ones; the heap keeps the
    // ten of largest dark value and the five brightest of those are averaged.
    auto hazy = makeImage(4, 4, PixelRGB<float>(0.1f));
    // Green runs from 0.6 to 0.87 while red and blue stay at 0.6, so all ten share the dark value
    // 0.6 and only brightness tells them apart in the second selection.
    for (int k = 0; k < 10; ++k) hazy->data()[6 + k] = {0.6f, 0.6f + 0.03f * static_cast<float>(k), 0.6f};
    // A saturated pixel with the largest dark value is no candidate, but its red
    // is the picture's maximum all the same.
    auto saturated = makeImage(4, 4, PixelRGB<float>(0.1f));
    for (int k = 0; k < 10; ++k) saturated->data()[k] = {0.6f, 0.6f + 0.03f * static_cast<float>(k), 0.6f};
    saturated->data()[12] = {0.98f, 0.9f, 0.9f};
    // The top tenth (row 0 of 10) is all saturated; the rest is not.
    auto blownTop = makeImage(10, 10, PixelRGB<float>(0.4f));
    // With an image part of 0.1 exactly these ten of the 100 pixels are looked at. Their red of
    // 0.98 is above the 0.97 limit, so none is left to average.
    for (int x = 0; x < 10; ++x) blownTop->at(x, 0) = {0.98f, 0.5f, 0.5f};

    struct Case {
        const char* name;
        std::shared_ptr<RgbImage> image;
        float imagePart;
        PixelRGB<float> airlight;
    };
    // The five brightest greens are 0.75, 0.78, 0.81, 0.84 and 0.87, and this is their mean.
    const float meanGreen = 0.81f;
    // clang-format off
    const Case cases[] = {
        {"hazy", hazy, 1.0f, {0.6f * 0.87f / meanGreen, 0.87f, 0.6f * 0.87f / meanGreen}},
        {"saturated", saturated, 1.0f, {0.98f, meanGreen * 0.98f / 0.6f, 0.98f}},
        {"blown top", blownTop, 0.1f, {1.0f, 1.0f, 1.0f}},
        {"no candidates", hazy, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"one pixel", makeImage(1, 1, PixelRGB<float>(0.3f, 0.4f, 0.5f)), 1.0f, {0.3f, 0.4f, 0.5f}},
        {"one pixel, none taken", makeImage(1, 1, PixelRGB<float>(0.3f, 0.4f, 0.5f)), 0.1f, {1.0f, 1.0f, 1.0f}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPixelNear(estimateAirlight(*c.image, c.imagePart, 0), c.airlight, 1e-5f);
    }
}

// The selections by sorting, for pictures too large to follow by hand.
PixelRGB<float> airlightBySorting(const RgbImage& image, float imagePart) {
    const std::int64_t n = static_cast<std::int64_t>(image.area());
    // Pixels are taken in row order from the top. The product is formed in float and cut to a
    // whole number: 300 x 200 at 0.1 gives the first 6000.
    const std::int64_t m0 = static_cast<std::int64_t>(static_cast<float>(n) * imagePart);
    // One in ten of the pixels looked at is kept, but at least 10 and at most one less than the
    // picture has: 6000 give 600, and 48 would give 10.
    const std::size_t capacity =
        static_cast<std::size_t>(std::min<std::int64_t>(n - 1, std::max<std::int64_t>(m0 / 10, 10)));
    using Key = std::array<float, 4>;
    std::vector<PixelRGB<float>> candidates;
    for (std::int64_t i = 0; i < m0; ++i) {
        const PixelRGB<float> p = image.data()[i];
        // A pixel with a channel above 0.97 is passed over here, though it still counts in the
        // maxima further down.
        if (std::max({p.r, p.g, p.b}) <= 0.97f) candidates.push_back(p);
    }
    // The channels follow the dark value as tie-breakers, so two pixels compare equal only when
    // they are identical. Which of them survives the cut then makes no difference, and the result
    // can be compared exactly.
    const auto dark = [](const PixelRGB<float>& p) { return Key{std::min({p.r, p.g, p.b}), p.r, p.g, p.b}; };
    // The sum of squares gives the same order as the vector's length, so no root is taken.
    const auto bright = [](const PixelRGB<float>& p) { return Key{p.r * p.r + p.g * p.g + p.b * p.b, p.r, p.g, p.b}; };
    std::stable_sort(candidates.begin(), candidates.end(), [&](auto& a, auto& b) { return dark(a) > dark(b); });
    candidates.resize(std::min(candidates.size(), capacity));
    const std::size_t k = candidates.size();
    std::stable_sort(candidates.begin(), candidates.end(), [&](auto& a, auto& b) { return bright(a) > bright(b); });
    // The brighter half of the kept pixels is averaged, but no fewer than five unless fewer were
    // kept: 600 give 300, 10 give 5, and 3 give 3.
    candidates.resize(std::min(k, std::max<std::size_t>(k / 2, 5)));
    PixelRGB<float> sum(0.0f, 0.0f, 0.0f), maxima(0.0f, 0.0f, 0.0f);
    // Adds from the dimmest to the brightest. A float sum depends on the order of its terms, and
    // the test asks for equality to the last bit, so this order must stay in step with the one in
    // estimateAirlight.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        sum = {sum.r + it->r, sum.g + it->g, sum.b + it->b};
    // Multiplying by the reciprocal can round differently from dividing each sum, so this too
    // matters for the exact comparison. It needs at least one candidate.
    const float reciprocal = 1.0f / static_cast<float>(candidates.size());
    const PixelRGB<float> a(sum.r * reciprocal, sum.g * reciprocal, sum.b * reciprocal);
    for (std::int64_t i = 0; i < n; ++i)
        maxima = {std::max(maxima.r, image.data()[i].r), std::max(maxima.g, image.data()[i].g),
                  std::max(maxima.b, image.data()[i].b)};
    // One factor for all three channels keeps the airlight's colour and lifts it until no channel
    // is below the picture's maximum. It is at least 1, so the average is not darkened, and the
    // 0.0001 keeps a black channel from dividing by zero.
    const float f = std::max({1.0f, maxima.r / std::max(a.r, 0.0001f), maxima.g / std::max(a.g, 0.0001f),
                              maxima.b / std::max(a.b, 0.0001f)});
    return {a.r * f, a.g * f, a.b * f};
}

// Compares with EXPECT_EQ, without a tolerance, so a different choice among nearly equal pixels
// shows up as a failure.
TEST(DehazeAirlightTest, TheHeapsKeepWhatSortingKeepsAlsoAmongManyEqualPixels) {
    struct Case {
        int w, h;
        float levels;  // 0: continuous values
        float imagePart;
    };
    // The first case looks at 6000 pixels, keeps 600 and averages 300. The cases with levels fill
    // the picture with equal dark values, where a wrong tie-break would change the selection.
    const Case cases[] = {{300, 200, 0.0f, 0.1f},
                          {300, 200, 16.0f, 0.1f},
                          {300, 200, 16.0f, 1.0f},
                          {64, 48, 4.0f, 0.5f},
                          {512, 384, 0.0f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " levels " << c.levels);
        auto image = makeRandomImage(c.w, c.h, 21, 0.0f, 1.0f);
        if (c.levels > 0.0f)
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(image->area()); ++i) {
                PixelRGB<float>& p = image->data()[i];
                // Rounds down to a multiple of 1 / levels: with 4 levels 0.3 becomes 0.25. With 16
                // levels everything under 1 lands at 0.9375 or less, below the limit for saturated
                // pixels.
                p = {std::floor(p.r * c.levels) / c.levels, std::floor(p.g * c.levels) / c.levels,
                     std::floor(p.b * c.levels) / c.levels};
            }
        const PixelRGB<float> heaps = estimateAirlight(*image, c.imagePart, 0);
        const PixelRGB<float> sorted = airlightBySorting(*image, c.imagePart);
        EXPECT_EQ(heaps.r, sorted.r);
        EXPECT_EQ(heaps.g, sorted.g);
        EXPECT_EQ(heaps.b, sorted.b);
    }
}

// The other 15 pixels are all 0.5, so average and maxima agree and the factor is 1. A NaN that got
// into the sum or the maxima would show in the result.
TEST(DehazeAirlightTest, PixelsThatAreNotNumbersAreNoCandidates) {
    auto image = makeImage(4, 4, PixelRGB<float>(0.5f));
    image->data()[0] = {NAN, 0.5f, 0.5f};
    expectPixelNear(estimateAirlight(*image, 1.0f, 0), PixelRGB<float>(0.5f), 1e-6f);
}

TEST_F(DehazeTest, TheTransmissionViewShowsTheCellsAtSliderFifty) {
    // Two cells of side 8, the last one 16 wide: the left one's darkest
    // channel is 0.3 of the airlight, the right one's 0.8.
    auto input = makeImage(24, 8, [](int x, int) {
        return x < 8 ? PixelRGB<float>(0.27f, 0.5f, 0.6f) : PixelRGB<float>(0.8f, 0.72f, 0.8f);
    });
    // The 192 pixels at 64 per cell ask for 3 cells, which gives the side of 8.
    useSettings(blockySettings(R"("show_transmission_image": true, "min_patch_size": 64,
                                 "airlight_vector": {"r": 0.9, "g": 0.9, "b": 0.85})"));
    const auto view = dehaze(input, 50.0f);
    // The cell's channels over the airlight are 0.27 / 0.9 = 0.3, 0.5 / 0.9 = 0.56 and 0.6 / 0.85
    // = 0.71. The smallest counts, so the transmission is 1 - 0.75 x 0.3 = 0.775, shown in green.
    expectPixelNear(view->at(3, 4), {0.0f, 1.0f - 0.75f * 0.3f, 0.0f}, 1e-6f);
    // Here green is the darkest against the airlight, 0.72 / 0.9 = 0.8, which gives 0.4. Each
    // channel is divided by its own airlight before the minimum is taken.
    expectPixelNear(view->at(20, 4), {0.0f, 1.0f - 0.75f * (0.72f / 0.9f), 0.0f}, 1e-6f);
    // Other slider positions scale the view by exp((a - 0.5) * 10).
    const auto bright = dehaze(input, 60.0f);
    // At 60 the factor is e, so the expected green is about 2.11: the view is not cut at 1. At 50
    // the factor is 1, which is why the tests that read transmissions from the view use that
    // position.
    EXPECT_NEAR(bright->at(3, 4).g, (1.0f - 0.75f * 0.3f) * std::exp(1.0f), 1e-5f);
}

// The scene is (I - A) / t + A, with t raised to its minimum. For dense haze that is -0.1 / 0.2 +
// 0.9 = 0.4. For the pixel (1, 0.3, 0.3) under white, t is 1 - 0.75 x 0.3 = 0.775 and green
// becomes -0.7 / 0.775 + 1 = 0.0968. Compensation then adds one amount, 0.05406, to all three
// channels, so it restores brightness and leaves the differences between channels alone.
TEST_F(DehazeTest, TheSceneIsSolvedWithTheTransmissionBoundsAndTheLumaGiveBack) {
    struct Case {
        const char* name;
        PixelRGB<float> pixel, airlight;
        float correction, minTransmission, compensation;
        PixelRGB<float> scene;
    };
    // clang-format off
    const Case cases[] = {
        // Transmission 0.11 is raised to 0.2.
        {"dense haze", PixelRGB<float>(0.8f), PixelRGB<float>(0.9f), 1.0f, 0.2f, 0.0f, PixelRGB<float>(0.4f)},
        // Transmission 0 with full compensation: the input's luma, no colour.
        {"luma back", {0.9f, 0.6f, 0.3f}, {0.9f, 0.6f, 0.3f}, 1.0f, 0.0f, 1.0f, PixelRGB<float>(0.6555f)},
        {"no compensation", {1.0f, 0.3f, 0.3f}, PixelRGB<float>(1.0f), 0.75f, 0.2f, 0.0f, {1.0f, 0.0967742f, 0.0967742f}},
        // The luma give-back may lift a channel above 1: the result is not clamped.
        {"compensation", {1.0f, 0.3f, 0.3f}, PixelRGB<float>(1.0f), 0.75f, 0.2f, 0.8f, {1.05406f, 0.150834f, 0.150834f}},
        // Red solves to 1.41 and is clamped before the luma step.
        {"clamped", {1.0f, 0.3f, 0.3f}, PixelRGB<float>(0.5f), 0.75f, 0.2f, 0.0f, {1.0f, 0.136364f, 0.136364f}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream's usual six digits are enough, since the table's inputs have at most two
        // decimals.
        std::ostringstream s;
        s << R"("airlight_vector": {"r": )" << c.airlight.r << R"(, "g": )" << c.airlight.g << R"(, "b": )"
          << c.airlight.b << R"(}, "dark_channel_transmission_correction_coefficient": )" << c.correction
          << R"(, "min_transmission": )" << c.minTransmission << R"(, "brightness_compensation": )" << c.compensation;
        useSettings(blockySettings(s.str()));
        // An even 8 x 8 picture makes a single cell, so the pixel checked stands for the whole
        // picture.
        auto input = makeImage(8, 8, c.pixel);
        // At 100 the output is the scene alone, with nothing of the input mixed in.
        const auto scene = dehaze(input, 100.0f);
        expectPixelNear(scene->at(4, 4), c.scene, 2e-4f);
        // The slider mixes the scene with the input.
        const auto half = dehaze(input, 50.0f);
        expectPixelNear(half->at(4, 4),
                        {0.5f * scene->at(4, 4).r + 0.5f * c.pixel.r, 0.5f * scene->at(4, 4).g + 0.5f * c.pixel.g,
                         0.5f * scene->at(4, 4).b + 0.5f * c.pixel.b},
                        1e-6f);
    }
}

// Equality is exact at both ends: slider 0 must give back the input bit for bit, and a slider of
// 50 with a maximum of 2 must compute the same as 100 with the default of 1.
TEST_F(DehazeTest, AmountZeroGivesTheInputAndMaxAmountScalesTheSlider) {
    auto input = makeRandomImage(40, 30, 7);
    const auto unchanged = dehaze(input, 0.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(unchanged->data()[i], input->data()[i]) << i;
    // A new effect has its slider at 0, so it reports that there is nothing to do.
    EXPECT_FALSE(DehazeEffect().isNeedProcessing());

    // Must run before useSettings() below, because that maximum would apply to this call as well.
    const auto full = dehaze(input, 100.0f);
    useSettings(R"({"max_amount": 2})");
    const auto doubled = dehaze(input, 50.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(doubled->data()[i], full->data()[i]) << i;
}

TEST_F(DehazeTest, AFixedAirlightIsUsedUnchangedAndWithoutEstimateTraces) {
    // The image is brighter than the fixed airlight: an estimate would be
    // raised to 0.95 and give transmission 0.25 instead.
    auto input = makeImage(8, 8, PixelRGB<float>(0.45f, 0.45f, 0.425f));
    // Lies in the same single cell but is brighter than the rest, so the cell's minimum is
    // unchanged. It matters only to an estimate, through the maxima.
    input->at(7, 7) = PixelRGB<float>(0.95f);
    // Level 2 asks for the most detailed traces, so a trace from an estimate would appear in the
    // output searched below.
    useSettings(blockySettings(R"("verbose_level": 2, "show_transmission_image": true,
                                 "airlight_vector": {"r": 0.9, "g": 0.9, "b": 0.85})"));
    testing::internal::CaptureStdout();
    const auto view = dehaze(input, 50.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    // 0.45 / 0.9 and 0.425 / 0.85 are both 0.5, so the transmission is 0.625 whichever channel is
    // taken.
    EXPECT_NEAR(view->at(2, 2).g, 1.0f - 0.75f * 0.5f, 1e-6f);
    EXPECT_EQ(out.find("airlight"), std::string::npos) << out;
    EXPECT_EQ(out.find("Airlight"), std::string::npos) << out;
    EXPECT_EQ(out.find("M = "), std::string::npos) << out;
    EXPECT_EQ(out.find("Using thumbnail"), std::string::npos) << out;
}

TEST_F(DehazeTest, TheSecondInputAloneSuppliesTheAirlight) {
    auto input = makeRandomImage(32, 24, 3, 0.2f, 0.7f);
    auto thumbnail = makeRandomImage(16, 12, 4, 0.1f, 0.5f);
    // 0.1 is the default image part, so this is the same estimate the effect makes from the
    // thumbnail in the run below.
    const PixelRGB<float> fromThumbnail = estimateAirlight(*thumbnail, 0.1f, 0);
    // Without a clear difference between the two estimates the test would pass even if the effect
    // ignored the second input.
    ASSERT_GT(std::fabs(fromThumbnail.r - estimateAirlight(*input, 0.1f, 0).r), 0.05f);

    useSettings(R"({"verbose_level": 1})");
    testing::internal::CaptureStdout();
    const auto withThumbnail = dehaze(input, 80.0f, thumbnail);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Using thumbnail 16 x 12 for airlight vector calculation!\n"), std::string::npos) << out;

    std::ostringstream s;
    // Nine significant digits carry a float through text and back unchanged. With the default six
    // the airlight could differ in its last bits and the pixels would no longer match exactly.
    s.precision(9);
    s << R"({"airlight_vector": {"r": )" << fromThumbnail.r << R"(, "g": )" << fromThumbnail.g << R"(, "b": )"
      << fromThumbnail.b << "}}";
    useSettings(s.str());
    // Run without the second input and with the thumbnail's estimate as a fixed airlight: equal
    // pixels show that the thumbnail has no other influence.
    const auto fixed = dehaze(input, 80.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(withThumbnail->data()[i], fixed->data()[i]) << i;
}

TEST_F(DehazeTest, VerbosityZeroIsSilentAndOneNamesTheCellSide) {
    auto input = makeRandomImage(1000, 750, 11);
    testing::internal::CaptureStdout();
    dehaze(input, 50.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    useSettings(R"({"verbose_level": 1})");
    testing::internal::CaptureStdout();
    // Built here and not through dehaze(), because the first trace prints the effect's address and
    // the test needs the object to compare it.
    DehazeEffect effect;
    setSlider(effect, "Amount", 50.0f);
    useFolderSettings(effect);
    EffectCallContext ctx = callOn(input);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    const std::string out = testing::internal::GetCapturedStdout();
    std::ostringstream first;
    first << "Dehazing 1000 x 750 image with DehazeEffect instance " << static_cast<const void*>(&effect) << "\n";
    // Position 0 makes this the very first output of the run, ahead of the other traces.
    EXPECT_EQ(out.find(first.str()), 0u) << out;
    // The line breaks on both sides require a line of its own. Side 12 is what the grid test
    // expects for 1000 x 750.
    EXPECT_NE(out.find("\npatch size: (w:12 h:12)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Calculating airlight vector using dark channel prior model...\n"), std::string::npos);
    EXPECT_NE(out.find("Airlight vector: ("), std::string::npos);
    EXPECT_EQ(out.find("M = "), std::string::npos) << "a level 2 trace at level 1";
}

// The 63 valid pixels of the cell have the minimum 0.5 in red, so under a white airlight the
// transmission is 0.625, as if the invalid pixel were absent.
TEST_F(DehazeTest, InvalidPixelsAreReportedAndLeaveTheirCellsMinimum) {
    auto input = makeImage(8, 8, PixelRGB<float>(0.5f, 0.6f, 0.7f));
    input->at(3, 3) = {NAN, 0.6f, 0.7f};
    useSettings(blockySettings(R"("verbose_level": 1, "show_transmission_image": true,
                                 "airlight_vector": {"r": 1, "g": 1, "b": 1})"));
    testing::internal::CaptureStdout();
    std::shared_ptr<RgbImage> view;
    const std::string err = captureStderr([&] { view = dehaze(input, 50.0f); });
    // Ends the capture begun above and drops the level 1 traces; the message looked for goes to
    // stderr.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Invalid pixel: (nan, 0.6, 0.7)\n"), std::string::npos) << err;
    EXPECT_NEAR(view->at(0, 0).g, 1.0f - 0.75f * 0.5f, 1e-6f);
}

TEST_F(DehazeTest, DumpsAreWrittenOnlyWithAFolderAndTheirSwitch) {
    auto input = makeRandomImage(20, 10, 5);
    const std::filesystem::path folder = dir / "dumps";
    std::filesystem::create_directory(folder);
    struct Case {
        std::string settings;
        bool image, transmission, patches;
    };
    // The path goes into the JSON as it is, so it must hold no character that JSON would need
    // escaped.
    const std::string inFolder = R"("debug_output_dir": ")" + folder.string() + R"(")";
    const Case cases[] = {
        {R"({"dump_transmission_image": true, "dump_patches_data": true})", false, false, false},
        {"{" + inFolder + "}", false, false, false},
        {"{" + inFolder + R"(, "dump_transmission_image": true})", false, true, false},
        {"{" + inFolder + R"(, "dump_patches_data": true})", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Files from the case before would otherwise be counted as this one's.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        useSettings(c.settings);
        dehaze(input, 50.0f);
        // The picture of the cell borders has no switch of its own: it comes with the cell
        // records.
        EXPECT_EQ(std::filesystem::exists(folder / "borders20x10.png"), c.image);
        EXPECT_EQ(std::filesystem::exists(folder / "transmission20x10.txt"), c.transmission);
        EXPECT_EQ(std::filesystem::exists(folder / "patches20x10.json"), c.patches);
        // Counting the entries also catches a file under a name the checks above do not ask for.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}),
                  int(c.image) + int(c.transmission) + int(c.patches));
    }
}

TEST_F(DehazeTest, DumpFilesHoldTheMapAndTheCellRecords) {
    // 20 x 10 with the defaults: 3 cells requested, side 8, so 2 columns (the
    // last 12 wide) and the one row the 10 pixels of height leave.
    auto input = makeImage(20, 10, [](int x, int) {
        return x < 8 ? PixelRGB<float>(0.2f, 0.3f, 0.4f) : PixelRGB<float>(0.5f, 0.6f, 0.7f);
    });
    const DehazeGrid grid = dehazeGrid({20, 10}, 1.0f, 64);
    // The expected dumps below are worked out for this grid, so the test stops here if the grid
    // changes.
    ASSERT_EQ(grid.side, 8);
    ASSERT_EQ(grid.columns, 2);
    ASSERT_EQ(grid.rows, 1);
    // The folder ends in a slash here and has none in the test before; both forms must lead to the
    // same file names.
    useSettings(R"({"debug_output_dir": ")" + dir.path().string() +
                R"(/", "dump_transmission_image": true, "dump_patches_data": true,
                    "airlight_vector": {"r": 1, "g": 1, "b": 1}})");
    dehaze(input, 50.0f);

    const std::string text = readText(dir / "transmission20x10.txt");
    std::istringstream rows(text);
    std::string line;
    int count = 0;
    while (std::getline(rows, line)) {
        ++count;
        std::ostringstream want;
        // Each value is followed by a space, the last one too, and printed in the stream's default
        // format. Columns 0 to 7 hold 0.85 and the other twelve 0.625. The smoothing is not
        // switched off here as blockySettings() does, yet the step stays sharp, so the file holds
        // the cells' values and not a smoothed map.
        for (int x = 0; x < 20; ++x) want << (x < 8 ? 1.0f - 0.75f * 0.2f : 1.0f - 0.75f * 0.5f) << ' ';
        EXPECT_EQ(line, want.str());
    }
    EXPECT_EQ(count, 10);
    EXPECT_EQ(text.back(), '\n');

    const std::string records = readText(dir / "patches20x10.json");
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back(), '\n');
    // Parsing and printing again must give the same text. Since the library sorts an object's
    // keys, this fixes the order of the members as well as the indentation.
    EXPECT_EQ(records, nlohmann::json::parse(records).dump(4)) << "indented by 4";
    const nlohmann::json cells = nlohmann::json::parse(records);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].size(), 3u);
    EXPECT_FLOAT_EQ(cells[0]["channels_min"][2].get<float>(), 0.4f);
    // The smallest channel of the left cell is red at 0.2, and the white airlight leaves it
    // unscaled.
    EXPECT_FLOAT_EQ(cells[0]["dark_channel_value"].get<float>(), 0.2f);
    EXPECT_FLOAT_EQ(cells[0]["transmission"].get<float>(), 1.0f - 0.75f * 0.2f);
    EXPECT_FLOAT_EQ(cells[1]["channels_min"][0].get<float>(), 0.5f);
    EXPECT_TRUE(std::filesystem::exists(dir / "borders20x10.png"));
}

TEST_F(DehazeTest, AnUnwritableDumpFolderStillGivesTheResult) {
    auto input = makeRandomImage(20, 10, 9);
    // Taken before the settings are written, so it is the result without any dump.
    const auto plain = dehaze(input, 60.0f);
    useSettings(R"({"debug_output_dir": "/nonexistent/vusk-dumps", "dump_transmission_image": true,
                    "dump_patches_data": true})");
    std::shared_ptr<RgbImage> dumped;
    // Skipped without a message.
    EXPECT_EQ(test::captureLog([&] { dumped = dehaze(input, 60.0f); }), "");
    // The effect must not create the folder it was given.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/vusk-dumps"));
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
        ASSERT_EQ(dumped->data()[i], plain->data()[i]) << i;
}

// Runs at full strength, where a division by a vanishing transmission or an empty cell would show
// as an infinite or NaN value.
TEST_F(DehazeTest, TinyAndThinInputsAndDegenerateSettingsRun) {
    struct Case {
        int w, h;
        const char* settings;
    };
    const Case cases[] = {
        {1, 1, "{}"},
        {2, 2, "{}"},
        {1000, 10, "{}"},
        {10, 1000, "{}"},
        {3, 1, "{}"},
        {40, 30, R"({"min_patch_size": 0})"},
        {40, 30, R"({"granularity": 0.0001})"},
        {40, 30, R"({"granularity": 0})"},
        {40, 30, R"({"image_part_for_airlight_calculation": 0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << c.settings);
        useSettings(c.settings);
        auto input = makeRandomImage(c.w, c.h, 13, 0.1f, 0.9f);
        const auto out = dehaze(input, 100.0f);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i) {
            ASSERT_TRUE(std::isfinite(out->data()[i].r) && std::isfinite(out->data()[i].b)) << i;
            // With a side of one pixel the picture comes back exactly as it went in, even at
            // slider 100.
            if (c.w < 2 || c.h < 2) {
                ASSERT_EQ(out->data()[i], input->data()[i]);
            }
        }
    }
}

TEST(DehazeRegionTest, TheOutputRegionGrowsByACellAndTheFilterReach) {
    // Describes a rendering: the canvas, the part of it that is shown, and the size in pixels that
    // part is rendered at. The ratio of the last two gives the scale.
    const auto placed = [](_Size<int> canvas, _Rect<float> region, _Size<int> rendered, CropDescription crop = {}) {
        auto t = std::make_shared<ImageTransformSettings>();
        t->canvasSize = canvas;
        t->regionRect = region;
        t->outputSize = rendered;
        t->crop = crop;
        return std::make_shared<EffectAdditionalSettings>(t, false);
    };
    struct Case {
        const char* name;
        std::shared_ptr<const EffectAdditionalSettings> settings;
        _Rect<int> out, in;
    };
    // 1000 x 750: side 12, border 12 + 12 x 11.1 = 145.
    const auto whole = placed({1000, 750}, {0, 0, 1000, 750}, {1000, 750});
    // The border is cut to whole pixels and the grown region is clipped to the image: 300 - 145 =
    // 155 with a width of 100 + 2 x 145 = 390, but at the corner only 100 + 145 = 245. At half
    // size 36.3 becomes 36, giving 64 and 122. For the crop, 16 + 16 x 11.1 = 193.6 becomes 193,
    // giving 107 and 486. A region off the image, or an effect without a transform, gives an empty
    // rectangle.
    const Case cases[] = {
        {"inside", whole, {300, 300, 100, 100}, {155, 155, 390, 390}},
        {"corner", whole, {0, 0, 100, 100}, {0, 0, 245, 245}},
        {"far corner", whole, {900, 650, 100, 100}, {755, 505, 245, 245}},
        {"outside", whole, {2000, 2000, 10, 10}, {0, 0, 0, 0}},
        // Rendered at half size: side 6 of the rendered image, border 72.6 x 0.5.
        {"half size", placed({1000, 750}, {0, 0, 1000, 750}, {500, 375}), {100, 100, 50, 50}, {64, 64, 122, 122}},
        // A region without width counts as scale 1.
        {"no region", placed({1000, 750}, {0, 0, 0, 0}, {1000, 750}), {300, 300, 100, 100}, {155, 155, 390, 390}},
        // The crop's 500 x 375 asks for 2929 cells, which on the 1000 x 750 image are of side 16.
        {"cropped",
         placed({1000, 750}, {0, 0, 1000, 750}, {1000, 750}, CropDescription(0.0f, {0, 0, 500, 375})),
         {300, 300, 100, 100},
         {107, 107, 486, 486}},
        {"no transform", nullptr, {300, 300, 100, 100}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DehazeEffect effect;
        if (c.settings) effect.setAdditionalSettings(c.settings);
        EXPECT_EQ(effect.getInRectForOutRect(c.out), c.in);
        // The region grows by the same border in both directions, because a pixel influences the
        // same neighbourhood that it depends on.
        EXPECT_EQ(effect.getOutRectForInRect(c.out), c.in);
    }
}

TEST(DehazeFactoryTest, TheFactoryMakesTheEffectWithItsSlider) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDehazeEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->id(), "VUSKDehazeEffect");
    // Fatal, because the next line takes the first element.
    ASSERT_EQ(effect->parameters().list.size(), 1u);
    const Parameter& amount = effect->parameters().list[0];
    EXPECT_EQ(amount.name(), "Amount");
    EXPECT_EQ(amount.minValue(), 0.0f);
    EXPECT_EQ(amount.maxValue(), 100.0f);
    // The slider starts at 0, so a newly made effect leaves the picture alone until it is moved.
    EXPECT_EQ(amount.value(), 0.0f);
    // A list of other controls falls back to the default.
    const DehazeEffect fromList({Parameter("Other", 0, 1, 0), Parameter("More", 0, 1, 0)});
    EXPECT_EQ(fromList.parameters().list[0].name(), "Amount");
}

TEST_F(DehazeTest, AHazedPhotoComesBackCloserToTheOriginalThroughTheProcessor) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto original = loadPhoto(photo.string(), 640);
    // I * t + A * (1 - t) with a transmission falling towards the top.
    const PixelRGB<float> airlight(0.85f, 0.88f, 0.92f);
    // The transmission is 0.45 in the top row and rises to just under 0.8 at the bottom, so the
    // haze varies across the cells and one global correction would not undo it.
    auto hazed = makeImage(original->width(), original->height(), [&](int x, int y) {
        const float t = 0.45f + 0.35f * static_cast<float>(y) / static_cast<float>(original->height());
        const PixelRGB<float> p = original->at(x, y);
        return PixelRGB<float>(p.r * t + airlight.r * (1 - t), p.g * t + airlight.g * (1 - t),
                               p.b * t + airlight.b * (1 - t));
    });

    const auto image = std::make_shared<Image>(std::make_shared<ImageSource>(hazed, std::make_shared<ImageMetadata>()));
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDehazeEffect, nullptr);
    setSlider(*effect, "Amount", 100.0f);
    const auto result = test::exportWithEffect(image, effect);
    ASSERT_TRUE(result);
    // Fatal, because rmse() walks both pictures by the size of the first.
    ASSERT_EQ(result->size(), original->size());
    const double before = rmse(*hazed, *original), after = rmse(*result, *original);
    // The error must drop by more than 30 percent. The haze made here is not expected to be undone
    // exactly, since both airlight and transmission are estimated from the hazed picture.
    EXPECT_LT(after, 0.7 * before) << "hazed " << before << ", dehazed " << after;
}
