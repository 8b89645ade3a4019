// The pieces of the skin softener: value readers, colour model, skin mask,
// mask cache and detail bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "color/ColorConversions.h"
#include "color/FilterHelpers.h"
#include "faces/DetailBands.h"
#include "faces/SkinColorModel.h"
#include "faces/SkinMaskCache.h"
#include "faces/SkinSoftenerValues.h"
#include "filters/BoxFilter.h"

using namespace vusk;

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// An effect with the given parameters and settings, for the readers.
class ValuesEffect : public Effect {
public:
    // parameters_ is filled in the initialiser list, before the body runs, so defaultParameters()
    // can already return the list when setParametersDefault() is called. The settings are assigned
    // last.
    explicit ValuesEffect(std::vector<Parameter> parameters, PropertyTree settings = {})
        : Effect("test"), parameters_(std::move(parameters)) {
        setParametersDefault();
        _settings = std::move(settings);
    }
    bool processImage(EffectCallContext&) override { return true; }
    std::vector<Parameter> defaultParameters() const override { return parameters_; }

private:
    std::vector<Parameter> parameters_;
};

// Percent-like parameters from 0 to 100, which the readers scale down: 40 is read as 0.4 and 80 as
// 0.8.
Parameter slider(const char* name, float value) { return Parameter(name, 0.0f, 100.0f, value); }

// A smooth, repeatable pattern: v stays within 0.3 to 0.7, so no channel leaves 0..1 and no
// clamping can hide a difference. The unequal channel factors make swapped channels show.
std::shared_ptr<RgbImage> texture(int w, int h) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v =
                0.5f + 0.2f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(y));
            image->at(x, y) = {v * 0.95f, v * 0.75f, v * 0.55f};
        }
    return image;
}

// The request of a run at the effect's defaults: colour range 0.5 and
// "Smoothness" 50, one included colour.
SkinMaskRequest defaultRequest(int w, int h, PixelRGB<float> main) {
    SkinMaskRequest r;
    r.width = w;
    r.height = h;
    r.colorRange = 0.5f;
    r.exclusionRange = 0.5f;
    // Halved, these give the smoothness 0.01, 0.03, 0.02 and the window 0.05, 0.15, 0.1. The
    // window is 5 times the smoothness in each of the three, which is where the logistic of 5 in
    // the mask test comes from. All must stay above 0, since a zero opens the whole mask.
    const float smooth[3] = {0.02f, 0.06f, 0.04f}, window[3] = {0.1f, 0.3f, 0.2f};
    for (int k = 0; k < 3; ++k) {
        r.smoothness[k] = smooth[k] * 0.5f;
        r.window[k] = window[k] * 0.5f;
    }
    r.included = {main};
    return r;
}

}  // namespace

// Without its parameter the exclusion range is 1 less the argument, 1 - 0.3 = 0.7; with the
// parameter at 40 the argument no longer counts. "Show mask" switches strictly above 0.5. "Amount"
// at 80 gives 0.8 although the setting says 2, so the parameter has precedence over the setting,
// and the setting over the default 1.5.
TEST(SkinSoftenerValues, ParametersWinOverSettingsAndTheDefaultsFillIn) {
    PropertyTree amountSetting;
    amountSetting.put("amount_coefficient", 2.0f);
    struct Case {
        const char* what;
        std::vector<Parameter> parameters;
        PropertyTree settings;
        // A function object, so readers with extra arguments fit into the same table through a
        // lambda, and the yes-or-no reader is compared as 0 or 1.
        std::function<float(const Effect&)> read;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {"exclusion without its parameter", {}, {}, [](const Effect& e) { return readColorExclusionRange(e, 0.3f); },
         0.7f},
        {"exclusion parameter", {slider("Color exclusion range", 40)}, {},
         [](const Effect& e) { return readColorExclusionRange(e, 0.3f); }, 0.4f},
        {"show mask at 0.5", {Parameter("Show mask", 0, 1, 0.5f)}, {}, [](const Effect& e) { return float(readShowMask(e)); },
         0.0f},
        {"show mask at 0.51", {Parameter("Show mask", 0, 1, 0.51f)}, {},
         [](const Effect& e) { return float(readShowMask(e)); }, 1.0f},
        {"small size at 0", {slider("Small details size", 0)}, {},
         [](const Effect& e) { return readDetailSize(e, DetailSize::Small); }, 0.0035f * std::exp(-1.0f)},
        {"large size without its parameter", {}, {}, [](const Effect& e) { return readDetailSize(e, DetailSize::Large); },
         0.02f},
        {"amount factor default", {}, {}, readAmountFactor, 1.5f},
        {"amount factor setting", {}, amountSetting, readAmountFactor, 2.0f},
        {"amount parameter", {slider("Amount", 80)}, amountSetting, readAmountFactor, 0.8f},
        {"colour range default", {}, {}, readColorRange, 0.5f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ValuesEffect effect(c.parameters, c.settings);
        EXPECT_NEAR(c.read(effect), c.expected, 1e-6f) << c.what;
    }
    // Ties the formula used in the table to a plain number, so that the expected value is itself
    // checked.
    EXPECT_NEAR(0.0035f * std::exp(-1.0f), 0.0012876f, 1e-7f);
}

TEST(SkinColorModel, HuesWrapIntoMinus180To180) {
    struct Case {
        float in, out;
    };
    // The range includes -180 and leaves out 180, so both spellings of that hue come out alike:
    // 540 - 360 = 180 becomes -180, while -181 + 360 = 179 stays as it is.
    for (const Case& c : {Case{180, -180}, Case{-180, -180}, Case{540, -180}, Case{-181, 179}, Case{359, -1},
                          Case{0, 0}, Case{179.5f, 179.5f}})
        EXPECT_FLOAT_EQ(wrapHue(c.in), c.out) << c.in;
}

TEST(SkinColorModel, TheWindowSpansTheIncludedHuesAcrossZero) {
    // Builds a colour from hue, saturation and value. hsvToRgb yields channels in 0..1, and the
    // colours of a request are in 0..255, hence the scaling.
    const auto hsv = [](float h, float s, float v) {
        PixelRGB<float> c;
        hsvToRgb(&c.r, &c.g, &c.b, h, s, v);
        return PixelRGB<float>(c.r * 255.0f, c.g * 255.0f, c.b * 255.0f);
    };
    SkinMaskRequest request = defaultRequest(1, 1, hsv(350, 0.5f, 0.8f));
    SkinColorList included = {hsv(350, 0.5f, 0.8f), hsv(10, 0.5f, 0.6f)};
    // Hues 350 and 10 lie on both sides of 0. Their plain mean would be 180, the opposite colour;
    // the window must centre on 0 and reach 10 to each side. Its lightness limits are the two HSV
    // values, 0.6 and 0.8.
    const SkinColorWindow w = computeSkinColorWindow(request, included);
    EXPECT_NEAR(w.hue, 0.0f, 1e-3f);
    EXPECT_NEAR(w.dMin, -10.0f, 1e-3f);
    EXPECT_NEAR(w.dMax, 10.0f, 1e-3f);
    EXPECT_NEAR(w.lMin, 0.6f, 1e-5f);
    EXPECT_NEAR(w.lMax, 0.8f, 1e-5f);
    EXPECT_EQ(included.size(), 2u) << "no face, no probes";
}

TEST(SkinColorModel, ProbesAverageTheSquareInsideTheImageAndMarkIt) {
    // All columns hold 0.2 except the last with 0.6, so the mean tells which columns a probe has
    // read.
    auto input = std::make_shared<RgbImage>(_Size<int>(6, 4), PixelRGB<float>(0.2f), TOLVA_RGB);
    for (int y = 0; y < 4; ++y) input->at(5, y) = PixelRGB<float>(0.6f);
    // The output starts black, so a green pixel can come from nothing but the marking.
    std::vector<PixelRGB<float>> output(24, PixelRGB<float>(0.0f));
    ColorProbeContext ctx{1, 6, 4, input->data(), 1, output.data()};
    // The square around x = 5 would cover columns 4 to 6 and is cut at the border. The mean of 0.2
    // and 0.6 is 0.4, which is 102 on the 0..255 scale.
    const PixelRGB<float> c = probeColor(ctx, {5, 1});  // columns 4 and 5 only
    EXPECT_NEAR(c.r, (0.2f + 0.6f) / 2.0f * 255.0f, 1e-3f);
    EXPECT_EQ(output[1 * 6 + 5], PixelRGB<float>(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(output[1 * 6 + 3], PixelRGB<float>(0.0f)) << "outside the square";
    // The two ends behave differently: before the start the probe reports -1, which no real colour
    // can have, while beyond the end it falls back to the corner pixel, 0.6 * 255 = 153.
    EXPECT_EQ(probeColor(ctx, {-50, -50}).r, -1.0f) << "nothing of it inside";
    EXPECT_NEAR(probeColor(ctx, {50, 50}).r, 0.6f * 255.0f, 1e-3f) << "far beyond the end: the last row and column";
}

TEST(SkinColorMask, MethodsExclusionsAndTheFaceSkinLimit) {
    const PixelRGB<float> main{177.0f, 150.0f, 111.0f}, excluded{20.0f, 200.0f, 40.0f};
    // Pixel 0 is exactly the included colour and pixel 1 exactly the excluded one, both brought to
    // 0..1, so their distance to these colours is 0 and the expected values can be worked out by
    // hand.
    const std::vector<PixelRGB<float>> pixels = {{main.r / 255, main.g / 255, main.b / 255},
                                                 {excluded.r / 255, excluded.g / 255, excluded.b / 255},
                                                 {0.5f, 0.5f, 0.5f}};
    SkinMaskRequest request = defaultRequest(3, 1, main);
    request.method = 1;
    const auto plain = computeSkinColorMask(request, pixels.data());
    // At the centre of the window each of the three factors is the logistic of window / smoothness
    // = 5, about 0.9933, and their product is about 0.980.
    const float logistic5 = 1.0f / (1.0f + std::exp(-5.0f));
    EXPECT_NEAR(plain->data()[0], logistic5 * logistic5 * logistic5, 1e-5f);
    EXPECT_NEAR(plain->data()[0], 0.980f, 1e-3f);

    request.excluded = {excluded};
    const auto withExclusion = computeSkinColorMask(request, pixels.data());
    // Dividing by the mask without exclusion leaves the exclusion factor alone. At distance 0 the
    // exponent is (0 - 0.25) / 0.1 = -2.5, the logistic is about 0.924, and 0.076 of the mask
    // remains.
    EXPECT_NEAR(withExclusion->data()[1] / plain->data()[1], 1.0f - 1.0f / (1.0f + std::exp(-2.5f)), 1e-4f);
    EXPECT_NEAR(withExclusion->data()[1] / plain->data()[1], 0.076f, 1e-3f);
    // Far from the excluded colour the fall-off of its distance still applies.
    const float d =
        std::sqrt(std::pow((main.r - excluded.r) / 255, 2.0f) + std::pow((main.g - excluded.g) / 255, 2.0f) +
                  std::pow((main.b - excluded.b) / 255, 2.0f));
    // Here d is about 0.70, so the exponent is about 4.5 and the factor about 0.989: even a
    // distant excluded colour takes about one percent away, which a check against 1 would miss.
    EXPECT_NEAR(withExclusion->data()[0] / plain->data()[0], 1.0f - 1.0f / (1.0f + std::exp((d - 0.25f) / 0.1f)),
                1e-3f);

    // The tabulated logistic is the logistic to table precision.
    request.excluded.clear();
    // The exclusion is cleared first, because this mask is compared with the plain one, which was
    // computed without it.
    request.method = 4;
    const auto tabulated = computeSkinColorMask(request, pixels.data());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tabulated->data()[i], plain->data()[i], 1e-3f) << i;

    // The face skin mask limits every method but its own copy.
    auto skin = std::make_shared<_ImageData<float>>(_Size<int>(3, 1), MASK_DATA);
    // Three different weights, one of them 0, so that a limit applied to the wrong pixel or not at
    // all can be seen.
    skin->data()[0] = 0.25f, skin->data()[1] = 0.5f, skin->data()[2] = 0.0f;
    request.faceSkinMask = skin;
    const auto limited = computeSkinColorMask(request, pixels.data());
    // The limit is a product, not a minimum: about 0.980 * 0.25 = 0.245.
    EXPECT_NEAR(limited->data()[0], tabulated->data()[0] * 0.25f, 1e-6f);
    EXPECT_EQ(limited->data()[2], 0.0f);
    request.method = 3;
    // Method 3 takes the face skin mask itself, so the comparison is byte by byte and the colours
    // have no part in it.
    const auto copied = computeSkinColorMask(request, pixels.data());
    EXPECT_EQ(std::memcmp(copied->data(), skin->data(), 3 * sizeof(float)), 0);
}

TEST(SkinColorMask, OpenCasesGiveAMaskOfOne) {
    // A strong green, far from the included skin colour. An ordinary computation would give it a
    // low mask value, so a 1 shows that the colour test was left out.
    const std::vector<PixelRGB<float>> pixels(4, PixelRGB<float>(0.1f, 0.7f, 0.2f));
    struct Case {
        const char* what;
        std::function<void(SkinMaskRequest&)> change;
    };
    // clang-format off
    const Case cases[] = {
        {"method 3 without a face skin mask", [](SkinMaskRequest& r) { r.method = 3; }},
        {"a zero colour window", [](SkinMaskRequest& r) { r.window[1] = 0.0f; }},
        {"a zero smoothness", [](SkinMaskRequest& r) { r.smoothness[0] = 0.0f; }},
        {"a NaN smoothness", [](SkinMaskRequest& r) { r.smoothness[2] = std::nanf(""); }},
        {"a zero exclusion range", [](SkinMaskRequest& r) {
             // A zero range matters when there is something to exclude, so the case adds an
             // excluded colour as well.
             r.exclusionRange = 0.0f;
             r.excluded = {{10.0f, 10.0f, 10.0f}};
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case starts from a fresh request; a change left over from the case before would
        // open the mask by itself.
        SkinMaskRequest request = defaultRequest(2, 2, {177.0f, 150.0f, 111.0f});
        c.change(request);
        const auto mask = computeSkinColorMask(request, pixels.data());
        ASSERT_EQ(mask->size(), _Size<int>(2, 2)) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mask->data()[i], 1.0f) << c.what;
    }
}

TEST(SkinColorModel, AColourPointIsSampledOnceAndKeptInTheParameter) {
    // Two ways to describe a colour: a point in the image, to be sampled, and ready channel
    // values. Both sit in one parameter, and the entry name decides which list they go to.
    std::vector<Parameter::EffectParameter> entries = {{"included_color", {{"X", 3.0f}, {"Y", 1.0f}}},
                                                       {"excluded_color", {{"R", 1.0f}, {"G", 2.0f}, {"B", 3.0f}}}};
    ValuesEffect effect({Parameter("Additional colors", 0, 1, 0, Parameter::OptionalData(entries),
                                   Parameter::OptionalData(entries), true)});
    auto input = std::make_shared<RgbImage>(_Size<int>(4, 3), PixelRGB<float>(0.5f), TOLVA_RGB);
    // Sets the upper right block of 2 x 2 pixels to 0.2, leaving the bottom row at 0.5. The
    // sampled mean is therefore (0.8 + 1.0) / 6 = 0.3, or 76.5 on the 0..255 scale.
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) input->at(x, y) = PixelRGB<float>(0.2f);
    EffectCallContext ctx;
    ctx.inImage = input;
    SkinColorList first;
    readAdditionalColors(effect, 0, ctx, first, "included_color");
    ASSERT_EQ(first.size(), 1u);
    // (3, 1) counted from the bottom is pixel (3, 1); its 3 x 3 cut to the image holds four 0.2 and two 0.5.
    EXPECT_NEAR(first[0].r, (4 * 0.2f + 2 * 0.5f) / 6 * 255, 1e-3f);
    // Reading has changed the parameter: the point's entry now carries the sampled channels too.
    // That is what keeps the colour steady on later runs.
    const auto stored = boost::get<std::vector<Parameter::EffectParameter>>(
        findParameter(effect.parameters(), "Additional colors")->optionalData());
    EXPECT_EQ(stored[0].second.count("R"), 1u);
    // The next read takes the stored colour, whatever the pixels are now.
    input->at(3, 1) = PixelRGB<float>(1.0f);
    SkinColorList second;
    readAdditionalColors(effect, 0, ctx, second, "included_color");
    // Compared exactly: a second sampling would include the pixel just set to 1 and give a
    // brighter colour.
    EXPECT_EQ(second, first);
    SkinColorList excluded;
    // Entries with another name are skipped, and given channels are taken as they stand, without
    // scaling by 255.
    readAdditionalColors(effect, 0, ctx, excluded, "excluded_color");
    EXPECT_EQ(excluded, (SkinColorList{{1.0f, 2.0f, 3.0f}}));

    // A point without "Y" and without a colour can be neither sampled nor used, and the reader
    // reports it by an exception instead of assuming a coordinate.
    std::vector<Parameter::EffectParameter> broken = {{"included_color", {{"X", 3.0f}}}};
    ValuesEffect bad({Parameter("Additional colors", 0, 1, 0, Parameter::OptionalData(broken),
                                Parameter::OptionalData(broken), true)});
    EXPECT_THROW(readAdditionalColors(bad, 0, ctx, second, "included_color"), std::out_of_range);
}

// ---- the mask cache

namespace {

// Stands in for the mask computation and counts its runs. Each call makes a new image, so equal
// pointers mean a cache hit and different ones a new computation.
struct CountingMask {
    int calls = 0;
    std::shared_ptr<MaskImage> operator()() {
        ++calls;
        return std::make_shared<MaskImage>(_Size<int>(2, 2), 0.5f);
    }
};

}  // namespace

TEST(SkinMaskCache, HitsShareTheMaskAndTheOldestEntryGoesFirst) {
    SkinMaskCache cache;
    CountingMask compute;
    // std::ref passes the counter by reference; a copy taken along the way would count for itself
    // and leave compute.calls at 0.
    const auto get = [&](const std::string& key) { return cache.get(key, std::ref(compute), 0); };
    const auto a = get("a");
    EXPECT_EQ(get("a"), a);
    EXPECT_EQ(compute.calls, 1);
    // With "a" already held, "e" is the fifth key and exceeds the default limit of 4, which pushes
    // out the oldest. The keys are listed from oldest to newest.
    for (const char* key : {"b", "c", "d", "e"}) get(key);
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"b", "c", "d", "e"}));
    // The variable a still owns the evicted mask, so a new one can't be placed at the same address
    // and the pointers must differ. The calls are then 1 for the first "a", 4 for the others and 1
    // for this one.
    EXPECT_NE(get("a"), a) << "evicted, so computed again";
    EXPECT_EQ(compute.calls, 6);

    // The limit is lowered while four entries are held. Both reads of "z" are computed, 6 + 2 = 8,
    // and the older entries are gone as well.
    cache.setLimit(0);
    get("z");
    get("z");
    EXPECT_EQ(compute.calls, 8) << "a limit of 0 keeps nothing";
    EXPECT_TRUE(cache.keys().empty());
}

TEST(SkinMaskCache, AFailedComputationIsComputedAgainOnTheNextRun) {
    SkinMaskCache cache;
    int calls = 0;
    // The return type has to be written out: from a body that just throws, the compiler would
    // deduce void.
    const auto failing = [&]() -> std::shared_ptr<MaskImage> {
        ++calls;
        throw std::runtime_error("no mask");
    };
    EXPECT_THROW(cache.get("k", failing, 0), std::runtime_error);
    // The failed key must not stay behind, or the next caller would be handed the failure or an
    // empty result instead of a new computation.
    EXPECT_TRUE(cache.keys().empty());
    CountingMask compute;
    EXPECT_TRUE(cache.get("k", std::ref(compute), 0));
    EXPECT_EQ(compute.calls, 1);
}

TEST(SkinMaskCache, ExportsAndRunsWithoutASecondInputBypassTheCacheAndRegionsKeepTheirOwnMasks) {
    const auto input = texture(8, 6);
    // Large enough to hold two regions of 8 x 6 side by side, which the test uses further down.
    const auto thumbnail = texture(16, 12);
    SkinMaskRequest request = defaultRequest(8, 6, {177.0f, 150.0f, 111.0f});
    EffectCallContext ctx;
    ctx.inImage = input;
    ctx.rect = {0, 0, 8, 6};

    SkinMaskCache cache;
    // The bypasses are tried first, while the cache is empty, so that an entry stored by mistake
    // shows at once.
    getSkinMask(cache, request, input->data(), ctx, false);
    EXPECT_TRUE(cache.keys().empty()) << "no second input";
    ctx.inThumbnail = thumbnail;
    getSkinMask(cache, request, input->data(), ctx, true);
    EXPECT_TRUE(cache.keys().empty()) << "export";

    const auto first = getSkinMask(cache, request, input->data(), ctx, false);
    // The same request on the same region returns the very same object, which proves that this run
    // was served from the cache.
    EXPECT_EQ(getSkinMask(cache, request, input->data(), ctx, false), first);
    // Just the position changes; size, request and input pixels stay the same. The rectangle must
    // therefore be part of the key, or the second region would get the mask of the first.
    ctx.rect = {8, 0, 8, 6};
    EXPECT_NE(getSkinMask(cache, request, input->data(), ctx, false), first);
    EXPECT_EQ(cache.keys().size(), 2u) << "two regions of one size, two masks";

    // The key follows the values the mask depends on, not the mask method.
    const std::string key = skinMaskKey(request, *thumbnail, ctx.rect);
    SkinMaskRequest other = request;
    other.method = 1;
    EXPECT_EQ(skinMaskKey(other, *thumbnail, ctx.rect), key);
    // other keeps its changed method, which has just been shown not to affect the key, so the
    // difference now comes from the colour range alone.
    other.colorRange = 0.6f;
    EXPECT_NE(skinMaskKey(other, *thumbnail, ctx.rect), key);
}

TEST(SkinMaskCache, RunSettingsSetTheVerboseLevelAndTheLimit) {
    SkinMaskCache cache;
    // Empty settings give level 0 and leave the limit at 4, the number of masks kept in the
    // eviction test. The level is returned, while the limit is written into the cache.
    EXPECT_EQ(readRunSettings(PropertyTree(), cache), 0);
    EXPECT_EQ(cache.limit(), 4u);
    PropertyTree settings;
    settings.put("verbose_level", 2);
    settings.put("mask_cache_limit", 7);
    EXPECT_EQ(readRunSettings(settings, cache), 2);
    EXPECT_EQ(cache.limit(), 7u);
}

// ---- detail bands

TEST(DetailBands, SmallSigmasUseTheGaussianAndLargerOnesThreeBoxPasses) {
    constexpr int w = 40, h = 30;
    const auto input = texture(w, h);
    struct Case {
        float sigma;
        int boxRadius;  // 0: the gaussian
    };
    // The widest windows reach past every side: the rows of the rings then hold the whole image.
    for (const Case& c : {Case{3.0f, 0}, Case{3.01f, 3}, Case{4.6f, 4}, Case{12.4f, 12}, Case{45.0f, 45}}) {
        RgbImage expected(_Size<int>(w, h), TOLVA_RGB), tmp(_Size<int>(w, h), TOLVA_RGB);
        if (c.boxRadius == 0) {
            gaussianBlurRgbIpp(expected.data(), input->data(), w, h,
                               static_cast<float>(static_cast<double>(c.sigma) * 3.844231028159117));
        } else {
            // The passes go back and forth between two buffers, so the third one ends in tmp and
            // has to be copied into expected.
            boxFilter(tmp.data(), input->data(), w, h, c.boxRadius);
            boxFilter(expected.data(), tmp.data(), w, h, c.boxRadius);
            boxFilter(tmp.data(), expected.data(), w, h, c.boxRadius);
            std::memcpy(expected.data(), tmp.data(), expected.sizeInBytes());
        }
        auto band = std::make_unique<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
        blurBand(0, c.sigma, input->data(), band);
        // Compared as bytes: blurBand must reproduce the reference blur to the last bit, not
        // merely come close.
        EXPECT_EQ(std::memcmp(band->data(), expected.data(), expected.sizeInBytes()), 0) << c.sigma;
        // In place gives the same.
        auto inPlace = std::make_unique<RgbImage>(*input);
        // Input and output are the same buffer here, so blurBand may not read a pixel again after
        // overwriting it.
        blurBand(0, c.sigma, inPlace->data(), inPlace);
        EXPECT_EQ(std::memcmp(inPlace->data(), expected.data(), expected.sizeInBytes()), 0) << c.sigma;
    }
}

namespace {

// Fills in a run that weakens the small and medium details by three quarters and applies no mask.
// The run keeps bare pointers to both images, so they must outlive it. The sigmas rise from the
// finest blur to the coarsest.
DetailBandRun bandRun(const RgbImage& input, RgbImage& output, bool preview) {
    DetailBandRun run;
    run.input = input.data();
    run.output = output.data();
    run.width = input.width();
    run.height = input.height();
    const float sigma[4] = {0.6f, 1.05f, 3.0f, 6.0f};
    std::copy(std::begin(sigma), std::end(sigma), run.sigma);
    run.amountSmall = run.amountMedium = -0.75f;
    run.preview = preview;
    run.maskMethod = 0;
    return run;
}

}  // namespace

TEST(DetailBands, ZeroAmountsGiveTheInputAndBothModesAgree) {
    const auto input = texture(48, 36);
    for (bool preview : {true, false}) {
        RgbImage out(input->size(), TOLVA_RGB);
        DetailBandRun run = bandRun(*input, out, preview);
        run.amountSmall = run.amountMedium = run.amountLarge = 0.0f;
        smoothDetailBands(run);
        // Zero amounts must give back the input exactly. Adding up the bands again with rounding
        // errors would already fail.
        for (std::uint64_t i = 0; i < input->area(); ++i)
            ASSERT_EQ(out.data()[i], input->data()[i]) << preview << " " << i;
    }
    // Once with the large details left alone and once with them halved, so that this band is
    // compared between the modes too.
    for (float large : {0.0f, -0.5f}) {
        RgbImage previewOut(input->size(), TOLVA_RGB), cascadeOut(input->size(), TOLVA_RGB);
        DetailBandRun a = bandRun(*input, previewOut, true), b = bandRun(*input, cascadeOut, false);
        a.amountLarge = b.amountLarge = large;
        smoothDetailBands(a);
        smoothDetailBands(b);
        float worst = 0.0f, change = 0.0f;
        for (std::uint64_t i = 0; i < input->area(); ++i) {
            worst = std::max(worst, std::fabs(previewOut.data()[i].g - cascadeOut.data()[i].g));
            change = std::max(change, std::fabs(previewOut.data()[i].g - input->data()[i].g));
        }
        // The two modes take different routes, so they are held to a tolerance. The lower bound on
        // the change guards against a hollow success: two runs that did nothing would agree
        // perfectly.
        EXPECT_LT(worst, 2e-2f) << large;
        EXPECT_GT(change, 5e-2f) << "the detail is really weakened";
    }
}

TEST(DetailBands, TheMaskWeighsTheChangeOrIsShown) {
    const auto input = texture(20, 10);
    // One constant weight of 0.5 makes the expected result simple: exactly half of the unmasked
    // change.
    auto half = std::make_shared<MaskImage>(_Size<int>(20, 10), 0.5f);
    struct Case {
        const char* what;
        int method, source;
        bool showMask;
    };
    for (const Case& c : {Case{"mask from the third blur", 4, 3, false}, Case{"shown", 4, 3, true},
                          Case{"a source of no image", 4, 7, false}}) {
        RgbImage out(input->size(), TOLVA_RGB), full(input->size(), TOLVA_RGB);
        DetailBandRun run = bandRun(*input, out, true);
        run.maskMethod = c.method;
        run.maskSource = c.source;
        run.showMask = c.showMask;
        int built = 0;
        // Counts its calls and hands out the same mask whatever pixels it is given, so the result
        // depends on the weighing and not on a real skin mask.
        run.maskFrom = [&](const PixelRGB<float>*) {
            ++built;
            return half;
        };
        smoothDetailBands(run);
        // The reference run has the same amounts but keeps mask method 0, which is why it needs no
        // maskFrom.
        DetailBandRun unmasked = bandRun(*input, full, true);
        smoothDetailBands(unmasked);
        for (std::uint64_t i = 0; i < input->area(); ++i) {
            // With an input of 0.5 and a full result of 0.4, the masked result must be 0.45. A
            // source that names no image leaves the run unmasked, and a shown mask replaces the
            // picture by its own grey.
            const float in = input->data()[i].r, o = out.data()[i].r, f = full.data()[i].r;
            if (c.showMask)
                ASSERT_EQ(out.data()[i], PixelRGB<float>(0.5f)) << c.what;
            else if (c.source == 7)
                ASSERT_EQ(o, f) << c.what;
            else
                ASSERT_NEAR(o - in, 0.5f * (f - in), 1e-6f) << c.what;
        }
        // One run builds the mask once, however many bands use it, and not at all when the source
        // names no image.
        EXPECT_EQ(built, c.source == 7 ? 0 : 1) << c.what;
    }
}
