// What the blur family's effects have in common: their parameters, how they
// are made, the copy at their defaults and the refusal of a mismatched output.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/BlurEffect.h"
#include "effects/detail/BlurFamily.h"
#include "effects/detail/CloneAndStampEffect.h"
#include "effects/detail/GaussianBlurEffect.h"
#include "effects/detail/HighPassFilterEffect.h"
#include "effects/detail/ImageSoftenerEffect.h"
#include "effects/detail/SmartBlurEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

// The expected range and default of one parameter. All three are compared exactly.
struct Slider {
    const char* name;
    float min, max, def;
};

// One effect as the tests below see it: make builds it directly, without the factory, and
// registered tells whether the factory must also be able to make it from id. The tests loop over
// these rows, so a new row is covered by each of those loops.
struct Family {
    const char* id;
    bool registered;
    std::function<std::shared_ptr<Effect>()> make;
    // Listed in the order of the effect's own parameters, since the two lists are compared index
    // by index.
    std::vector<Slider> sliders;
    // Slider values that switch the effect on.
    std::vector<std::pair<const char*, float>> on;
};

// The table is built on the first call and shared by the tests. It holds functions rather than
// effects, so each test works on new effects whose sliders nobody has moved.
const std::vector<Family>& family() {
    // clang-format off
    static const std::vector<Family> all = {
        {"VUSKHighPassFilterEffect", true, [] { return std::make_shared<HighPassFilterEffect>(); },
         {{"Radius", 0, 30, 0}}, {{"Radius", 10}}},
        {"VUSKSimpleBlurEffect", true, [] { return std::make_shared<BlurEffect>(); },
         {{"radius", 1, 55, 35}, {"blurType", 1, 3, 1}}, {{"radius", 5}}},
        {"VUSKCloneAndStampEffect", true, [] { return std::make_shared<CloneAndStampEffect>(); },
         {{"cpx", 0, 100, 0}, {"cpy", 0, 100, 0}, {"spx", 0, 100, 0}, {"spy", 0, 100, 0}}, {{"spx", 30}}},
        {"VUSKSmartBlurEffect", true, [] { return std::make_shared<SmartBlurEffect>(); },
         {{"Amount", 0, 100, 0}, {"Smooth", 0, 200, 100}, {"Boost", 0, 100, 0}}, {{"Amount", 80}}},
        {"VUSKImageSoftenerEffect", false, [] { return std::make_shared<ImageSoftenerEffect>(); },
         {{"Amount", 0, 100, 0}, {"Epsilon", 0, 100, 5}, {"Radius", 0, 100, 50}}, {{"Amount", 80}}},
        {"VUSKGaussianBlurEffect", false, [] { return std::make_shared<GaussianBlurEffect>(); },
         {{"Opacity", 0, 100, 0}, {"Amount", 0, 100, 20}}, {{"Opacity", 60}, {"Amount", 90}}},
    };
    // clang-format on
    return all;
}

TEST(BlurFamily, ParametersAndFactoryEntries) {
    for (const Family& f : family()) {
        const auto made = f.make();
        EXPECT_EQ(made->id(), f.id);
        // A difference in count has to end the test here, because the loop below uses one index
        // for both lists and would run past the end of the shorter one.
        ASSERT_EQ(made->parameters().size(), f.sliders.size()) << f.id;
        for (std::size_t i = 0; i < f.sliders.size(); ++i) {
            const Parameter& p = made->parameters()[i];
            EXPECT_EQ(p.name(), f.sliders[i].name) << f.id;
            EXPECT_EQ(p.minValue(), f.sliders[i].min) << f.id << " " << p.name();
            EXPECT_EQ(p.maxValue(), f.sliders[i].max) << f.id << " " << p.name();
            EXPECT_EQ(p.defaultValue(), f.sliders[i].def) << f.id << " " << p.name();
            EXPECT_FALSE(p.isHidden()) << f.id << " " << p.name();
        }
        // Only the simple blur changes the picture at its defaults.
        EXPECT_EQ(made->isNeedProcessing(), std::string(f.id) == "VUSKSimpleBlurEffect") << f.id;
        std::shared_ptr<Effect> fromFactory;
        // What the factory prints is captured and shown only if the expectation below fails. An
        // unregistered id must give a null pointer, not an exception.
        const std::string said =
            test::captureStderr([&] { fromFactory = EffectFactory::instance().makeEffectWithID(f.id, nullptr); });
        EXPECT_EQ(fromFactory != nullptr, f.registered) << f.id << ": " << said;
        if (fromFactory) {
            // typeid needs the objects themselves to report their dynamic types. Applied to the
            // two shared pointers it would compare std::shared_ptr<Effect> with itself and pass
            // for any pair of effects.
            const Effect& registered = *fromFactory;
            const Effect& direct = *made;
            EXPECT_EQ(typeid(registered), typeid(direct)) << f.id;
        }
    }
}

TEST(BlurFamily, AtTheirDefaultsTheEffectsCopyTheInput) {
    // The simple blur is on at its default radius; the others are off.
    const auto in = test::makeRandomImage(23, 17, 5);
    for (const Family& f : family()) {
        if (std::string(f.id) == "VUSKSimpleBlurEffect") continue;
        auto effect = f.make();
        auto ctx = test::callOn(in);
        ASSERT_TRUE(effect->processImage(ctx)) << f.id;
        // Exact equality: an effect that is off must hand the samples on, not recompute them with
        // rounding.
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << f.id;
    }
}

// The refusal has three parts, checked in turn: a false result with the message on stderr, the
// caller's picture still in the context, and its pixels untouched.
TEST(BlurFamily, AnOutputOfAnotherSizeIsRefusedAndLeftAlone) {
    const auto in = test::makeRandomImage(16, 12, 9);
    struct Shape {
        int w, h;
    };
    for (const Family& f : family()) {
        // One column too few, one row too many, half and double the size. Larger outputs could
        // hold the whole result, yet they must be refused as well, so a check for enough room
        // would not do.
        for (const Shape& s : {Shape{15, 12}, Shape{16, 13}, Shape{8, 6}, Shape{32, 24}}) {
            // Switched on, so that it would otherwise write.
            auto effect = f.make();
            for (const auto& [name, value] : f.on) test::setSlider(*effect, name, value);
            // The fill of -3 marks pixels nobody has written. Only green is read back, which is
            // enough to notice a pixel written as a whole.
            auto out = test::makeImage(s.w, s.h, PixelRGB<float>(-3.0f));
            EffectCallContext ctx(in, out, nullptr, in->rect(), test::fakeSourceImage(16, 12), nullptr);
            // It starts as true so that only a refusal by the effect can make the expectation
            // below pass.
            bool ok = true;
            const std::string said = test::captureStderr([&] { ok = effect->processImage(ctx); });
            EXPECT_FALSE(ok) << f.id;
            EXPECT_NE(said.find("Output image doesn't match the input image"), std::string::npos)
                << f.id << ": " << said;
            // The effect may not get round the mismatch by putting a picture of the right size
            // into the context.
            EXPECT_EQ(ctx.outImage, out) << f.id;
            for (std::size_t i = 0; i < out->area(); ++i) ASSERT_EQ(out->data()[i].g, -3.0f) << f.id;
        }
    }
}

TEST(BlurFamily, SourceToRegionScaleFallsBackToOne) {
    const auto in = test::makeImage(100, 50);
    struct Case {
        const char* what;
        std::shared_ptr<Image> source;
        _Rect<int> region;
        float scale;
    };
    // The scale is the source's width over the region's width: 400 / 200 = 2 for the second case.
    // The first gives 400 / 400 = 1 although the input is only 100 wide, so the input's own size
    // plays no part. A zero or negative region width must not reach the division, and gives 1 like
    // a missing source.
    const Case cases[] = {
        {"whole source at a quarter", test::fakeSourceImage(400, 200), {0, 0, 400, 200}, 1.0f},
        {"a region of half the width", test::fakeSourceImage(400, 200), {100, 0, 200, 100}, 2.0f},
        {"no source image", nullptr, {0, 0, 400, 200}, 1.0f},
        {"a region without width", test::fakeSourceImage(400, 200), {0, 0, 0, 200}, 1.0f},
        {"a negative region width", test::fakeSourceImage(400, 200), {0, 0, -5, 200}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(sourceToRegionScale(test::callOn(in, c.region, c.source)), c.scale) << c.what;
}

}  // namespace
}  // namespace vusk
