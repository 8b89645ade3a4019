/*
 * Checks the state shared by layers: which setter raises which processing flag, and how a mask
 * becomes the working mask and thumbnail that are handed out. Setters raise flags and the tests
 * lower them again, playing the processor's part, so each check sees just the latest change. The
 * working mask is built on request, held, and rebuilt or patched when the mask or transform
 * changes. A brush controller can attach itself to a layer, supply a mask and take over these
 * requests until it is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "LayerTestSupport.h"
#include "common/TestUtil.h"
#include "retouch/BrushController.h"

using namespace vusk;
using test::PlainLayer;

namespace {

// Flags of a layer as the processor reads them.
struct Flags {
    // flagsOf and the rows of the flag table initialise this by position, so the order of the
    // fields must match both.
    bool processing, reblend, amount, lens;
};

Flags flagsOf(BaseLayer& l) {
    return {l.isNeedProcessing(), l.isNeedReblend(), l.isNeedProcessAmount(), l.isLensPreviewEffectAmountChanged()};
}

// After this the amount flag can still read true, because it also follows from an effect amount
// other than 1.
void lower(BaseLayer& l) {
    l.setNeedProcessing(false);
    l.setNeedReblend(false);
    l.setNeedProcessAmount(false);
    l.setLensPreviewEffectAmountChanged(false);
}

// The real painting controller, counting the hooks the layer calls.
class RecordingController : public BrushController {
public:
    RecordingController(std::shared_ptr<BaseLayer> layer, _Size<int> size)
        : BrushController(std::move(layer), size, false) {}
    // Disconnects while this is still a full RecordingController; after this body the preview and
    // counters used by the overrides are gone.
    ~RecordingController() override { disconnect(); }
    // Counts and then forwards, so the real working mask is still made and the layer behaves as it
    // would without the counting.
    void shouldCreateWorkingMask() override {
        ++workingMaskCalls;
        BrushController::shouldCreateWorkingMask();
    }
    void shouldCreateMaskThumbnail() override {
        ++thumbnailCalls;
        BrushController::shouldCreateMaskThumbnail();
    }
    // A preview set by the test wins; while it is null the real controller answers.
    std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) override {
        return preview ? preview : BrushController::getMaskPreviewForTransformSettings(settings);
    }
    std::shared_ptr<MaskImage> preview;
    int workingMaskCalls = 0, thumbnailCalls = 0;
};

}  // namespace

TEST(BaseLayerTest, NewLayerState) {
    PlainLayer l;
    EXPECT_TRUE(l.isNeedProcessing());
    // Full opacity, NORMAL mode and no mask leave nothing to blend, although the layer still has
    // to be processed.
    EXPECT_FALSE(l.isNeedBlend());
    EXPECT_FALSE(l.isNeedProcessAmount());
    EXPECT_EQ(l.getEffectAmount(), 1.0f);
    EXPECT_EQ(l.opacity(), 1.0f);
    EXPECT_FALSE(l.hasMask());
    // The switch is independent of having a mask, so it can be on while there is none.
    EXPECT_TRUE(l.isUseMask());
    EXPECT_TRUE(l.isEnabled());
    EXPECT_EQ(l.blendMode(), NORMAL);
    EXPECT_EQ(l.mask(), nullptr);
    EXPECT_EQ(l.workingMask(), nullptr);
    EXPECT_EQ(l.maskThumbnail(), nullptr);
    // An empty rectangle means that no part of the working mask waits to be picked up.
    EXPECT_EQ(l.getWorkingMaskUpdateRect(), _Rect<int>{});
}

TEST(BaseLayerTest, FlagTable) {
    // Rows build on one another and cannot be reordered freely. Opacity is the subtle case:
    // reaching 1 asks for full processing, while 1 to 0.5, 1 to 0 and 0 to 0.25 ask only for a
    // reblend. Setting the same level raises processing, but an unchanged opacity, enabled state
    // or blend mode raises nothing.
    struct Step {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and must act
        // through their argument.
        void (*act)(BaseLayer&);
        Flags expected;
    };
    // Each step starts from the previous one's layer with every flag lowered.
    const Step steps[] = {
        {"opacity 1 -> 0.5", [](BaseLayer& l) { l.setOpacity(0.5f); }, {false, true, false, false}},
        {"opacity 0.5 -> 0.5", [](BaseLayer& l) { l.setOpacity(0.5f); }, {false, false, false, false}},
        {"opacity 0.5 -> 1", [](BaseLayer& l) { l.setOpacity(1.0f); }, {true, false, false, false}},
        {"opacity 1 -> 0", [](BaseLayer& l) { l.setOpacity(0.0f); }, {false, true, false, false}},
        {"opacity 0 -> 0.25", [](BaseLayer& l) { l.setOpacity(0.25f); }, {false, true, false, false}},
        {"effect amount 1 -> 1", [](BaseLayer& l) { l.setEffectAmount(1.0f); }, {false, false, false, false}},
        {"effect amount 0.5", [](BaseLayer& l) { l.setEffectAmount(0.5f); }, {false, false, true, true}},
        // The amount still is not 1, so the amount pass stays wanted.
        {"need-process-amount lowered",
         [](BaseLayer& l) { l.setNeedProcessAmount(false); },
         {false, false, true, false}},
        {"effect amount 0.5 again", [](BaseLayer& l) { l.setEffectAmount(0.5f); }, {false, false, true, true}},
        {"effect amount 1", [](BaseLayer& l) { l.setEffectAmount(1.0f); }, {false, false, false, true}},
        {"level unchanged", [](BaseLayer& l) { l.setLevel(l.level()); }, {true, false, false, false}},
        {"enabled unchanged", [](BaseLayer& l) { l.setEnabled(true); }, {false, false, false, false}},
        {"disabled", [](BaseLayer& l) { l.setEnabled(false); }, {true, false, false, false}},
        {"blend mode unchanged", [](BaseLayer& l) { l.setBlendMode(NORMAL); }, {false, false, false, false}},
        {"blend mode screen", [](BaseLayer& l) { l.setBlendMode(SCREEN); }, {false, true, false, false}},
        {"use-mask off", [](BaseLayer& l) { l.setUseMask(false); }, {false, true, false, false}},
        {"tags", [](BaseLayer& l) { l.setTag("x"); }, {false, false, false, false}},
    };
    PlainLayer l;
    // A new layer has processing raised, which would otherwise show up in the first row.
    lower(l);
    for (const Step& s : steps) {
        s.act(l);
        // Taken before lower at the end of the loop wipes what the step raised.
        const Flags f = flagsOf(l);
        EXPECT_EQ(f.processing, s.expected.processing) << s.name;
        EXPECT_EQ(f.reblend, s.expected.reblend) << s.name;
        EXPECT_EQ(f.amount, s.expected.amount) << s.name;
        EXPECT_EQ(f.lens, s.expected.lens) << s.name;
        lower(l);
    }
}

TEST(BaseLayerTest, OutOfRangeValuesAreClamped) {
    PlainLayer l;
    struct Case {
        float value, stored;
    };
    // NaN compares false with both limits, so a plain two-sided clamp could let it through; it has
    // to end as 0.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{NAN, 0.0f}}) {
        // Starting from 0.5 each time makes sure the stored value comes from the call under test
        // and not from the previous case.
        l.setOpacity(0.5f);
        const std::string err = test::captureStderr([&] { l.setOpacity(c.value); });
        EXPECT_NE(err.find("Opacity isn't in range [0..1]"), std::string::npos);
        EXPECT_EQ(l.opacity(), c.stored);
    }
    // 2 is clamped to 1, where no amount pass is needed; -1 is clamped to 0, where one is.
    l.setEffectAmount(2.0f);
    EXPECT_EQ(l.getEffectAmount(), 1.0f);
    EXPECT_FALSE(l.isNeedProcessAmount());
    l.setEffectAmount(-1.0f);
    EXPECT_EQ(l.getEffectAmount(), 0.0f);
    EXPECT_TRUE(l.isNeedProcessAmount());
}

TEST(BaseLayerTest, NeedBlendConditions) {
    PlainLayer l;
    // Three separate layers isolate three reasons to blend: a mode other than NORMAL, a mask in
    // use, and an opacity below 1.
    l.setBlendMode(DARKEN);
    EXPECT_TRUE(l.isNeedBlend());
    PlainLayer masked;
    masked.createMaskWithSize({4, 4}, 0.5f);
    EXPECT_TRUE(masked.isNeedBlend());
    masked.setUseMask(false);
    // Switching the mask off raises reblend, so it is lowered to keep that pending request out of
    // the answer.
    masked.setNeedReblend(false);
    EXPECT_FALSE(masked.isNeedBlend());
    PlainLayer faded;
    faded.setOpacity(0.9f);
    EXPECT_TRUE(faded.isNeedBlend());
}

TEST(BaseLayerTest, TagsStaySortedWithoutDuplicates) {
    PlainLayer l;
    l.setTag("b");
    l.setTag("a");
    l.setTag("b");
    EXPECT_EQ(l.getTags(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(l.isTagPresent("a"));
    EXPECT_FALSE(l.isTagPresent("c"));
    l.clearTags();
    EXPECT_TRUE(l.getTags().empty());
}

TEST(BaseLayerTest, MaskLifecycle) {
    PlainLayer l;
    // The working mask takes its size from the transform's output, so the settings are given
    // before the mask is requested.
    l.setTransform(test::canvasSettings({8, 6}));
    auto m = std::make_shared<MaskImage>(_Size<int>{8, 6}, 0.25f);
    l.setMask(m);
    EXPECT_EQ(l.mask(), m) << "shared, not copied";
    const auto working = l.workingMask();
    ASSERT_TRUE(working);
    EXPECT_EQ(working->size(), (_Size<int>{8, 6}));
    EXPECT_FLOAT_EQ(working->at(3, 3), 0.25f);
    EXPECT_EQ(l.workingMask(), working) << "held until something changes";
    // Reading the rectangle also consumes it: the first call returns the full 8 by 6 area, the
    // second an empty one.
    EXPECT_EQ(l.getWorkingMaskUpdateRect(), (_Rect<int>{0, 0, 8, 6}));
    EXPECT_EQ(l.getWorkingMaskUpdateRect(), _Rect<int>{});
    const auto thumb = l.maskThumbnail();
    ASSERT_TRUE(thumb);
    // A quarter of the mask's 8 columns.
    EXPECT_EQ(thumb->width(), 2);

    std::shared_ptr<const MaskImage> constMask = m;
    // The layer hands out its mask for writing, so one received as constant has to be copied to
    // stay unchanged.
    l.setMask(constMask);
    EXPECT_NE(l.mask(), m) << "a constant mask is copied";
    EXPECT_FLOAT_EQ(l.mask()->at(0, 0), 0.25f);

    lower(l);
    l.setMask(std::shared_ptr<MaskImage>{});
    EXPECT_FALSE(l.hasMask());
    EXPECT_TRUE(l.isNeedReblend());
    lower(l);
    l.setMask(std::shared_ptr<MaskImage>{});
    EXPECT_TRUE(l.isNeedReblend()) << "also without a mask to remove";
    lower(l);
    // Unlike setting a null mask, removing a mask that is not there raises nothing.
    l.removeMask();
    EXPECT_FALSE(l.isNeedReblend());
}

TEST(BaseLayerTest, MaskSettingsDropTheAdditionalTransform) {
    PlainLayer l;
    ImageTransformSettings s = test::canvasSettings({10, 10});
    s.transformKind = 1;
    // Unit scale with a shift of 5 in x, so the source pixel (0, 0) lands at (5, 0).
    s.setAffineTransform({1, 0, 0, 1, 5, 0});
    l.setTransform(s);
    l.createMaskWithSize({10, 10}, 1.0f);
    // One black corner in a white mask marks where the source's corner ends up.
    l.mask()->at(0, 0) = 0.0f;
    // Without the shift the working mask keeps the source's corner.
    EXPECT_FLOAT_EQ(l.workingMask()->at(0, 0), 0.0f);
    // The preview for explicit settings keeps their transform.
    const auto shifted = l.maskPreviewForTransform(s);
    // The black corner has moved to x 5, and x 6 shows the white source pixel that was at x 1.
    ASSERT_TRUE(shifted);
    EXPECT_FLOAT_EQ(shifted->at(5, 0), 0.0f);
    EXPECT_FLOAT_EQ(shifted->at(6, 0), 1.0f);
}

TEST(BaseLayerTest, TransformChangeReachesTheMask) {
    PlainLayer l;
    l.setTransform(test::canvasSettings({8, 8}));
    l.createMaskWithSize({8, 8}, 1.0f);
    // This request also builds the working mask, so the 4 by 4 size checked later proves a rebuild
    // and not a first build.
    ASSERT_EQ(l.workingMask()->size(), (_Size<int>{8, 8}));
    lower(l);
    l.setTransform(test::canvasSettings({8, 8}));
    EXPECT_FALSE(l.isNeedProcessing()) << "equal settings change nothing";
    ImageTransformSettings half = test::canvasSettings({8, 8});
    half.outputSize = {4, 4};
    l.setTransform(half);
    EXPECT_TRUE(l.isNeedProcessing());
    EXPECT_EQ(l.workingMask()->size(), (_Size<int>{4, 4}));
}

TEST(BaseLayerTest, CopyAndAssignment) {
    PlainLayer source(3);
    source.setTransform(test::canvasSettings({4, 4}));
    source.createMaskWithSize({4, 4}, 0.5f);
    source.setEffectAmount(0.3f);
    source.setOpacity(0.4f);
    source.setBlendMode(MULTIPLY);
    source.setTag("t");
    source.setUseMask(false);
    // With the source's flags down, a raised processing flag in the copy must come from copying
    // itself.
    lower(source);

    PlainLayer copy(source);
    EXPECT_TRUE(copy.isNeedProcessing());
    // Lowering the source's flag does not matter here: the copied amount 0.3 is not 1, so the
    // amount pass is wanted.
    EXPECT_TRUE(copy.isNeedProcessAmount());
    EXPECT_FALSE(copy.isNeedReblend());
    EXPECT_EQ(copy.brushController(), nullptr);
    EXPECT_EQ(copy.mask(), source.mask()) << "the mask image is shared";
    EXPECT_EQ(copy.level(), 3u);
    EXPECT_EQ(copy.getTags(), source.getTags());
    EXPECT_FALSE(copy.isUseMask());
    EXPECT_FLOAT_EQ(copy.getEffectAmount(), 0.3f);

    PlainLayer target(7);
    target.setTag("mine");
    target.setEffectAmount(0.9f);
    // Raised beforehand, so reading false after the assignment shows that the source's lowered
    // flag overwrote it.
    target.setNeedProcessing(true);
    // Assignment carries opacity, blend mode, mask and the processing flag. The target keeps its
    // own level, tags, effect amount and use-mask switch, unlike a copy, which takes these from
    // the source.
    target = source;
    EXPECT_FLOAT_EQ(target.opacity(), 0.4f);
    EXPECT_EQ(target.blendMode(), MULTIPLY);
    EXPECT_FALSE(target.isNeedProcessing()) << "need-processing comes from the other layer";
    EXPECT_EQ(target.mask(), source.mask());
    EXPECT_EQ(target.level(), 7u);
    EXPECT_EQ(target.getTags(), std::vector<std::string>{"mine"});
    EXPECT_FLOAT_EQ(target.getEffectAmount(), 0.9f);
    EXPECT_TRUE(target.isUseMask());
}

TEST(BaseLayerTest, BrushControllerOwnsTheMaskItMade) {
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(test::canvasSettings({6, 4}));
    {
        // The block sets the controller's lifetime. Its constructor attaches it to the layer and,
        // as there is no mask, supplies one filled with 0 and turns the use-mask switch off.
        RecordingController controller(layer, {6, 4});
        EXPECT_EQ(layer->brushController(), &controller);
        ASSERT_TRUE(layer->hasMask());
        EXPECT_FLOAT_EQ(layer->mask()->at(0, 0), 0.0f);
        EXPECT_FALSE(layer->isUseMask());
        const auto working = layer->workingMask();
        EXPECT_EQ(layer->workingMask(), working);
        EXPECT_EQ(controller.workingMaskCalls, 1) << "only while the working mask is missing";
        layer->maskThumbnail();
        EXPECT_EQ(controller.thumbnailCalls, 1);

        // A copy replays the operations still queued on the painted layer.
        controller.setMaskProcessingSuspended(true);
        // Suspended above, so the fill stays queued: the layer's mask still reads 0 while the
        // copy's working mask already reads 1.
        controller.setFill();
        PlainLayer copy(*layer);
        EXPECT_EQ(copy.brushController(), nullptr);
        const auto replayed = copy.workingMask();
        ASSERT_TRUE(replayed);
        EXPECT_EQ(replayed->size(), (_Size<int>{6, 4}));
        EXPECT_FLOAT_EQ(replayed->at(0, 0), 1.0f);
        EXPECT_FLOAT_EQ(layer->mask()->at(0, 0), 0.0f) << "the fill is still queued";
        const auto thumb = copy.maskThumbnail();
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->size(), (_Size<int>{1, 1}));
        EXPECT_FLOAT_EQ(thumb->at(0, 0), 1.0f);
        controller.setMaskProcessingSuspended(false);
        // The mask is read only after this returns, when the queued fill has been applied.
        controller.waitMask();
        EXPECT_FLOAT_EQ(layer->mask()->at(0, 0), 1.0f);

        controller.preview = std::make_shared<MaskImage>(_Size<int>{2, 2}, 0.1f);
        // While a controller is attached, previews come from it; the very object it returns is
        // passed on.
        EXPECT_EQ(layer->maskPreviewForTransform(test::canvasSettings({6, 4})), controller.preview);
    }
    // The layer exposed the controller's own address, which would dangle if it were not cleared
    // when the controller is destroyed.
    EXPECT_EQ(layer->brushController(), nullptr);
    EXPECT_TRUE(layer->hasMask()) << "the fill made the mask the user's";
    EXPECT_TRUE(layer->isUseMask());

    // Destroyed without an edit, the controller takes its mask back.
    auto plain = std::make_shared<PlainLayer>();
    { RecordingController controller(plain, {6, 4}); }
    EXPECT_FALSE(plain->hasMask());
    EXPECT_TRUE(plain->isUseMask());

    // A layer that had its own mask keeps it.
    auto masked = std::make_shared<PlainLayer>();
    masked->createMaskWithSize({6, 4}, 1.0f);
    { RecordingController controller(masked, {6, 4}); }
    EXPECT_TRUE(masked->hasMask());
}

TEST(BaseLayerTest, UpdateMaskRefreshesInsideTheRectangle) {
    PlainLayer l;
    l.setTransform(test::canvasSettings({10, 10}));
    l.createMaskWithSize({10, 10}, 0.0f);
    const auto working = l.workingMask();
    // Consumes the rectangle left by creating the mask, so the read at the end reports the patch
    // alone.
    l.getWorkingMaskUpdateRect();
    lower(l);
    // Writing pixels directly tells the layer nothing; updateMask announces them. The block covers
    // x and y from 2 to 3, matching the rectangle {2, 2, 2, 2}.
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) l.mask()->at(x, y) = 1.0f;
    l.updateMask(l.mask(), {2, 2, 2, 2});
    EXPECT_TRUE(l.isNeedReblend());
    EXPECT_EQ(l.workingMask(), working) << "patched in place";
    EXPECT_FLOAT_EQ(working->at(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(working->at(5, 5), 0.0f);
    // The reported area is one pixel wider on each side than the edited one: it starts at 2 - 1 =
    // 1 and measures 2 + 2 = 4.
    EXPECT_EQ(l.getWorkingMaskUpdateRect(), (_Rect<int>{1, 1, 4, 4}));
    EXPECT_EQ(l.getWorkingMaskUpdateRect(), _Rect<int>{});
}
