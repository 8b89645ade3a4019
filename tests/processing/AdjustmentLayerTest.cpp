/*
 * Exercises an adjustment layer as an ordered list of shared effects with a processing flag and an
 * optional link to a base image layer. A small effect that changes no pixels stands in the list,
 * so the tests can follow identity, order and forwarded calls without real image work. Errors are
 * expected on stderr together with a harmless return value, so those calls run inside
 * captureStderr. The later tests follow what survives a copy, an assignment and a conversion to an
 * image layer and back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "LayerEffectsSupport.h"
#include "common/TestUtil.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"

using namespace vusk;
using namespace vusk::test;

namespace {

constexpr char kTestEffectId[] = "VUSKTestLayerEffect";

// Reports success without touching the image and counts clearCache calls, so a test can see the
// layer pass the call on.
class CountingEffect : public Effect {
public:
    // The defaults are filled in this constructor because a virtual call made while the base is
    // being built would not reach the override below.
    CountingEffect() : Effect(kTestEffectId) { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override { return {Parameter("Amount", 0.0f, 1.0f, 0.0f)}; }
    bool processImage(EffectCallContext&) override { return true; }
    void clearCache() override { ++clears; }
    int clears = 0;
};

VUSK_REGISTER_EFFECT(CountingEffect, kTestEffectId)

std::shared_ptr<CountingEffect> effect() { return std::make_shared<CountingEffect>(); }

}  // namespace

TEST(AdjustmentLayerTest, EffectListOperations) {
    AdjustmentLayer layer(4);
    EXPECT_EQ(layer.level(), 4u);
    EXPECT_TRUE(layer.isNeedProcessing());
    EXPECT_EQ(layer.type(), ADJUSTMENT_LAYER);
    const auto a = effect(), b = effect(), c = effect();
    layer.pushBackEffect(a);
    layer.pushBackEffect(b);
    layer.setNeedProcessing(false);
    // An index past the end appends: the list becomes a, b, c, so c sits at index 2.
    EXPECT_TRUE(layer.insertEffectAtIndex(c, 100));
    EXPECT_EQ(layer.effectAtIndex(2), c);
    // The same object may be listed twice. The list is now c, a, b, c, and removing index 0 leaves
    // a, b, c.
    EXPECT_TRUE(layer.insertEffectAtIndex(c, 0));
    EXPECT_EQ(layer.effectIndex(c), 0) << "the first occurrence";
    EXPECT_TRUE(layer.removeEffectAtIndex(0));
    EXPECT_EQ(layer.effectsCount(), 3u);

    // With three effects the valid indexes are 0 to 2, so 3 is the first one refused.
    std::string err = test::captureStderr([&] { EXPECT_FALSE(layer.removeEffectAtIndex(3)); });
    EXPECT_NE(err.find("Index is out of bounds!"), std::string::npos);
    EXPECT_EQ(layer.effectsCount(), 3u);
    EXPECT_EQ(layer.effectAtIndex(3), nullptr);
    EXPECT_EQ(layer.effectIndex(effect()), -1) << "an equal but distinct effect";

    err = test::captureStderr([&] { EXPECT_TRUE(layer.getEffectParameters(7).empty()); });
    EXPECT_NE(err.find("Incorrect effectIdx"), std::string::npos);
    // Each effect here has one parameter, so three effects give three in total.
    EXPECT_EQ(layer.getEffectParameters(0).size(), 1u);
    EXPECT_EQ(layer.getAllEffectsParameters().size(), 3u);

    EXPECT_TRUE(layer.removeEffect(b));
    EXPECT_FALSE(layer.removeEffect(b));
    EXPECT_EQ(layer.effectsCount(), 2u);
    // The list is now a, c; clearing the layer reaches a exactly once.
    layer.clearCache();
    EXPECT_EQ(a->clears, 1);
}

TEST(AdjustmentLayerTest, NeedProcessingFollowsTheEffects) {
    AdjustmentLayer layer;
    const auto e = effect();
    layer.pushBackEffect(e);
    // A raised effect shows through the layer's own flag, so both are lowered to get a settled
    // start.
    e->setNeedRecompute(false);
    layer.setNeedProcessing(false);
    EXPECT_FALSE(layer.isNeedProcessing());
    e->setNeedRecompute(true);
    EXPECT_TRUE(layer.isNeedProcessing());
    e->setNeedRecompute(false);
    EXPECT_TRUE(layer.isNeedProcessing()) << "stays raised until the processor lowers it";
}

TEST(AdjustmentLayerTest, LensCorrectionLayer) {
    auto image = std::make_shared<ImageLayer>(makeImage({4, 4}, PixelRGB<float>(0.5f), false));
    AdjustmentLayer layer;
    // No base image layer is set yet, which is reported but does not stop the effect from being
    // added.
    std::string err = test::captureStderr([&] { layer.pushBackEffect(std::make_shared<TestLensCorrection>()); });
    EXPECT_NE(err.find("Adjustment layer must have base image layer"), std::string::npos);
    EXPECT_TRUE(layer.isLensCorrectionLayer()) << "the effect is kept";
    layer.pushBackEffect(effect());
    EXPECT_FALSE(layer.isLensCorrectionLayer());

    AdjustmentLayer linked;
    linked.setBaseImageLayer(image);
    // Lowered first, so that the raised flag below can come only from pushing the lens correction.
    image->setNeedProcessing(false);
    err = test::captureStderr([&] { linked.pushBackEffect(std::make_shared<TestLensCorrection>()); });
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(image->isNeedProcessing());
    EXPECT_EQ(linked.getBaseImageLayer(), image);
}

TEST(AdjustmentLayerTest, CopyAndAssignmentCloneTheEffects) {
    AdjustmentLayer source(2);
    const auto e = effect();
    source.pushBackEffect(e);
    source.setBaseImageLayer(std::make_shared<ImageLayer>(makeImage({2, 2}, PixelRGB<float>(0.5f), false)));

    struct Case {
        const char* name;
        std::function<std::shared_ptr<AdjustmentLayer>()> make;
        // The copy constructor leaves the link to the base image layer empty, while assignment
        // takes it over from the source.
        bool keepsBaseImageLayer;
    } cases[] = {
        {"copy", [&] { return std::make_shared<AdjustmentLayer>(source); }, false},
        {"assignment",
         [&] {
             auto assigned = std::make_shared<AdjustmentLayer>();
             // The target starts with an effect of its own; a count of 1 after the assignment
             // shows that the list is replaced, not extended.
             assigned->pushBackEffect(effect());
             *assigned = source;
             return assigned;
         },
         true},
    };
    for (const auto& c : cases) {
        const auto layer = c.make();
        ASSERT_EQ(layer->effectsCount(), 1u) << c.name;
        EXPECT_NE(layer->effectAtIndex(0), e) << c.name;
        EXPECT_EQ(layer->effectAtIndex(0)->id(), kTestEffectId) << c.name;
        EXPECT_EQ(layer->getBaseImageLayer(), c.keepsBaseImageLayer ? source.getBaseImageLayer() : nullptr) << c.name;
        // Writes through the clone; the source effect must still read 0, which proves that the two
        // share no parameter storage.
        layer->effectAtIndex(0)->parameters().list[0].setValue(0.7f);
        EXPECT_FLOAT_EQ(e->getCurrentParameters()[0].value(), 0.0f) << c.name;
    }
    EXPECT_EQ(std::dynamic_pointer_cast<AdjustmentLayer>(source.copy())->effectsCount(), 1u);
}

TEST(AdjustmentLayerTest, ConvertLayer) {
    auto adjustment = std::make_shared<AdjustmentLayer>(5);
    adjustment->pushBackEffect(effect());
    adjustment->pushBackEffect(effect());
    adjustment->setOpacity(0.4f);
    adjustment->setEffectAmount(0.3f);
    adjustment->setBlendMode(SCREEN);
    const auto image = makeImage({4, 4}, PixelRGB<float>(0.5f), false);
    // Opacity 0.4 and SCREEN carry over, but level 5 and effect amount 0.3 do not: the image layer
    // has level 0 and amount 1. It holds the given image itself, not a copy.
    const auto converted = convertLayer(std::shared_ptr<const AdjustmentLayer>(adjustment), image);
    EXPECT_FLOAT_EQ(converted->opacity(), 0.4f);
    EXPECT_EQ(converted->blendMode(), SCREEN);
    EXPECT_EQ(converted->getSourceImage(), image);
    EXPECT_EQ(converted->level(), 0u);
    EXPECT_FLOAT_EQ(converted->getEffectAmount(), 1.0f);

    // The way back restores neither the two effects nor a link to the image layer it was made
    // from.
    const auto back = convertLayer(std::shared_ptr<const ImageLayer>(converted));
    EXPECT_FALSE(back->hasEffects());
    EXPECT_FLOAT_EQ(back->opacity(), 0.4f);
    EXPECT_EQ(back->getBaseImageLayer(), nullptr);

    // A null source is reported, yet the result is still a layer holding the image, so the caller
    // does not receive null.
    std::shared_ptr<ImageLayer> fromNull;
    const std::string err =
        test::captureStderr([&] { fromNull = convertLayer(std::shared_ptr<const AdjustmentLayer>{}, image); });
    EXPECT_NE(err.find("Can't convert layer"), std::string::npos);
    ASSERT_TRUE(fromNull);
    EXPECT_EQ(fromNull->getSourceImage(), image);
}
