/*
 * Pushes mask and stroke operations through a brush queue and checks the masks, flags and messages
 * they leave in the shared context. Each test builds a small context, hands it to a queue and
 * reads it again after every push. The order of pushes matters, because whether an operation is
 * accepted, and what it does, depends on the state left by the ones before it. A refused operation
 * throws nothing here: it shows as text on stderr and as a false lastOperationSucceeded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/TestUtil.h"
#include "retouch/BrushQueue.h"
#include "retouch/MaskOperations.h"

using namespace vusk;

namespace {

// Builds a context with three separate images of one size. The mask and the base mask start at the
// same value, while the stroke mask starts at 0 whatever that value is.
std::shared_ptr<BrushContext> maskContext(_Size<int> size, float value) {
    auto c = std::make_shared<BrushContext>();
    c->canvasSize = size;
    c->mask = std::make_shared<MaskImage>(size, value);
    c->baseMask = std::make_shared<MaskImage>(size, value);
    c->strokeMask = std::make_shared<MaskImage>(size, 0.0f);
    return c;
}

}  // namespace

TEST(MaskOperationsTest, InvertOfAClearMaskIsEmptyThenFull) {
    auto c = maskContext({4, 3}, 0.0f);
    c->maskWasClear = true;
    // The tests read the context straight after each push, so a queue made with true has to have
    // run the operation by the time pushOperation returns.
    BrushQueue queue(c, true);
    int told = 0;
    c->updatedInRectCallback = [&](_Rect<int> r) {
        EXPECT_EQ(r, (_Rect<int>{0, 0, 4, 3}));
        ++told;
    };
    // The first invert uses up maskWasClear and leaves the pixels at 0; only the second, with the
    // flag down, turns 0 into 1. The callback is still due for both, with the whole canvas as its
    // rectangle.
    queue.pushOperation(std::make_shared<BrushInvertOperation>());
    EXPECT_FLOAT_EQ(c->mask->at(2, 1), 0.0f);
    EXPECT_FALSE(c->maskWasClear);
    queue.pushOperation(std::make_shared<BrushInvertOperation>());
    EXPECT_FLOAT_EQ(c->mask->at(2, 1), 1.0f);
    EXPECT_FLOAT_EQ(c->baseMask->at(2, 1), 1.0f);
    EXPECT_EQ(told, 2);

    // Only the mask is changed, so the base mask still holds 1 at this pixel. After the invert
    // both must hold 0.75, which shows that the base mask follows the mask's result: inverting its
    // own 1 would give 0.
    c->mask->at(0, 0) = 0.25f;
    queue.pushOperation(std::make_shared<BrushInvertOperation>());
    EXPECT_FLOAT_EQ(c->mask->at(0, 0), 0.75f);
    EXPECT_FLOAT_EQ(c->mask->at(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(c->baseMask->at(0, 0), 0.75f);
}

TEST(MaskOperationsTest, StrokeStateRefusals) {
    auto c = maskContext({20, 20}, 0.0f);
    BrushQueue queue(c, true);
    struct Step {
        std::shared_ptr<BaseBrushOperation> operation;
        const char* message;  // empty: accepted
        bool succeeded;
    };
    // The steps share one queue and one context, so their order is part of the test. A stroke and
    // a cancel are refused before the start, a second start and a mode change are refused during
    // the stroke, and the same mode change passes once the stroke is finished.
    const Step steps[] = {
        {std::make_shared<StrokeOperation>(BrushSetting{0.1f, 1.0f, 0.0f}, _Point<float>{0.5f, 0.5f}),
         "Can't stroke! Stroke isn't beeing in progress!", false},
        {std::make_shared<CancelStrokeOperation>(), "Can't cancel stroke! Itsn't already beeing in progress!", false},
        {std::make_shared<StartStrokeOperation>(), "", true},
        {std::make_shared<StartStrokeOperation>(), "Can't start stroke! It's already beeing in progress!", false},
        // Keeps the result flag of the refused start.
        {std::make_shared<SetBrushModeOperation>(Erase), "Can't change brush mode while stoke is beeing processed!",
         false},
        {std::make_shared<FinishStrokeOperation>(), "", true},
        {std::make_shared<SetBrushModeOperation>(Erase), "", true},
    };
    for (const auto& s : steps) {
        // Each push has its own capture, so a message can't be credited to a later step.
        const std::string err = test::captureStderr([&] { queue.pushOperation(s.operation); });
        if (*s.message)
            EXPECT_NE(err.find(s.message), std::string::npos) << s.message;
        else
            EXPECT_TRUE(err.empty()) << err;
        EXPECT_EQ(c->lastOperationSucceeded, s.succeeded) << s.message;
    }
    EXPECT_EQ(c->brushMode, Erase);
}

TEST(MaskOperationsTest, ClearMaskProtocolFlags) {
    // Prepare fills only when erasing a clear mask; cancel of the first stroke empties it again.
    struct Case {
        const char* name;
        BrushMode mode;
        bool wasClear;
        // The value expected in the mask and the base mask alike; both start at 0, so 1 means that
        // the prepare step filled them.
        float afterPrepare;
    };
    const Case cases[] = {
        {"erase on clear", Erase, true, 1.0f},
        {"paint on clear", Paint, true, 0.0f},
        {"erase on edited", Erase, false, 0.0f},
    };
    for (const auto& k : cases) {
        auto c = maskContext({5, 5}, 0.0f);
        c->brushMode = k.mode;
        c->maskWasClear = k.wasClear;
        BrushQueue queue(c, true);
        queue.pushOperation(std::make_shared<BrushPrepareStrokeOperation>());
        EXPECT_FLOAT_EQ(c->mask->at(2, 2), k.afterPrepare) << k.name;
        EXPECT_FLOAT_EQ(c->baseMask->at(2, 2), k.afterPrepare) << k.name;
    }

    // Starting at 0.6 rather than 0 makes the emptying visible in both masks.
    auto c = maskContext({5, 5}, 0.6f);
    c->maskWasClear = true;
    BrushQueue queue(c, true);
    queue.pushOperation(std::make_shared<BrushCancelStrokeOperation>());
    EXPECT_TRUE(c->useMaskPending);
    EXPECT_FLOAT_EQ(c->mask->at(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(c->baseMask->at(1, 1), 0.0f);
    // The two masks must stay separate images, or a later write to one would show up in the other.
    EXPECT_NE(c->baseMask, c->mask);
    // Cancelling has left useMaskPending set, and beginning a mask change takes it back.
    queue.pushOperation(std::make_shared<BrushBeginChangeMaskOperation>());
    EXPECT_FALSE(c->useMaskPending);
    queue.pushOperation(std::make_shared<SetMaskSettingOperation>(MaskSetting{40.0f, 2.0f}));
    EXPECT_FLOAT_EQ(c->density, 40.0f);
    EXPECT_FLOAT_EQ(c->feather, 2.0f);
}

TEST(MaskOperationsTest, MaskOperationsRefuseAContextOfAnotherClass) {
    // A context of the base class has the masks but is not a BrushContext. The fill must report an
    // error and leave the pixel at 0.
    auto c = std::make_shared<BaseBrushContext>();
    c->mask = std::make_shared<MaskImage>(_Size<int>{3, 3}, 0.0f);
    c->baseMask = std::make_shared<MaskImage>(_Size<int>{3, 3}, 0.0f);
    BrushQueue queue(c, true);
    const std::string err = test::captureStderr([&] { queue.pushOperation(std::make_shared<FillOperation>()); });
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(c->lastOperationSucceeded);
    EXPECT_FLOAT_EQ(c->mask->at(1, 1), 0.0f);
}
