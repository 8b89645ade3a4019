/*
 * Tests KavexDynamicContrastEffect under its plain and its expert identifier, from the controls to
 * the finished pixels. Helpers place an image on a canvas, set controls by name and compare images
 * bit by bit; the tests then call the effect with a context that carries input, output, region
 * and, where needed, a thumbnail or an image with faces. The engine is shared by the effects of
 * the class and outlives a test, so the cache tests clear it or compare counts with an earlier
 * reading. Additional settings have to be in place before the run, because the region is read
 * relative to their canvas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "color/ImageDataResample.h"
#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/FaceTestSources.h"
#include "effects/tone/DynamicContrastCommon.h"
#include "effects/tone/DynamicContrastEffect.h"
#include "effects/tone/KavexDynamicContrastEffect.h"
#include "faces/FaceMasks.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using test::RgbImage;

using test::boxFace;
using test::FacesSource;
using test::placedOn;

// The image covers the whole canvas at its own size, so canvas and image coordinates are the same.
std::shared_ptr<const EffectAdditionalSettings> wholeCanvas(int w, int h) {
    return placedOn({w, h}, {0, 0, static_cast<float>(w), static_cast<float>(h)}, {w, h});
}

// Smooth structure from dark to bright, a few values above 1.
std::shared_ptr<RgbImage> scene(int w, int h, float seed = 0.0f) {
    return test::makeImage(w, h, [=](int x, int y) {
        const float u = static_cast<float>(x) / static_cast<float>(w),
                    v = static_cast<float>(y) / static_cast<float>(h);
        // With seed 0, base is about 0.95 near the bottom right corner, which gives a red of about
        // 1.2. In the top row it falls to about 0.05 - 0.15 = -0.10 where the sine is near -1, so
        // slightly negative values are covered too. The seed shifts the sine, which makes pictures
        // of one size differ in content.
        const float base = 0.05f + 0.8f * u * v + 0.15f * std::sin(7.0f * u + seed);
        return PixelRGB<float>(base * 1.3f, base * 0.9f, 0.25f + 0.2f * v);
    });
}

std::shared_ptr<RgbImage> blank(const RgbImage& like) { return test::makeImage(like.width(), like.height()); }

void set(Effect& effect, const std::string& name, float value) {
    // Works on a copy of the list and hands the whole list back, so the other controls keep their
    // current values. A name that is not in the list changes no value and raises no error.
    std::vector<Parameter> list = effect.getCurrentParameters();
    for (Parameter& p : list)
        if (p.name() == name) p.setValue(value);
    effect.setParameters(list);
}

bool allFinite(const RgbImage& image) {
    // Reads the pixels as one run of floats, three to a pixel.
    const float* v = reinterpret_cast<const float*>(image.data());
    return std::all_of(v, v + 3 * image.area(), [](float f) { return std::isfinite(f); });
}

bool samePixels(const RgbImage& a, const RgbImage& b) {
    // The size is compared first, so memcmp never reads past the smaller image. Comparing bytes is
    // stricter than comparing floats: 0 and -0 differ, while NaNs with equal bits match.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

TEST(KavexDynamicContrastEffectTest, TheTwoIdentifiersListTheirControls) {
    KavexDynamicContrastEffect plain(effect_id::VUSKKavexDynamicContrastEffect);
    KavexDynamicContrastEffect expert(effect_id::VUSKKavexTovanaExpertEffect);
    const std::vector<std::string> common{"Boost",      "White threshold", "Black threshold",
                                          "Edge range", "ExcludeFace",     "Mask radius"};
    const std::vector<Parameter> a = plain.getCurrentParameters(), b = expert.getCurrentParameters();
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 13u);
    for (std::size_t i = 0; i < common.size(); ++i) {
        EXPECT_EQ(a[i].name(), common[i]);
        // The expert list puts its seven own controls first, so common control i is found at i +
        // 7, and 7 + 6 gives the 13 above.
        EXPECT_EQ(b[i + 7].name(), common[i]);
    }
    EXPECT_EQ(b[0].name(), "Histogram smoothing");
    EXPECT_EQ(b[6].name(), "Filtering Mode");
    EXPECT_EQ(a[1].minValue(), 50.0f);
    EXPECT_EQ(a[1].defaultValue(), 100.0f);
    EXPECT_EQ(a[3].defaultValue(), 15.0f);
    EXPECT_EQ(a[5].minValue(), 1.0f);
    EXPECT_EQ(a[5].defaultValue(), 50.0f);
    // With its controls at their defaults the effect reports that it has nothing to do.
    EXPECT_FALSE(plain.isNeedProcessing());

    // Made by the factory for the plain identifier only; clones of both exist.
    const auto made = EffectFactory::instance().makeEffectWithID(effect_id::VUSKKavexDynamicContrastEffect, nullptr);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<KavexDynamicContrastEffect*>(made.get()), nullptr);
    set(expert, "Grid size", 20);
    for (const Effect* e : {static_cast<const Effect*>(&plain), static_cast<const Effect*>(&expert)}) {
        const std::shared_ptr<Effect> copy = e->clone();
        ASSERT_TRUE(copy) << e->id();
        EXPECT_EQ(copy->id(), e->id());
        EXPECT_EQ(copy->getCurrentParameters().size(), e->getCurrentParameters().size());
    }
    // The clone has to carry the value set above and not merely the same list of controls.
    EXPECT_EQ(findParameter(expert.clone()->parameters(), "Grid size")->value(), 20.0f);
}

TEST(KavexDynamicContrastEffectTest, ExpertControlsMapOntoTheTuning) {
    KavexDynamicContrastEffect expert(effect_id::VUSKKavexTovanaExpertEffect);
    const DynamicContrastSettings keys;
    // With untouched expert controls the mapping must give back the keys, so switching to the
    // expert identifier alone keeps this tuning, apart from the mode checked below. The tolerances
    // allow for rounding in the conversion.
    const DynamicContrastTuning t = dynamicContrastTuningOf(expert.parameters(), keys);
    EXPECT_EQ(t.gridSize, keys.gridSize);
    EXPECT_NEAR(t.sigmaAmplitude, keys.sigmaAmplitude, 1e-6f);
    EXPECT_FLOAT_EQ(t.shadowsPower, keys.shadowsPower);
    EXPECT_FLOAT_EQ(t.highlightsPower, keys.highlightsPower);
    EXPECT_FLOAT_EQ(t.histCorrectionPower, keys.histCorrectionPower);
    EXPECT_NEAR(t.saturationAmount, keys.saturationAmount, 1e-6f);
    EXPECT_EQ(t.mode(), 1) << "the one default that differs from its key (mode 2)";
    EXPECT_EQ(DynamicContrastTuning{}.mode(), 2);

    // The effect's own controls reach the engine's mapping.
    KavexDynamicContrastEffect e(effect_id::VUSKKavexTovanaExpertEffect);
    set(e, "Shadows", 150);
    set(e, "Highlights", 200);
    set(e, "Histogram correction", -100);
    // Values away from the defaults show the direction and reach of the mapping: a histogram
    // correction of -100 gives a power of 0 and +100 gives 10000. The wide tolerance of 1 at 10000
    // is still only one part in ten thousand.
    const DynamicContrastTuning low = dynamicContrastTuningOf(e.parameters(), keys);
    EXPECT_NEAR(low.shadowsPower, 2.0f, 1e-5f);
    EXPECT_NEAR(low.highlightsPower, 10000.0f, 1.0f);
    EXPECT_EQ(low.histCorrectionPower, 0.0f);
    set(e, "Histogram correction", 100);
    EXPECT_NEAR(dynamicContrastTuningOf(e.parameters(), keys).histCorrectionPower, 10000.0f, 1.0f);
    // Without expert controls the keys hold.
    KavexDynamicContrastEffect plain(effect_id::VUSKKavexDynamicContrastEffect);
    // The plain identifier has no filtering control, so the mode comes from the keys and is 2, not
    // the expert default of 1.
    EXPECT_EQ(dynamicContrastTuningOf(plain.parameters(), keys).mode(), 2);
}

TEST(KavexDynamicContrastEffectTest, InputRectangleFollowsTheGridOfTheCanvas) {
    struct Case {
        _Size<int> canvas;
        _Rect<int> out, in;
    };
    // Cells of 200 x 200 (15 x 10 and 10 x 15) give margins of 700; 3000 x 100
    // has 15 x 1 cells of 200 x 100, margins 700 and 350.
    const Case cases[] = {
        {{3000, 2000}, {1000, 800, 200, 200}, {300, 100, 1600, 1600}},
        {{2000, 3000}, {800, 1000, 200, 200}, {100, 300, 1600, 1600}},
        {{3000, 100}, {1000, 0, 200, 100}, {300, 0, 1600, 100}},
        // A corner tile grows only inwards; one outside the image needs nothing.
        {{3000, 2000}, {0, 0, 100, 100}, {0, 0, 800, 800}},
        {{3000, 2000}, {2900, 1900, 100, 100}, {2200, 1200, 800, 800}},
        {{3000, 2000}, {5000, 5000, 10, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
        effect.setAdditionalSettings(wholeCanvas(c.canvas.width, c.canvas.height));
        EXPECT_EQ(effect.getInRectForOutRect(c.out), c.in) << c.canvas;
        // The same growth applies in the other direction: a changed input area affects outputs up
        // to the same margin away.
        EXPECT_EQ(effect.getOutRectForInRect(c.out), c.in) << c.canvas;
    }
    // Without the layer's transform the input is the whole image.
    KavexDynamicContrastEffect loose(effect_id::VUSKKavexDynamicContrastEffect);
    // With no canvas to derive a grid from, the rectangle comes back as it was given, without a
    // margin.
    EXPECT_EQ(loose.getInRectForOutRect({5, 6, 7, 8}), (_Rect<int>{5, 6, 7, 8}));
}

TEST(KavexDynamicContrastEffectTest, BoostZeroAndAnEmptyCanvasGiveTheInput) {
    auto input = scene(90, 60);
    struct Case {
        const char* what;
        float boost, faceMode;
        std::shared_ptr<const EffectAdditionalSettings> placement;
    };
    // The second case turns face handling on and still passes no image to take faces from; boost 0
    // has to give the input regardless. The last one uses full boost, so there only the empty
    // canvas can be the reason for the copy.
    const Case cases[] = {
        {"boost 0", 0.0f, 0.0f, wholeCanvas(90, 60)},
        {"boost 0, faces restored", 0.0f, 30.0f, wholeCanvas(90, 60)},
        {"a 0 x 0 canvas", 100.0f, 0.0f, placedOn({0, 0}, {0, 0, 90, 60}, {90, 60})},
    };
    for (const Case& c : cases) {
        KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
        set(effect, "Boost", c.boost);
        set(effect, "ExcludeFace", c.faceMode);
        effect.setAdditionalSettings(c.placement);
        auto output = blank(*input);
        EffectCallContext ctx(input, output, nullptr, {0, 0, 90, 60}, nullptr, nullptr);
        ASSERT_TRUE(effect.processImageWrapper(ctx)) << c.what;
        EXPECT_TRUE(samePixels(*output, *input)) << c.what;
    }
}

TEST(KavexDynamicContrastEffectTest, FullBoostRaisesLocalContrastAndStaysFinite) {
    auto input = scene(120, 80);
    struct Case {
        const char* what;
        float edge, black, white;
    };
    // Apart from the defaults, the cases go to the ends of the controls. Equal thresholds leave a
    // band of zero width between black and white, and an edge range of 0 removes the edge term's
    // extent; neither may produce an infinity or NaN.
    const Case cases[] = {{"defaults", 15, 0, 100},
                          {"no edge", 0, 0, 100},
                          {"equal thresholds", 0, 50, 50},
                          {"narrow band", 100, 20, 60}};
    for (const Case& c : cases) {
        KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
        set(effect, "Boost", 100);
        set(effect, "Edge range", c.edge);
        set(effect, "Black threshold", c.black);
        set(effect, "White threshold", c.white);
        effect.setAdditionalSettings(wholeCanvas(120, 80));
        auto output = blank(*input);
        EffectCallContext ctx(input, output, nullptr, {0, 0, 120, 80}, nullptr, nullptr);
        ASSERT_TRUE(effect.processImageWrapper(ctx)) << c.what;
        EXPECT_TRUE(allFinite(*output)) << c.what;
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        if (std::string(c.what) == "defaults") {
            EXPECT_FALSE(samePixels(*output, *input));
        }
    }
}

TEST(KavexDynamicContrastEffectTest, APartialRegionNeedsTheThumbnail) {
    auto full = scene(160, 120);
    // The tile holds only its own 80 x 60 pixels, while the region in the context says where they
    // lie on the 160 x 120 canvas.
    auto tile = std::make_shared<RgbImage>(*full->copy({40, 30, 80, 60}));
    KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
    set(effect, "Boost", 80);
    effect.setAdditionalSettings(placedOn({160, 120}, {0, 0, 160, 120}, {160, 120}));
    // The value 7 is above anything in the scene, so the two corners checked below reveal a write
    // made before the refusal.
    auto output = test::makeImage(80, 60, PixelRGB<float>(7.0f));
    EffectCallContext ctx(tile, output, nullptr, {40, 30, 80, 60}, nullptr, nullptr);
    EXPECT_FALSE(effect.processImageWrapper(ctx));
    EXPECT_EQ(output->at(0, 0).r, 7.0f) << "the output is left unwritten";
    EXPECT_EQ(output->at(79, 59).b, 7.0f);

    // The thumbnail shows the whole canvas at a quarter of its size, which supplies the
    // surroundings that the tile lacks. The rest of the context is unchanged, so the thumbnail
    // alone turns the refusal into success.
    ctx.inThumbnail = std::make_shared<RgbImage>(*resized(*full, {40, 30}));
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_TRUE(allFinite(*output));
}

// The 120 x 90 input at full boost in face mode mode, with image's faces.
std::shared_ptr<RgbImage> fullBoostWithFaces(const std::shared_ptr<RgbImage>& input,
                                             const std::shared_ptr<Image>& image, float mode) {
    KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
    set(effect, "Boost", 100);
    set(effect, "ExcludeFace", mode);
    // Canvas and region are fixed at 120 x 90, so the input has to have that size.
    effect.setAdditionalSettings(wholeCanvas(120, 90));
    auto output = blank(*input);
    EffectCallContext ctx(input, output, nullptr, {0, 0, 120, 90}, image, nullptr);
    // The helper returns a value, which rules out ASSERT; after a failure the caller still gets
    // the output.
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return output;
}

TEST(KavexDynamicContrastEffectTest, FaceModesKeepOrRestoreTheFaces) {
    auto input = scene(120, 90);
    // The box's inside lies more than the softening radius from its outline.
    const FaceLandmarks face = boxFace(20, 15, 100, 80);
    const auto image = std::make_shared<Image>(std::make_shared<FacesSource>(input, std::vector<FaceLandmarks>{face}));
    // The mask is built here from the same face and size as in the run, to tell which pixels must
    // be restored.
    const auto mask = createFacesMask({face}, input->size());
    const auto run = [&](float mode) { return fullBoostWithFaces(input, image, mode); };
    const auto none = run(0), restored = run(30);
    int inside = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            const float m = mask->at(x, y);
            // At mask 1 the result must be the input bit for bit, and at mask 0 the boosted image
            // without face handling. The softened pixels in between are mixtures and are not
            // checked.
            if (m == 1.0f) {
                ++inside;
                ASSERT_EQ(std::memcmp(&restored->at(x, y), &input->at(x, y), sizeof(PixelRGB<float>)), 0)
                    << x << "," << y;
            } else if (m == 0.0f) {
                ASSERT_EQ(std::memcmp(&restored->at(x, y), &none->at(x, y), sizeof(PixelRGB<float>)), 0)
                    << x << "," << y;
            }
        }
    // Without this count the loop would also pass if no pixel had a mask of 1.
    EXPECT_GT(inside, 1000);
    // If boosting changed nothing, restored and boosted pixels would be alike and the comparison
    // would prove little.
    EXPECT_FALSE(samePixels(*none, *input));
}

// A faces source that notes whether its detection was asked for.
class AskedFacesSource : public test::FacesSource {
public:
    AskedFacesSource(std::shared_ptr<RgbImage> image, std::vector<FaceLandmarks> faces, std::shared_ptr<bool> asked)
        : FacesSource(std::move(image), std::move(faces)), asked_(std::move(asked)) {
        // Called in this constructor's body, when asked_ is set and the override is active. During
        // construction of the base class a virtual call still reaches the base version, which
        // would leave the future unwrapped.
        initDetection();
    }

protected:
    void initFacesFuture() override {
        // The base version goes first, because it provides the future that is wrapped below.
        FacesSource::initFacesFuture();
        if (!asked_) return;
        const std::shared_future<DetectedFaces> found = detection->faces;
        // A deferred task runs only when someone waits for its result, so the flag turns true on
        // the first request and not when the source is built. The lambda holds its own copies of
        // the future and the flag and does not depend on this object's lifetime. Sharing lets
        // several readers ask while the task runs once.
        detection->faces = std::async(std::launch::deferred, [found, asked = asked_] {
                               *asked = true;
                               return found.get();
                           }).share();
    }

private:
    std::shared_ptr<bool> asked_;
};

// Only the modes that read the mask detect faces; the others give mode 0's
// bits without asking.
TEST(KavexDynamicContrastEffectTest, OnlyTheModesThatReadTheMaskDetectFaces) {
    auto input = scene(120, 90);
    const FaceLandmarks face = boxFace(20, 15, 100, 80);
    const auto run = [&](float mode, bool& asked) {
        // Flag, source and image are new for each mode, so detection in one run cannot show up in
        // the next.
        auto flag = std::make_shared<bool>(false);
        const auto image =
            std::make_shared<Image>(std::make_shared<AskedFacesSource>(input, std::vector<FaceLandmarks>{face}, flag));
        auto output = fullBoostWithFaces(input, image, mode);
        asked = *flag;
        return output;
    };
    bool asked = false;
    const auto none = run(0, asked);
    EXPECT_FALSE(asked);
    // The limit lies between 30.9 and 31: 30.9 still reads the mask, while 31 and above behave
    // like mode 0.
    const struct {
        float mode;
        bool detects;
    } cases[] = {{1, true}, {20, true}, {29, true}, {30, true}, {30.9f, true}, {31, false}, {50, false}, {100, false}};
    for (const auto& c : cases) {
        const auto output = run(c.mode, asked);
        EXPECT_EQ(asked, c.detects) << c.mode;
        // Ties the two effects together: a mode that asks for faces must also change pixels, and
        // one that does not ask must match mode 0 exactly.
        EXPECT_EQ(samePixels(*output, *none), !c.detects) << c.mode;
    }
}

TEST(KavexDynamicContrastEffectTest, ItsCachesAreApartFromThoseOfTheOtherClass) {
    auto input = scene(96, 64, 1.5f);
    DynamicContrastEngine& mine = KavexDynamicContrastEffect::engine();
    DynamicContrastEngine& other = DynamicContrastEffect::engine();
    ASSERT_NE(&mine, &other);
    // The engines live as long as the process: a run of this test before (a
    // repeat, another test on the same scene) may have cached its tables.
    for (DynamicContrastEngine* engine : {&mine, &other}) {
        engine->cdfCache().clear();
        engine->normCache().clear();
    }
    // Clearing empties the caches, but the counts may already be above zero from other tests, so
    // the checks below use differences from these readings.
    const auto otherKeys = other.cdfCache().keys();
    const std::uint64_t otherBuilds = test::computations(&other), myBuilds = test::computations(&mine);

    KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
    set(effect, "Boost", 60);
    effect.setAdditionalSettings(wholeCanvas(96, 64));
    auto output = blank(*input);
    EffectCallContext ctx(input, output, nullptr, {0, 0, 96, 64}, nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    // The same effect, context and input again, so that the tables of the first run can be reused.
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_EQ(test::computations(&mine), myBuilds + 1) << "the second run is served from the cache";
    EXPECT_EQ(test::computations(&other), otherBuilds);
    EXPECT_EQ(other.cdfCache().keys(), otherKeys);

    // And a run of the other class leaves this one's counters alone.
    const std::uint64_t after = test::computations(&mine);
    const auto myKeys = mine.cdfCache().keys();
    DynamicContrastEffect plain(effect_id::VUSKDynamicContrastEffect);
    set(plain, "Boost", 60);
    plain.setAdditionalSettings(wholeCanvas(96, 64));
    // The context still holds the same picture and region, and the boost is 60 as well. The other
    // engine nevertheless has to compute its own tables, which shows that equal work is not shared
    // between the classes.
    ASSERT_TRUE(plain.processImageWrapper(ctx));
    EXPECT_EQ(test::computations(&other), otherBuilds + 1);
    EXPECT_EQ(test::computations(&mine), after);
    EXPECT_EQ(mine.cdfCache().keys(), myKeys);
}

TEST(KavexDynamicContrastEffectTest, AFifthPictureEvictsTheFirstEvenWhenJustUsed) {
    DynamicContrastEngine& engine = KavexDynamicContrastEffect::engine();
    KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
    set(effect, "Boost", 50);
    effect.setAdditionalSettings(wholeCanvas(40, 30));
    std::vector<std::shared_ptr<RgbImage>> pictures;
    // Five seeds give five pictures of one size, so their content has to tell the cache entries
    // apart.
    for (int i = 0; i < 5; ++i) pictures.push_back(scene(40, 30, 10.0f + static_cast<float>(i)));
    const auto runOn = [&](const std::shared_ptr<RgbImage>& p) {
        auto output = blank(*p);
        EffectCallContext ctx(p, output, nullptr, {0, 0, 40, 30}, nullptr, nullptr);
        // ASSERT works here because the lambda returns nothing, but it leaves only the lambda, not
        // the test.
        ASSERT_TRUE(effect.processImageWrapper(ctx));
    };
    for (int i = 0; i < 4; ++i) runOn(pictures[static_cast<std::size_t>(i)]);
    // Four new pictures fill the cache and push out whatever earlier tests left, so the front key
    // belongs to pictures[0], the oldest entry.
    const std::string first = engine.cdfCache().keys().front();
    const std::uint64_t builds = test::computations(&engine);
    runOn(pictures[0]);
    EXPECT_EQ(test::computations(&engine), builds) << "a hit";
    EXPECT_EQ(engine.cdfCache().keys().front(), first) << "a hit does not make the entry younger";
    // The order by insertion is 0, 1, 2, 3, and the hit on 0 did not change it. Adding picture 4
    // therefore drops 0 and leaves 1, 2, 3, 4; if a hit renewed an entry, picture 1 would go
    // instead.
    runOn(pictures[4]);
    const auto keys = engine.cdfCache().keys();
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), first), 0);
}

}  // namespace
}  // namespace vusk
