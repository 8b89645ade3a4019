/*
 * Runs gradient, feather and density operations on small mask contexts and checks the mask values
 * that result. A context holds two masks: mask is what the operations write, and baseMask is what
 * a gradient is composed from and what unapplying feather and density restores. The gradient tests
 * push their operations through a BrushQueue, while the feather and density tests call apply
 * directly. Expected values are worked out by hand, or with boxFilter for the feather.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common/TestUtil.h"
#include "filters/BoxFilter.h"
#include "retouch/BrushQueue.h"
#include "retouch/GradientOperations.h"

using namespace vusk;

namespace {

// The two masks are separate images with equal values, so a test can change one and see whether
// the other followed. Feather and density keep their defaults, which are neutral.
std::shared_ptr<BrushContext> fullContext(_Size<int> size, float base) {
    auto c = std::make_shared<BrushContext>();
    c->canvasSize = size;
    c->mask = std::make_shared<MaskImage>(size, base);
    c->baseMask = std::make_shared<MaskImage>(size, base);
    return c;
}

// One pixel of the mask and the value it should have after the operation.
struct Probe {
    int x, y;
    float expected;
};

}  // namespace

// On a 100 x 100 canvas a relative length of 0.1 is 10 pixels, so the probes can be read as pixel
// distances from the centre (50, 50).
TEST(GradientOperationsTest, GradientValues) {
    using Make = std::function<std::shared_ptr<BaseBrushOperation>()>;
    // The operation is made by a function, so each case builds its own when its turn comes.
    struct Case {
        const char* name;
        Make make;
        float base;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"linear",
         [] {
             // A half-width of 0.1 around row 50 puts the ramp between rows 40 and 60. Row 39 is
             // already 1, row 61 is already 0 and row 50 is halfway. The column makes no
             // difference at angle 0.
             return std::make_shared<AppendGradientOperation>(0.1f, _Point<float>{0.5f, 0.5f}, 0.0f, false);
         },
         0.0f,
         {{10, 0, 1.0f}, {70, 39, 1.0f}, {30, 50, 0.5f}, {30, 61, 0.0f}, {5, 99, 0.0f}}},
        {"linear inverted on 1",
         [] {
             // The same ramp turned round: 0 above, 1 below. It starts from a base of 1 so that
             // the 0 at row 39 must come from the operation.
             return std::make_shared<AppendGradientOperation>(0.1f, _Point<float>{0.5f, 0.5f}, 0.0f, true);
         },
         1.0f,
         {{10, 39, 0.0f}, {30, 50, 0.5f}, {30, 61, 1.0f}}},
        {"linear half-width 0",
         [] {
             // Without a width the ramp becomes a step. Row 49 is 1, and row 50, the centre line
             // itself, belongs to the 0 side.
             return std::make_shared<AppendGradientOperation>(0.0f, _Point<float>{0.5f, 0.5f}, 0.0f, false);
         },
         0.0f,
         {{20, 49, 1.0f}, {20, 50, 0.0f}, {20, 51, 0.0f}}},
        {"radial",
         [] {
             // The value rises from 0 at 10 pixels to 1 at 30. At (50, 70) the distance is 20, so
             // (20 - 10) / (30 - 10) = 0.5; the corner lies about 71 pixels out and stays at 1.
             return std::make_shared<AppendRadialGradientOperation>(_Point<float>{0.5f, 0.5f}, 0.0f, 0.1f, 0.3f, 1.0f,
                                                                    false);
         },
         0.0f,
         {{50, 50, 0.0f}, {60, 50, 0.0f}, {50, 70, 0.5f}, {30, 50, 0.5f}, {80, 50, 1.0f}, {0, 0, 1.0f}}},
        {"radial inverted",
         [] {
             return std::make_shared<AppendRadialGradientOperation>(_Point<float>{0.5f, 0.5f}, 0.0f, 0.1f, 0.3f, 1.0f,
                                                                    true);
         },
         0.0f,
         {{50, 50, 1.0f}, {50, 70, 0.5f}, {0, 0, 0.0f}}},
        {"radial equal radii",
         [] {
             // Equal radii leave a ramp of width 0, hence a step at 20 pixels. Distance 20 still
             // counts as inside, 21 is outside.
             return std::make_shared<AppendRadialGradientOperation>(_Point<float>{0.5f, 0.5f}, 0.0f, 0.2f, 0.2f, 1.0f,
                                                                    false);
         },
         0.0f,
         {{50, 50, 0.0f}, {69, 50, 0.0f}, {70, 50, 0.0f}, {71, 50, 1.0f}, {50, 75, 1.0f}}},
    };
    for (const auto& c : cases) {
        auto context = fullContext({100, 100}, c.base);
        int told = 0;
        // A gradient changes the whole mask, so one notification with the full rectangle is
        // expected, not one per row or tile.
        context->updatedInRectCallback = [&](_Rect<int> r) {
            EXPECT_EQ(r, (_Rect<int>{0, 0, 100, 100}));
            ++told;
        };
        // The probes read the mask right after pushOperation, so the test relies on the operation
        // having run by the time that call returns.
        BrushQueue queue(context, true);
        queue.pushOperation(c.make());
        for (const auto& p : c.probes)
            EXPECT_NEAR(context->mask->at(p.x, p.y), p.expected, 1e-5f) << c.name << " at " << p.x << "," << p.y;
        EXPECT_FLOAT_EQ(context->baseMask->at(50, 50), c.base) << c.name << ": composed from the base";
        EXPECT_EQ(context->maskUpdateRect, (_Rect<int>{0, 0, 100, 100})) << c.name;
        EXPECT_EQ(told, 1) << c.name;
        // With equal radii of 20 this pixel lies exactly on the edge, where a plain ramp formula
        // would divide 0 by 0.
        EXPECT_TRUE(std::isfinite(context->mask->at(70, 50))) << c.name;
    }
}

// The first step ends at row 80, the second at row 20. Row 50 would be 1 if the second were laid
// over the first; it is 0 because composing starts again from baseMask.
TEST(GradientOperationsTest, SecondGradientReplacesTheFirst) {
    auto context = fullContext({100, 100}, 0.0f);
    BrushQueue queue(context, true);
    queue.pushOperation(std::make_shared<AppendGradientOperation>(0.0f, _Point<float>{0.5f, 0.8f}, 0.0f, false));
    queue.pushOperation(std::make_shared<AppendGradientOperation>(0.0f, _Point<float>{0.5f, 0.2f}, 0.0f, false));
    EXPECT_FLOAT_EQ(context->mask->at(10, 10), 1.0f);
    EXPECT_FLOAT_EQ(context->mask->at(10, 50), 0.0f);
}

TEST(GradientOperationsTest, MasksOfDifferentSizesAreRefused) {
    auto context = fullContext({10, 10}, 0.0f);
    // One row fewer than the mask. The refused operations must leave the mask at 0, although
    // either gradient would give 1 at the corner.
    context->baseMask = std::make_shared<MaskImage>(_Size<int>{10, 9}, 0.0f);
    BrushQueue queue(context, true);
    for (const auto& op : std::vector<std::shared_ptr<BaseBrushOperation>>{
             std::make_shared<AppendGradientOperation>(0.1f, _Point<float>{0.5f, 0.5f}, 0.0f, false),
             std::make_shared<AppendRadialGradientOperation>(_Point<float>{0.5f, 0.5f}, 0.0f, 0.1f, 0.3f, 1.0f,
                                                             false)}) {
        const std::string err = test::captureStderr([&] { queue.pushOperation(op); });
        EXPECT_NE(err.find("Sizes should be equal"), std::string::npos);
        EXPECT_FLOAT_EQ(context->mask->at(0, 0), 0.0f);
    }
}

// The block of ones covers columns 7 to 9 and rows 5 to 11, well inside the mask and with unequal
// sides, so a mix-up of width and height would show.
TEST(GradientOperationsTest, FeatherUsesThreeBoxPassesOfGrowingRadius) {
    auto context = fullContext({24, 20}, 0.0f);
    for (int y = 5; y < 12; ++y)
        for (int x = 7; x < 10; ++x) context->mask->at(x, y) = 1.0f;
    context->feather = 3.0f;
    // Copied before apply, which overwrites the mask; the copy feeds the expected blur and later
    // checks the restore.
    const MaskImage before(*context->mask);

    // Radii 3 * 0.25, 3 * 0.5 and 3, truncated: a copy, then boxes of 1 and 3.
    MaskImage expected(before), scratch(before);
    boxFilter(scratch.data(), before.data(), 24, 20, 1);
    boxFilter(expected.data(), scratch.data(), 24, 20, 3);

    ApplyFeatherAndDensityOperation().apply(context.get());
    EXPECT_TRUE(context->featherAndDensityApplied);
    float worst = 0.0f;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) worst = std::max(worst, std::fabs(context->mask->at(x, y) - expected.at(x, y)));
    EXPECT_LT(worst, 1e-6f);
    // The base was 0 here before, so a 1 proves that apply stored the mask in it. Unapply needs
    // that copy, as a blur can't be reversed.
    EXPECT_FLOAT_EQ(context->baseMask->at(8, 8), 1.0f) << "the unfeathered mask is kept as the base";

    UnapplyFeatherAndDensityOperation().apply(context.get());
    EXPECT_FALSE(context->featherAndDensityApplied);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_FLOAT_EQ(context->mask->at(x, y), before.at(x, y)) << x << "," << y;
}

// The values follow 1 - d * (1 - m), where d is the density over 100 limited to 0..1. Density 50
// on 0 gives 0.5, and a mask of 1 stays 1. -50 acts as 0 and fills the mask with 1; 150 acts as
// 100 and changes nothing.
TEST(GradientOperationsTest, DensityLiftsTheUnmaskedParts) {
    struct Case {
        float density, from, to;
    };
    const Case cases[] = {
        {50.0f, 0.0f, 0.5f}, {50.0f, 1.0f, 1.0f}, {0.0f, 0.2f, 1.0f}, {-50.0f, 0.0f, 1.0f}, {150.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        auto context = fullContext({4, 4}, c.from);
        context->density = c.density;
        ApplyFeatherAndDensityOperation().apply(context.get());
        EXPECT_FLOAT_EQ(context->mask->at(1, 1), c.to) << c.density << " on " << c.from;
    }
}

TEST(GradientOperationsTest, NeutralSettingsDoNothing) {
    auto context = fullContext({4, 4}, 0.3f);
    int told = 0;
    context->updatedInRectCallback = [&](_Rect<int>) { ++told; };
    ApplyFeatherAndDensityOperation().apply(context.get());
    // Now mask and base differ, 0.9 against 0.3. If the neutral unapply copied the base back, this
    // pixel would return to 0.3, even though the flag set by hand claims that there is something
    // to undo.
    context->mask->at(0, 0) = 0.9f;
    context->featherAndDensityApplied = true;
    UnapplyFeatherAndDensityOperation().apply(context.get());
    EXPECT_EQ(told, 0);
    EXPECT_FLOAT_EQ(context->mask->at(0, 0), 0.9f);
}
