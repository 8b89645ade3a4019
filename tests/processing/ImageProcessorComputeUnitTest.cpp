/*
 * Exercises the unit that turns a stack of layers into a list of operations, runs them at full and
 * thumbnail size, and keeps intermediate states for the next run. A run goes in a fixed order:
 * settings, layers, outputs, then process. Pictures start at a flat 0.5 and the effects add a
 * constant, so a result is 0.5 plus the amounts, while the effects' run counters tell what was
 * executed and what was restored. The cache tests keep one unit and the same layers across runs,
 * since the states live in the unit; the others use a fresh unit.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "LayerEffectsSupport.h"
#include "ProcessingTestSupport.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessorComputeUnit.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// Large enough for a thumbnail that has pixels, unlike the tiny sizes tried further down.
constexpr _Size<int> kSize{8, 6};

using Sequence = std::vector<std::pair<OperationType, const BaseLayer*>>;

// Reduces the operations to pairs that compare with ==. The raw pointers serve as identities, so
// the caller must keep the layers alive while it compares.
Sequence sequenceOf(const ImageProcessorComputeUnit& unit) {
    Sequence s;
    for (const auto& op : unit.operations()) s.emplace_back(op.type, op.layer.get());
    return s;
}

std::shared_ptr<ImageLayer> imageLayer(bool raw = false) {
    auto layer = std::make_shared<ImageLayer>(makeImage(kSize, PixelRGB<float>(0.5f), raw));
    layer->setTransform(canvasSettings(kSize));
    return layer;
}

// The region covers the whole picture. Two calls give equal settings, which is what lets the cache
// survive from one run to the next.
ImageProcessorSettings runSettings(bool useCache) {
    ImageProcessorSettings s;
    s.processingROI = {0.0f, 0.0f, static_cast<float>(kSize.width), static_cast<float>(kSize.height)};
    s.processingSize = kSize;
    s.useCache = useCache;
    return s;
}

// One run as the processor drives it.
class CachedStackTest : public testing::Test {
protected:
    // effects[i] is the effect inside adjustments[i], so a test edits a layer and reads its
    // counter through the same index. Untouched, the stack yields 0.5 + 0.1 + 0.2 + 0.3 = 1.1.
    void SetUp() override {
        image = imageLayer();
        for (float amount : {0.1f, 0.2f, 0.3f}) {
            effects.push_back(addEffect(amount));
            adjustments.push_back(adjustmentWith(effects.back()));
            adjustments.back()->setTransform(canvasSettings(kSize));
        }
    }

    // The layer list is rebuilt from the members on each call, so a changed amount or a shortened
    // stack takes effect at the next run, while the unit and its cache carry over.
    void run(ImageProcessorSettings s = runSettings(true)) {
        unit.setSettings(s);
        std::list<std::shared_ptr<BaseLayer>> layers{image};
        for (const auto& a : adjustments) layers.push_back(a);
        unit.setLayers(layers);
        unit.prepareOutputs(defaultThumbnailSize(kSize), TOLVA_RGB, {});
        unit.process({});
    }

    std::vector<int> runs() const {
        std::vector<int> r;
        for (const auto& e : effects) r.push_back(e->runs);
        return r;
    }

    // Needs a completed run: after a stopped one result() is null.
    float resultRed() const { return unit.result()->at(3, 3).r; }

    ImageProcessorComputeUnit unit;
    std::shared_ptr<ImageLayer> image;
    std::vector<std::shared_ptr<AddEffect>> effects;
    std::vector<std::shared_ptr<AdjustmentLayer>> adjustments;
};

}  // namespace

// The levels are 1, 2, 1. The second layer sits inside the first, so the first one's blend waits
// until the second has been computed and blended, and closes before the third, back at level 1,
// opens its own.
TEST(OperationListTest, NestedBlendsCloseByLevel) {
    const auto i = imageLayer();
    std::vector<std::shared_ptr<AdjustmentLayer>> a;
    for (std::size_t level : {1u, 2u, 1u}) {
        a.push_back(adjustmentWith(addEffect(0.1f), level));
        // Partial opacity is what brings in the push and blend pair; the plain stack in the next
        // test has computes alone.
        a.back()->setOpacity(0.5f);
    }
    ImageProcessorComputeUnit unit;
    unit.setSettings(runSettings(false));
    unit.setLayers({i, a[0], a[1], a[2]});
    const Sequence expected{{OPERATION_COMPUTE, i.get()},    {OPERATION_PUSH_BLEND, a[0].get()},
                            {OPERATION_COMPUTE, a[0].get()}, {OPERATION_PUSH_BLEND, a[1].get()},
                            {OPERATION_COMPUTE, a[1].get()}, {OPERATION_BLEND, a[1].get()},
                            {OPERATION_BLEND, a[0].get()},   {OPERATION_PUSH_BLEND, a[2].get()},
                            {OPERATION_COMPUTE, a[2].get()}, {OPERATION_BLEND, a[2].get()}};
    EXPECT_EQ(sequenceOf(unit), expected);
}

TEST(OperationListTest, PlainStackWithoutCacheIsComputesOnly) {
    const auto i = imageLayer();
    const auto a1 = adjustmentWith(addEffect(0.1f), 1), a2 = adjustmentWith(addEffect(0.1f), 1);
    ImageProcessorComputeUnit unit;
    unit.setSettings(runSettings(false));
    unit.setLayers({i, a1, a2});
    const Sequence expected{{OPERATION_COMPUTE, i.get()}, {OPERATION_COMPUTE, a1.get()}, {OPERATION_COMPUTE, a2.get()}};
    EXPECT_EQ(sequenceOf(unit), expected);
}

// The develop comes before the push, and the pair of effect amount operations then encloses the
// computes of the image and of both layers, so the amount applies to the stack as a whole.
TEST(OperationListTest, RawImageAskingForItsEffectAmountIsDevelopedAndBlendedLast) {
    const auto i = imageLayer(true);
    i->setEffectAmount(0.5f);
    ASSERT_TRUE(i->isNeedProcessAmount());
    const auto a1 = adjustmentWith(addEffect(0.1f), 1), a2 = adjustmentWith(addEffect(0.1f), 1);
    ImageProcessorComputeUnit unit;
    unit.setSettings(runSettings(true));
    unit.setLayers({i, a1, a2});
    const Sequence expected{{OPERATION_DEVELOP, i.get()},  {OPERATION_PUSH_BLEND_EFFECT_AMOUNT, i.get()},
                            {OPERATION_COMPUTE, i.get()},  {OPERATION_COMPUTE, a1.get()},
                            {OPERATION_COMPUTE, a2.get()}, {OPERATION_BLEND_EFFECT_AMOUNT, i.get()}};
    EXPECT_EQ(sequenceOf(unit), expected);
}

TEST_F(CachedStackTest, SecondRunRestoresEverything) {
    run();
    EXPECT_EQ(runs(), (std::vector<int>{2, 2, 2}));  // the full pass and the thumbnail pass
    EXPECT_NEAR(resultRed(), 1.1f, 1e-5f);
    EXPECT_NEAR(unit.thumbnailResult()->at(1, 1).r, 1.1f, 1e-5f);
    // One state for the image layer and one for each of the three adjustment layers.
    EXPECT_EQ(unit.cache().size(), 4u);

    // Nothing changed, so the counters must stay where they are, while both the full result and
    // the thumbnail still have to come back from the cache.
    run();
    EXPECT_EQ(runs(), (std::vector<int>{2, 2, 2}));
    EXPECT_NEAR(resultRed(), 1.1f, 1e-5f);
    EXPECT_NEAR(unit.thumbnailResult()->at(1, 1).r, 1.1f, 1e-5f);
    EXPECT_EQ(unit.cache().size(), 4u);
}

TEST_F(CachedStackTest, ChangingTheMiddleLayerRerunsItAndTheLayersAbove) {
    run();
    effects[1]->setAmount(0.4f);
    run();
    // The first layer is restored and stays at 2; the changed layer and the one above it each add
    // a full and a thumbnail pass. The result becomes 0.5 + 0.1 + 0.4 + 0.3 = 1.3.
    EXPECT_EQ(runs(), (std::vector<int>{2, 4, 4}));
    EXPECT_NEAR(resultRed(), 1.3f, 1e-5f);
    // The new states take the place of the outdated ones instead of adding to them.
    EXPECT_EQ(unit.cache().size(), 4u);
    // The restored first layer's state was what the second one started from.
    ASSERT_TRUE(effects[1]->developed);
    // The developed input is the image's own 0.5, not the 0.6 that the layer below hands up.
    EXPECT_NEAR(effects[1]->developed->at(0, 0).r, 0.5f, 1e-5f);
}

TEST_F(CachedStackTest, EffectsAfterARestoredImageLayerGetTheLoadedImageAsDevelopedInput) {
    run();
    // Changing the lowest effect leaves the image layer as the only state that can be restored, so
    // the three effects all run again.
    effects[0]->setAmount(0.15f);
    run();
    EXPECT_EQ(runs(), (std::vector<int>{4, 4, 4}));
    ASSERT_TRUE(effects[0]->developed);
    // Not the fill colour the working image held when the image layer was restored.
    EXPECT_NEAR(effects[0]->developed->at(0, 0).r, 0.5f, 1e-5f);
    EXPECT_NEAR(resultRed(), 1.15f, 1e-5f);
}

TEST_F(CachedStackTest, DraggingOneEffectStoresNoStatesAfterIt) {
    run();
    // A single change does not count as dragging yet, and the states above it are stored as usual.
    // Only the second change in a row to the same effect stops that.
    effects[1]->setAmount(0.25f);
    run();
    EXPECT_EQ(unit.cache().size(), 4u);
    effects[1]->setAmount(0.3f);
    run();
    // The image layer and the first adjustment layer stay; nothing is stored from the dragged one on.
    EXPECT_EQ(unit.cache().size(), 2u);
    // Leaving states out of the cache must not alter the picture: 0.5 + 0.1 + 0.3 + 0.3 = 1.2.
    EXPECT_NEAR(resultRed(), 1.2f, 1e-5f);
    // Changing a different effect ends the drag, and the cache fills up to four states again.
    effects[2]->setAmount(0.35f);
    run();
    EXPECT_EQ(unit.cache().size(), 4u);
}

// A stopped run may leave states half done, so the cache is emptied and no result is offered. The
// following run then has nothing to restore and must execute each effect again.
TEST_F(CachedStackTest, StoppedRunEmptiesTheCacheAndTheNextRunExecutesEverything) {
    run();
    auto s = runSettings(true);
    s.stopProcessing = std::make_shared<bool>(false);
    effects[0]->setAmount(0.15f);
    effects[0]->stopAfterRun = true;
    run(s);
    EXPECT_TRUE(unit.cache().empty());
    EXPECT_FALSE(unit.result());
    // The interrupted effect is marked for another run; the layers above were not reached.
    EXPECT_TRUE(effects[0]->isNeedRecompute());
    // The interrupted effect goes from 2 to 4, while the two above keep the 2 of the first run.
    EXPECT_EQ(runs(), (std::vector<int>{4, 2, 2}));

    effects[0]->stopAfterRun = false;
    // Called with fresh settings, which carry no stop flag.
    run();
    EXPECT_EQ(runs(), (std::vector<int>{6, 4, 4}));
    EXPECT_NEAR(resultRed(), 1.15f, 1e-5f);
    EXPECT_EQ(unit.cache().size(), 4u);
}

TEST_F(CachedStackTest, BlendedLayerIsMixedByOpacityAndItsTrailingBlendIsNotStored) {
    // Keeps the lowest effect and its layer; run() builds its list from these vectors, so the
    // upper two layers drop out.
    adjustments.resize(1);
    effects.resize(1);
    adjustments[0]->setOpacity(0.5f);
    run();
    // The layer alone would give 0.5 + 0.1 = 0.6; at half opacity over 0.5 that makes 0.55.
    EXPECT_NEAR(resultRed(), 0.55f, 1e-5f);
    // Compute of the image and of the layer; the final blend is always executed.
    EXPECT_EQ(unit.cache().size(), 2u);
    run();
    // The compute is restored, so the counter stays at 2, yet the blend has to be done again for
    // the result to be right.
    EXPECT_EQ(runs(), (std::vector<int>{2}));
    EXPECT_NEAR(resultRed(), 0.55f, 1e-5f);
}

TEST_F(CachedStackTest, NewRegionOrSizeClearsTheCache) {
    run();
    auto s = runSettings(true);
    // Equal settings must leave the cache alone; the changed size below then empties it.
    unit.setSettings(s);
    EXPECT_EQ(unit.cache().size(), 4u);
    s.processingSize = {4, 3};
    unit.setSettings(s);
    EXPECT_TRUE(unit.cache().empty());
    auto exporting = runSettings(true);
    exporting.exportMode = true;
    // Fills the cache again, so that finding it empty afterwards is the work of the export
    // settings. These still have useCache set, so export mode overrides it.
    run();
    unit.setSettings(exporting);
    EXPECT_FALSE(unit.isCacheEnabled());
    EXPECT_TRUE(unit.cache().empty());
}

namespace {

// Adds its amount and notes what its full pass was handed as the thumbnail.
class ThumbnailNotingEffect : public AddEffect {
public:
    bool processImage(EffectCallContext& ctx) override {
        if (ctx.inImage->width() < 1 || ctx.inImage->height() < 1) ++emptyInputs;
        // Present in the full pass only, so the thumbnail pass that follows does not overwrite the
        // noted colour.
        if (ctx.inThumbnail) {
            if (ctx.inThumbnail->width() < 1 || ctx.inThumbnail->height() < 1)
                ++emptyInputs;
            else
                seenThumbnailRed = ctx.inThumbnail->at(0, 0).r;
        }
        return AddEffect::processImage(ctx);
    }
    int emptyInputs = 0;
    // Stays at -1, a value no picture here has, if no usable thumbnail was handed over.
    float seenThumbnailRed = -1.0f;
};

// Keeps the unit with its effects after the run, in stack order, so that back() is the topmost
// effect.
struct StackRun {
    ImageProcessorComputeUnit unit;
    std::vector<std::shared_ptr<ThumbnailNotingEffect>> effects;
};

// A grey 0.5 image under one layer per amount, run once without a cache.
std::unique_ptr<StackRun> runStack(_Size<int> size, bool exportMode, const std::vector<float>& amounts) {
    auto run = std::make_unique<StackRun>();
    auto image = std::make_shared<ImageLayer>(makeImage(size, PixelRGB<float>(0.5f), false));
    image->setTransform(canvasSettings(size));
    std::list<std::shared_ptr<BaseLayer>> layers{image};
    for (float amount : amounts) {
        auto effect = std::make_shared<ThumbnailNotingEffect>();
        effect->setAmount(amount);
        run->effects.push_back(effect);
        auto layer = adjustmentWith(effect);
        layer->setTransform(canvasSettings(size));
        layers.push_back(layer);
    }
    ImageProcessorSettings s;
    s.processingROI = {0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
    s.processingSize = size;
    s.useCache = false;
    s.exportMode = exportMode;
    run->unit.setSettings(s);
    run->unit.setLayers(layers);
    run->unit.prepareOutputs(defaultThumbnailSize(size), TOLVA_RGB, {});
    run->unit.process({});
    return run;
}

}  // namespace

TEST(ComputeUnitPassesTest, AnExportRunsTheThumbnailPassOnlyWhereALaterEffectReadsIt) {
    struct Case {
        bool exportMode;
        std::vector<float> amounts;
        std::vector<int> runs;  // processImage calls per effect
        bool thumbnailCurrent;
    };
    // An effect's thumbnail pass feeds the next effect. In an export the last one has no reader,
    // so three effects run 2, 2 and 1 times and the final thumbnail is not current; otherwise the
    // last effect runs its thumbnail pass too.
    const Case cases[] = {
        {true, {0.1f}, {1}, false},
        {true, {0.1f, 0.2f, 0.3f}, {2, 2, 1}, false},
        {false, {0.1f}, {2}, true},
        {false, {0.1f, 0.2f, 0.3f}, {2, 2, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "export " << c.exportMode << ", " << c.amounts.size() << " effect(s)");
        const auto run = runStack(kSize, c.exportMode, c.amounts);
        float expected = 0.5f, seenByLast = 0.5f;
        std::vector<int> runs;
        for (std::size_t i = 0; i < c.amounts.size(); ++i) {
            runs.push_back(run->effects[i]->runs);
            // Taken before the effect's own amount is added, because an effect sees its input.
            // With 0.1, 0.2 and 0.3 the last one sees 0.5 + 0.1 + 0.2 = 0.8, and the result is
            // 1.1.
            if (i + 1 == c.amounts.size()) seenByLast = expected;
            expected += c.amounts[i];
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(run->unit.effectsSucceeded());
        EXPECT_NEAR(run->unit.result()->at(3, 3).r, expected, 1e-5f);
        // Every effect analyses the thumbnail of its own input, in both modes.
        EXPECT_NEAR(run->effects.back()->seenThumbnailRed, seenByLast, 1e-5f);
        EXPECT_EQ(run->unit.thumbnailCurrent(), c.thumbnailCurrent);
        if (c.thumbnailCurrent) {
            EXPECT_NEAR(run->unit.thumbnailResult()->at(0, 0).r, expected, 1e-5f);
        }
    }
}

TEST(ComputeUnitPassesTest, TinyAndThinImagesRunWithoutAnEmptyThumbnail) {
    // Each of these has a thumbnail with no pixels.
    const _Size<int> sizes[] = {{1, 1}, {2, 2}, {3, 3}, {1, 9}, {9, 1}, {200, 1}};
    for (const _Size<int> size : sizes) {
        for (const bool exportMode : {true, false}) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " export " << exportMode);
            const auto run = runStack(size, exportMode, {0.1f, 0.2f});
            EXPECT_TRUE(run->unit.effectsSucceeded());
            for (const auto& effect : run->effects) {
                EXPECT_EQ(effect->emptyInputs, 0);
                // The thumbnail pass is left out in both modes, so one run is the full count even
                // outside an export.
                EXPECT_EQ(effect->runs, 1);
            }
            // The last pixel exists in each of these sizes, down to 1 by 1, where a fixed position
            // such as (3, 3) would lie outside.
            EXPECT_NEAR(run->unit.result()->at(size.width - 1, size.height - 1).r, 0.8f, 1e-5f);
        }
    }
}

namespace {

// Adds its amount; may say it writes in place, and notes whether it was
// handed one image as input and output, and which block the pool hands its
// full-size pass for planes as large as the picture in pages given back.
class InPlaceAddEffect : public AddEffect {
public:
    // Only states what the effect is able to do; the unit decides, and inPlaceRuns records what it
    // decided.
    bool writesInPlace() const override { return inPlaceCapable; }
    bool processImage(EffectCallContext& ctx) override {
        if (ctx.inImage == ctx.outImage) ++inPlaceRuns;
        if (ctx.inThumbnail) {
            // The block goes back to the pool at the end of this scope. Only its address is kept,
            // for comparison, and must not be read through.
            const PoolBlock planes(planeBytes, PoolBlock::InIdleBlock{});
            planesBlock = planes.as<unsigned char>();
        }
        return AddEffect::processImage(ctx);
    }
    bool inPlaceCapable = true;
    int inPlaceRuns = 0;
    // Has to be set before the run, since the full pass requests a block of this size.
    std::uint64_t planeBytes = 0;
    const unsigned char* planesBlock = nullptr;
};

}  // namespace

TEST(ComputeUnitPassesTest, OnlyTheLastEffectOfAnExportThatConsumesItsSourceWritesIntoThePictureItReads) {
    // In place, a single effect's result is the opened picture's own buffer
    // and the last of two writes into the first one's; anywhere else the
    // source must keep its pixels, since the host may read it again. An
    // effect in place leaves the idle block of the picture's size that the
    // host warmed to the effect's own planes; a back buffer takes it anywhere
    // else.
    struct Case {
        const char* name;
        bool exportMode, consumeSource, capable;
        int effects;
        bool lastInPlace, resultIsSource, planesInWarmBlock;
    };
    // The first two rows meet the three conditions: export, consumed source, capable effect. Each
    // of the other rows switches off one of them, and that alone must keep the source untouched.
    const Case cases[] = {
        {"export consuming", true, true, true, 1, true, true, true},
        {"export consuming, two effects", true, true, true, 2, true, false, false},
        {"export keeping the source", true, false, true, 1, false, false, false},
        {"an effect that reads apart", true, true, false, 1, false, false, false},
        {"interactive", false, true, true, 1, false, false, false},
    };
    const std::uint64_t pictureBytes = std::uint64_t(kSize.width) * kSize.height * sizeof(PixelRGB<float>);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Image> source = makeImage(kSize, PixelRGB<float>(0.5f), false);
        // Holds on to the picture's own buffer, so its address can be compared with the result's
        // and its pixels read after the run.
        const auto pixels = source->imageData({}, {}, false);
        // Idle, and the block of this size freed last, as the host leaves it.
        unsigned char* const warm = MemoryManager::instance()->allocate(pictureBytes);
        MemoryManager::instance()->free(warm);
        auto image = std::make_shared<ImageLayer>(source);
        image->setTransform(canvasSettings(kSize));
        std::list<std::shared_ptr<BaseLayer>> layers{image};
        std::vector<std::shared_ptr<InPlaceAddEffect>> effects;
        for (int i = 0; i < c.effects; ++i) {
            effects.push_back(std::make_shared<InPlaceAddEffect>());
            effects.back()->setAmount(0.25f);
            effects.back()->inPlaceCapable = c.capable;
            effects.back()->planeBytes = pictureBytes;
            auto layer = adjustmentWith(effects.back());
            layer->setTransform(canvasSettings(kSize));
            layers.push_back(layer);
        }
        ImageProcessorSettings s = runSettings(false);
        s.exportMode = c.exportMode;
        s.consumeSource = c.consumeSource;
        ImageProcessorComputeUnit unit;
        unit.setSettings(s);
        unit.setLayers(layers);
        unit.prepareOutputs(defaultThumbnailSize(kSize), TOLVA_RGB, {});
        unit.process({});
        ASSERT_TRUE(unit.effectsSucceeded());
        EXPECT_NEAR(unit.result()->at(3, 3).r, 0.5f + 0.25f * c.effects, 1e-5f);
        // Compares addresses, since equal pixels would not show whose buffer was written.
        EXPECT_EQ(unit.result().get() == pixels.get(), c.resultIsSource);
        EXPECT_EQ(effects.back()->inPlaceRuns, c.lastInPlace ? 1 : 0);
        for (std::size_t i = 0; i + 1 < effects.size(); ++i) EXPECT_EQ(effects[i]->inPlaceRuns, 0);
        EXPECT_EQ(effects.back()->planesBlock == warm, c.planesInWarmBlock);
        // A result written into the source has changed it to 0.75, so the original 0.5 can be
        // expected only in the other cases. With two effects the source survives as well, because
        // the first effect writes into a buffer of its own.
        if (!c.resultIsSource) {
            EXPECT_FLOAT_EQ(pixels->at(3, 3).r, 0.5f);
        }
    }
}
