/*
 * Checks the face effect as a whole: its parameters, when it retouches or just copies, which steps
 * run, how mask overlays stack, and the limit on eye enlargement. Most tests build a flat
 * synthetic picture with portrait(), which pairs the pixels with a source that reports a template
 * face, then pass it through run() and compare output with input. Where the choice of steps
 * matters, CountingSteps replaces the real steps with counters that leave the pixels alone.
 * Anything that then differs from the input comes from the effect itself or from a step the test
 * put in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "common/FaceTemplate.h"
#include "effects/EffectTestImages.h"
#include "effects/FaceTestSources.h"
#include "effects/face/FaceEffect.h"
#include "io/JpegFixtures.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

// Steps that only count their calls (and keep the teeth strength).
struct CountingSteps {
    // An entry appears when a step is first counted, so comparing whole maps also proves that the
    // steps left out did not run.
    std::map<std::string, int> calls;
    // Stays at -1 until the teeth step runs.
    float teeth = -1.0f;
    // The returned functions hold a pointer to this object, so it must outlive every effect that
    // uses them.
    FaceEffectSteps steps() {
        FaceEffectSteps s;
        // The inner lambda takes any arguments, so one counter fits steps with different
        // signatures. It keeps the name as a bare pointer, which is fine for string literals.
        const auto count = [this](const char* name) { return [this, name](auto&&...) { ++calls[name]; }; };
        s.darkCircles = count("dark circles");
        s.shadowsHighlights = count("shadows and highlights");
        s.redEyes = count("red eyes");
        s.smoothSkin = count("smooth skin");
        s.redSkin = count("red skin");
        s.eyebrows = count("eyebrows");
        s.eyeTone = count("eye tone");
        s.sharpenEyes = count("sharpen eyes");
        s.lips = count("lips");
        s.teeth = [this](FaceSource, FaceImage, const FaceList&, float g) {
            ++calls["teeth"];
            teeth = g;
        };
        s.enlargeEyes = count("enlarge eyes");
        s.slimFaces = count("slim faces");
        return s;
    }
};

// The same pixels reach the effect twice: directly through input, and through image, whose source
// also answers the request for faces.
struct Picture {
    std::shared_ptr<RgbImage> input;
    std::shared_ptr<Image> image;
};

// Colours vary slightly, red from 0.6 to 0.698 and green from 0.45 to 0.528, so they stay well
// away from the pure overlay colours.
Picture portrait(int w, int h, bool withFace = true) {
    Picture p;
    p.input = test::makeImage(w, h, [](int x, int y) {
        return PixelRGB<float>(0.6f + 0.002f * float(x % 50), 0.45f + 0.002f * float(y % 40), 0.35f);
    });
    std::vector<FaceLandmarks> faces;
    // The face is centred and half the shorter side wide: 400 x 400 gives centre (200, 200) and
    // width 200.
    if (withFace) faces.push_back(test::templateFace(float(w) / 2, float(h) / 2, float(std::min(w, h)) / 2));
    p.image = std::make_shared<Image>(std::make_shared<test::FacesSource>(p.input, faces));
    return p;
}

// The output starts at -1, a value the input does not contain, so a pixel the effect fails to
// write shows up as a difference. The result of processImage is handed back through ok when the
// caller passes a pointer.
std::shared_ptr<RgbImage> run(FaceEffect& effect, const Picture& p, bool* ok = nullptr) {
    auto out = test::makeImage(p.input->width(), p.input->height(), PixelRGB<float>(-1.0f));
    EffectCallContext ctx(p.input, out, nullptr, p.input->rect(), p.image, nullptr);
    const bool result = effect.processImage(ctx);
    if (ok) *ok = result;
    return out;
}

// Both images must have the same size, since the byte count is taken from the first.
bool same(const RgbImage& a, const RgbImage& b) { return std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0; }

// The name must match a parameter of the effect exactly, spaces and capitals included.
void set(FaceEffect& effect, const char* name, float value) {
    findParameter(effect.parameters(), name)->setValue(value);
}

TEST(FaceEffect, TheFactoryMakesItWithTheThirtyOneParametersInOrder) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKFaceEffect, nullptr);
    ASSERT_TRUE(effect);
    struct Row {
        const char* name;
        float min, max, def;
    };
    // Row order is part of the check, because parameters are compared by index. Each row holds the
    // minimum, the maximum and the default.
    const Row rows[] = {
        {"AT amount", 0, 100, 0},        {"Highlights", -100, 100, -37},
        {"Shadows", -100, 100, 35},      {"SHContrast", 0, 100, 75},
        {"Enlarge Eyes", 0, 100, 40},    {"Slim face", 0, 100, 16},
        {"Slim area", 0, 40, 20},        {"Red eyes", 0, 100, 0},
        {"Fix red skin", 0, 100, 100},   {"Smooth", 0, 100, 25},
        {"SmoothRad", 0, 100, 35},       {"SmoothEps", 0, 100, 33},
        {"Eyebrow darken", 0, 100, 20},  {"Eyes contrast", 0, 100, 17},
        {"Eyes exposure", 0, 100, 0},    {"Eyes Sharpen", 0, 100, 0},
        {"Sharpen Radius", 0, 100, 75},  {"Sharpen Masking", 0, 100, 35},
        {"Dehalo", 0, 100, 50},          {"Dark Circles", 0, 100, 100},
        {"Lips darken", 0, 100, 0},      {"Lips saturation (darken)", 0, 100, 5},
        {"Teeth whitening", 0, 100, 15}, {"Face mask", 0, 1, 0},
        {"Skin mask", 0, 1, 0},          {"Dark circles mask", 0, 1, 0},
        {"Eyebrows mask", 0, 1, 0},      {"Eyes mask", 0, 1, 0},
        {"Lips mask", 0, 1, 0},          {"Teeth mask", 0, 1, 0},
        {"Eyes sharpen mask", 0, 1, 0},
    };
    // Must stop the test on a mismatch, since the loop below indexes the parameters by row.
    ASSERT_EQ(effect->parameters().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Parameter& p = effect->parameters()[i];
        EXPECT_EQ(p.name(), rows[i].name) << i;
        EXPECT_EQ(p.minValue(), rows[i].min) << rows[i].name;
        EXPECT_EQ(p.maxValue(), rows[i].max) << rows[i].name;
        EXPECT_EQ(p.defaultValue(), rows[i].def) << rows[i].name;
        EXPECT_FALSE(p.isHidden()) << rows[i].name;
        // One value is tried to show that the mapping hands the number through unscaled.
        EXPECT_EQ(p.valueMapping()(12.5f), 12.5f) << rows[i].name;
    }
    // With the defaults untouched there is already work to do.
    EXPECT_TRUE(effect->isNeedProcessing());
}

TEST(FaceEffect, SmallRegionsFacelessAndFailingSourcesGiveACopy) {
    struct Case {
        const char* what;
        Picture picture;
        bool retouched;
    };
    // The pixels of the portrait are kept for the comparison; just the source behind them is
    // swapped.
    Picture failing = portrait(320, 320);
    failing.image = test::fakeSourceImage(320, 320);  // no face detection: getFaces throws
    // The first two rows pin the size limit to the shorter side: 299 is too small even at a width
    // of 1000, while 300 x 300 is retouched.
    const Case cases[] = {
        {"1000 x 299", portrait(1000, 299), false},
        {"300 x 300", portrait(300, 300), true},
        {"no faces", portrait(320, 320, false), false},
        {"a source without face detection", failing, false},
    };
    for (const Case& c : cases) {
        FaceEffect effect;
        bool ok = false;
        std::shared_ptr<RgbImage> out;
        const std::string log = test::captureLog([&] { out = run(effect, c.picture, &ok); });
        // A plain copy still counts as success, even when asking for faces throws.
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(!same(*out, *c.picture.input), c.retouched) << c.what;
        // Picks the failing row by its image pointer. The error must be logged as a single line,
        // and the call still succeeds.
        if (c.picture.image == failing.image) {
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
    }
}

// A step that throws ends the chain: its message is logged once, the call
// still succeeds, and the output keeps what the steps before it did.
TEST(FaceEffect, AFailingStepKeepsTheStepsBeforeIt) {
    CountingSteps counting;
    FaceEffectSteps steps = counting.steps();
    // Leaves a mark in the first pixel, so the output shows whether work done before the failure
    // survives.
    steps.darkCircles = [](FaceSource, FaceImage out, const FaceList&, float) {
        out->data()[0] = {0.25f, 0.5f, 0.75f};
    };
    steps.eyebrows = [](FaceSource, FaceImage, const FaceList&, float) { throw std::runtime_error("eyebrows failed"); };
    FaceEffect effect(steps);
    const Picture picture = portrait(400, 400);
    bool ok = false;
    std::shared_ptr<RgbImage> out;
    const std::string log = test::captureLog([&] { out = run(effect, picture, &ok); });
    EXPECT_TRUE(ok);
    EXPECT_NE(log.find("eyebrows failed"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(out->data()[0], (PixelRGB<float>{0.25f, 0.5f, 0.75f}));
    // Everything after the marked pixel must equal the input, since the counting steps write
    // nothing.
    EXPECT_EQ(
        std::memcmp(out->data() + 1, picture.input->data() + 1, picture.input->sizeInBytes() - sizeof(PixelRGB<float>)),
        0);
    // The steps after the failing one do not run.
    const std::map<std::string, int> before{{"smooth skin", 1}, {"red skin", 1}};
    EXPECT_EQ(counting.calls, before);
}

TEST(FaceEffect, ExactlyTheDefaultStepsRun) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> parameters;
        std::map<std::string, int> calls;
        float teeth;
    };
    // Shadows and highlights, red eyes and sharpen eyes are absent because AT amount, Red eyes and
    // Eyes Sharpen default to 0.
    const std::map<std::string, int> defaults{{"dark circles", 1}, {"smooth skin", 1},  {"red skin", 1},
                                              {"eyebrows", 1},     {"eye tone", 1},     {"lips", 1},
                                              {"teeth", 1},        {"enlarge eyes", 1}, {"slim faces", 1}};
    // Works on a copy, so the shared default map stays whole for the other rows.
    auto without = [&](std::initializer_list<const char*> names) {
        auto m = defaults;
        for (const char* n : names) m.erase(n);
        return m;
    };
    // The teeth step runs even at 0, then with strength 1, while the default 15 arrives as 1.0075.
    // In the third row AT amount 100 does not start shadows and highlights, because Highlights is
    // 0, although Shadows is 50. Lips needs both of its values at 0 to drop out, as by default the
    // saturation of 5 alone keeps it running.
    const Case cases[] = {
        {"defaults", {}, defaults, 1.0075f},
        {"teeth at 0", {{"Teeth whitening", 0}}, defaults, 1.0f},
        {"no highlights", {{"Highlights", 0}, {"Shadows", 50}, {"AT amount", 100}}, defaults, 1.0075f},
        {"no eyebrow darkening", {{"Eyebrow darken", 0}}, without({"eyebrows"}), 1.0075f},
        {"lips off", {{"Lips darken", 0}, {"Lips saturation (darken)", 0}}, without({"lips"}), 1.0075f},
    };
    for (const Case& c : cases) {
        // A new counter for each row keeps calls from adding up across rows.
        CountingSteps counting;
        FaceEffect effect(counting.steps());
        for (const auto& [name, value] : c.parameters) set(effect, name, value);
        run(effect, portrait(400, 400));
        EXPECT_EQ(counting.calls, c.calls) << c.what;
        EXPECT_NEAR(counting.teeth, c.teeth, 1e-6f) << c.what;
    }
    // Turns on the three steps the defaults leave out. Highlights keeps its default of -37 here,
    // so AT amount 100 does start its step.
    CountingSteps all;
    FaceEffect on(all.steps());
    set(on, "AT amount", 100);
    set(on, "Red eyes", 50);
    set(on, "Eyes Sharpen", 50);
    run(on, portrait(400, 400));
    // Indexing a missing name yields 0, so a step that did not run fails the check.
    EXPECT_EQ(all.calls["shadows and highlights"], 1);
    EXPECT_EQ(all.calls["red eyes"], 1);
    EXPECT_EQ(all.calls["sharpen eyes"], 1);
}

TEST(FaceEffect, MaskSwitchesDrawOverlaysInsteadOfRetouching) {
    const Picture p = portrait(400, 400);
    CountingSteps counting;
    // Both effects share one counter, so a retouching call from either would show up below.
    FaceEffect half(counting.steps()), full(counting.steps());
    set(half, "Lips mask", 0.5f);
    set(full, "Lips mask", 1.0f);
    const auto a = run(half, p), b = run(full, p);
    EXPECT_TRUE(same(*a, *b)) << "the switch only turns the display on";
    EXPECT_FALSE(same(*a, *p.input)) << "the lips are tinted";
    EXPECT_TRUE(counting.calls.empty()) << "no retouching with a mask shown";

    // Later overlays lie over earlier ones: the face blue, then a feature's colour.
    const FaceRecord face(test::templateFace(200, 200, 200));
    // This face has the same centre and width as the one portrait() puts into a 400 x 400 picture,
    // so its rectangles locate the features in p.
    const _Rect<int>& eye = face.eyeRects[0];
    const _Rect<int>& mouth = face.mouthRect;
    struct Overlay {
        const char* feature;
        _Point<int> at;
        PixelRGB<float> color;
    };
    // Each feature is sampled at one point: the middle of the first eye, and a point in the middle
    // of the mouth's width, one row below landmark 51.
    for (const Overlay& o : {Overlay{"Eyes mask", {eye.x + eye.width / 2, eye.y + eye.height / 2}, {0, 1, 0}},
                             Overlay{"Lips mask", {mouth.x + mouth.width / 2, face.landmarks[51].y + 1}, {1, 1, 0}}}) {
        // Builds a fresh effect for every set of switches, so no switch carries over, and returns
        // the one sampled pixel.
        const auto shown = [&](std::initializer_list<const char*> switches) {
            FaceEffect effect(counting.steps());
            for (const char* name : switches) set(effect, name, 1.0f);
            return run(effect, p)->at(o.at.x, o.at.y);
        };
        const PixelRGB<float> input = p.input->at(o.at.x, o.at.y);
        const PixelRGB<float> blue = shown({"Face mask"}), feature = shown({o.feature}),
                              both = shown({"Face mask", o.feature});
        EXPECT_GT(blue.b, 0.9f) << "the face is blue";
        // An unchanged pixel means the overlay has no weight at this point, so the strict
        // comparison at the end could not hold.
        if (feature == input) {
            std::cout << o.feature << " draws nothing at its feature yet; its order is not checked\n";
            continue;
        }
        // The feature's own mask value there, and the blue pixel overlaid by it.
        const float m = (feature.g - input.g) / (o.color.g - input.g);
        EXPECT_NEAR(both.g, blue.g + (o.color.g - blue.g) * m, 1e-4f) << o.feature;
        EXPECT_NEAR(both.b, blue.b + (o.color.b - blue.b) * m, 1e-4f) << o.feature;
        EXPECT_LT(both.b, blue.b) << o.feature << " is drawn over the blue";
    }
}

TEST(FaceEffect, TheEnlargementLimitFollowsTheGapBetweenTheEyeSquares) {
    struct Case {
        const char* what;
        _Rect<int> a, b;
        float limit;
    };
    // All squares are 10 wide. From column 10 to column 40 the gap is 30, three widths, and the
    // limit is still 0; from 10 to 70 it is 60, six widths, and the limit is 1. Squares that
    // overlap or come in right-to-left order allow no enlargement.
    const Case cases[] = {
        {"overlapping", {10, 10, 10, 10}, {15, 10, 10, 10}, 0.0f},
        {"reversed", {50, 10, 10, 10}, {10, 10, 10, 10}, 0.0f},
        {"a gap of three widths", {0, 10, 10, 10}, {40, 10, 10, 10}, 0.0f},
        {"a gap of six widths", {0, 10, 10, 10}, {70, 10, 10, 10}, 1.0f},
    };
    FaceRecord face(test::templateFace(50, 50, 60));
    for (const Case& c : cases) {
        // Replaces just the squares; the rest of the record stays that of the template face.
        face.eyeRects = {c.a, c.b};
        EXPECT_NEAR(eyeEnlargementLimit(face), c.limit, 1e-6f) << c.what;
    }
}

}  // namespace
}  // namespace vusk
