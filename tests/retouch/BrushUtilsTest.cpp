/*
 * Calls the stroke functions directly on a hand-built context, with no queue between them, and
 * checks dab spacing, dab shape, composing, finishing and cancelling. Positions and brush sizes
 * are fractions of the canvas, so the expected pixels follow from the canvas size chosen in each
 * test. A stroke point is first turned into dab positions, then stamped into the stroke mask and
 * composed with the base mask into the visible mask. The base changes only when the stroke is
 * finished, which is what lets a cancel restore the earlier state. Messages on stderr are captured
 * where a call is expected to refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/TestUtil.h"
#include "retouch/BrushUtils.h"
#include "retouch/MaskOperations.h"

using namespace vusk;

namespace {

// A full-resolution context with all three masks at base, stroke started.
std::shared_ptr<BrushContext> strokingContext(_Size<int> size, float base = 0.0f) {
    // Sets the in-progress flag by hand instead of running a start operation. The stroke mask
    // starts at 0 whatever the base is, because it holds only what the current stroke adds.
    auto c = std::make_shared<BrushContext>();
    c->canvasSize = size;
    c->mask = std::make_shared<MaskImage>(size, base);
    c->baseMask = std::make_shared<MaskImage>(size, base);
    c->strokeMask = std::make_shared<MaskImage>(size, 0.0f);
    c->strokeInProgress = true;
    return c;
}

// The comparison is strict, so a limit of 0 counts the pixels that have received any paint.
int countAbove(const MaskImage& m, float v) {
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) n += m.at(x, y) > v;
    return n;
}

}  // namespace

TEST(BrushUtilsTest, DabPositionsFollowTheSpacing) {
    auto c = strokingContext({100, 100});
    const BrushSetting s{0.1f, 1.0f, 0.0f};  // spacing 0.06 of the shorter side
    auto first = BrushUtils::generateStrokeBrushes({0.5f, 0.5f}, s, c.get());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (_Point<float>{0.5f, 0.5f}));
    // A move of 0.02 is shorter than the spacing of 0.06, so no dab is due yet.
    EXPECT_TRUE(BrushUtils::generateStrokeBrushes({0.52f, 0.5f}, s, c.get()).empty());

    // The move from 0.5 to 0.65 is 2.5 spacings long, which gives dabs at 0.56 and 0.62 and leaves
    // 0.03 over.
    const auto two = BrushUtils::generateStrokeBrushes({0.65f, 0.5f}, s, c.get());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].x, 0.56f, 1e-5f);
    EXPECT_NEAR(two[1].x, 0.62f, 1e-5f);
    EXPECT_NEAR(c->lastStrokePoint.x, 0.62f, 1e-5f) << "half a spacing carries over";
    // Measured from the last dab at 0.62 the distance is 0.07, enough for one more. Measured from
    // the last pointer position, 0.65, it would be 0.04 and give none.
    EXPECT_EQ(BrushUtils::generateStrokeBrushes({0.69f, 0.5f}, s, c.get()).size(), 1u);

    c->strokeInProgress = false;
    const std::string err = test::captureStderr([&] {
        EXPECT_TRUE(BrushUtils::generateStrokeBrushes({0.9f, 0.5f}, s, c.get()).empty());
    });
    EXPECT_NE(err.find("Can't stroke! Stroke isn't beeing in progress!"), std::string::npos);
}

TEST(BrushUtilsTest, StrokeStampsOnlyWhenTheSpacingIsReached) {
    auto c = strokingContext({100, 100});
    const BrushSetting s{0.1f, 1.0f, 0.0f};
    _Rect<int> out{};
    EXPECT_TRUE(BrushUtils::processStroke({0.5f, 0.5f}, s, c.get(), out));
    // D = 10 at softness 0: a hard disc of radius 10 around (50, 50).
    EXPECT_EQ(out, (_Rect<int>{40, 40, 21, 21}));
    EXPECT_FLOAT_EQ(c->mask->at(50, 50), 1.0f);
    EXPECT_FLOAT_EQ(c->mask->at(50, 41), 1.0f);
    // This pixel lies exactly 10 from the centre, and the rim itself is not covered; the one at
    // distance 9 above is.
    EXPECT_FLOAT_EQ(c->mask->at(50, 40), 0.0f);
    // Set to true by hand, so that the false expected below can only come from the next call.
    c->lastOperationSucceeded = true;
    EXPECT_FALSE(BrushUtils::processStroke({0.51f, 0.5f}, s, c.get(), out));
    EXPECT_FALSE(c->lastOperationSucceeded);
    // A call that stamps nothing must leave the area collected by the stroke so far as it was.
    EXPECT_EQ(c->maskUpdateRect, (_Rect<int>{40, 40, 21, 21}));
}

TEST(BrushUtilsTest, DabShapes) {
    struct Case {
        const char* name;
        BrushSetting setting;
        int side;
    };
    // The side is twice the radius plus one: 0.1 of 100 pixels is a radius of 10, so 21. At 0.001
    // the radius would be 0.1, and it is raised to 1, which gives 3, as for size 0.
    const Case cases[] = {
        {"hard disc", {0.1f, 0.8f, 0.0f}, 21},
        {"one pixel", {0.001f, 1.0f, 0.0f}, 3},
        {"size 0", {0.0f, 1.0f, 0.0f}, 3},
    };
    for (const auto& k : cases) {
        auto c = strokingContext({100, 100});
        const auto dab = BrushUtils::createBrushDab(k.setting, c.get());
        ASSERT_TRUE(dab) << k.name;
        ASSERT_EQ(dab->size(), (_Size<int>{k.side, k.side})) << k.name;
        const float r = (k.side - 1) / 2.0f;
        const int centre = k.side / 2;
        for (int y = 0; y < k.side; ++y)
            for (int x = 0; x < k.side; ++x) {
                const float d = std::hypot(static_cast<float>(x - centre), static_cast<float>(y - centre));
                // The margin of 0.01 keeps rounding in the distance from deciding about pixels
                // that lie exactly on the rim.
                EXPECT_FLOAT_EQ(dab->at(x, y), d < r - 0.01f ? k.setting.opacity : 0.0f)
                    << k.name << " " << x << "," << y;
            }
    }
}

TEST(BrushUtilsTest, DabsBeyondTheCanvasAreRefused) {
    // A 40 x 20 canvas: sizes are fractions of 20, dab radii reach at most 80.
    struct Case {
        const char* name;
        BrushSetting setting;
        int side;  // 0: refused
    };
    // Size 1 means 20 pixels, and full softness doubles that to a radius of 40, so the side is 81.
    // Size 4 gives 80, exactly the limit, and 161; size 4.1 gives 82 and is refused. The huge
    // sizes show that the limit holds even where the radius would not fit an int.
    const Case cases[] = {
        {"whole shorter side, softest", {1.0f, 1.0f, 1.0f}, 81},
        {"hard, reaching twice the longer side", {4.0f, 1.0f, 0.0f}, 161},
        {"a little more", {4.1f, 1.0f, 0.0f}, 0},
        {"size 1e7", {1e7f, 1.0f, 0.5f}, 0},
        {"size 1e30", {1e30f, 1.0f, 0.0f}, 0},
    };
    for (const auto& k : cases) {
        auto c = strokingContext({40, 20});
        std::shared_ptr<MaskImage> dab;
        const std::string err = test::captureStderr([&] { dab = BrushUtils::createBrushDab(k.setting, c.get()); });
        if (k.side == 0) {
            EXPECT_FALSE(dab) << k.name;
            EXPECT_NE(err.find("Brush size is too large for the canvas"), std::string::npos) << k.name << ": " << err;
            continue;
        }
        ASSERT_TRUE(dab) << k.name;
        EXPECT_EQ(dab->size(), (_Size<int>{k.side, k.side})) << k.name;
        // An accepted brush must not print anything, so the limit itself counts as allowed.
        EXPECT_TRUE(err.empty()) << k.name << ": " << err;
    }

    // A stroke with such a brush draws nothing and says why.
    auto c = strokingContext({40, 20});
    _Rect<int> out{};
    const std::string err = test::captureStderr([&] {
        EXPECT_FALSE(BrushUtils::processStroke({0.5f, 0.5f}, {1e7f, 1.0f, 0.0f}, c.get(), out));
    });
    EXPECT_FALSE(c->lastOperationSucceeded);
    EXPECT_EQ(countAbove(*c->mask, 0.0f), 0);
    EXPECT_NE(err.find("Brush size is too large for the canvas"), std::string::npos) << err;
}

TEST(BrushUtilsTest, SizeZeroStampsOneDabThenNothing) {
    auto c = strokingContext({50, 50});
    const BrushSetting s{0.0f, 1.0f, 0.0f};
    _Rect<int> out{};
    EXPECT_TRUE(BrushUtils::processStroke({0.5f, 0.5f}, s, c.get(), out));
    // The centre is pixel 25 and the smallest radius is 1, so the area runs from 24 to 26.
    EXPECT_EQ(out, (_Rect<int>{24, 24, 3, 3}));
    // Both this point and the next are far from the first dab, yet at size 0 no distance brings
    // another one.
    EXPECT_FALSE(BrushUtils::processStroke({0.9f, 0.9f}, s, c.get(), out));
    EXPECT_FALSE(BrushUtils::processStroke({0.1f, 0.1f}, s, c.get(), out));
    EXPECT_EQ(countAbove(*c->mask, 0.0f), 1) << "the 3 x 3 disc of radius 1 covers its centre only";
}

TEST(BrushUtilsTest, MasksOfDifferentSizesDrawNothing) {
    auto c = strokingContext({40, 40});
    // One row short of the other masks, the smallest mismatch that has to be noticed.
    c->strokeMask = std::make_shared<MaskImage>(_Size<int>{40, 39}, 0.0f);
    _Rect<int> out{1, 1, 1, 1};
    const std::string err = test::captureStderr([&] {
        EXPECT_FALSE(BrushUtils::processStroke({0.5f, 0.5f}, {0.1f, 1.0f, 0.0f}, c.get(), out));
    });
    EXPECT_NE(err.find("Incosistence in buffers sizes."), std::string::npos);
    EXPECT_EQ(countAbove(*c->mask, 0.0f), 0);
    EXPECT_FALSE(c->lastOperationSucceeded);
}

TEST(BrushUtilsTest, ModesComposeTheStrokeIntoTheBase) {
    struct Case {
        BrushMode mode;
        float base, expected;
    };
    // Painting ends at 1 and erasing at 0, while neutral pulls the base to 0.5 from above and
    // below and leaves 0.5 alone. The value 7 is none of the three modes and gives the neutral
    // result.
    const Case cases[] = {
        {Paint, 0.3f, 1.0f},   {Erase, 0.3f, 0.0f},   {Neutral, 0.8f, 0.5f},
        {Neutral, 0.2f, 0.5f}, {Neutral, 0.5f, 0.5f}, {static_cast<BrushMode>(7), 0.8f, 0.5f},
    };
    for (const auto& k : cases) {
        auto c = strokingContext({40, 40}, k.base);
        c->brushMode = k.mode;
        _Rect<int> out{};
        ASSERT_TRUE(BrushUtils::processStroke({0.5f, 0.5f}, {0.1f, 1.0f, 0.0f}, c.get(), out));
        EXPECT_FLOAT_EQ(c->mask->at(20, 20), k.expected) << "mode " << k.mode << " base " << k.base;
        // The disc has a radius of 4 around (20, 20), so the corner must keep its base value.
        EXPECT_FLOAT_EQ(c->mask->at(0, 0), k.base);
        EXPECT_FLOAT_EQ(c->baseMask->at(20, 20), k.base) << "the base waits for the finish";
    }
}

TEST(BrushUtilsTest, FinishCommitsAndCancelRestores) {
    auto c = strokingContext({40, 40}, 0.25f);
    _Rect<int> out{};
    ASSERT_TRUE(BrushUtils::processStroke({0.5f, 0.5f}, {0.1f, 1.0f, 0.0f}, c.get(), out));
    auto cancelled = std::make_shared<BrushContext>(*c);
    // Copying the context copies only the pointers to its masks. Each mask therefore needs a copy
    // of its own, or finishing the first context would also change the one to be cancelled.
    cancelled->mask = std::make_shared<MaskImage>(*c->mask);
    cancelled->strokeMask = std::make_shared<MaskImage>(*c->strokeMask);
    cancelled->baseMask = std::make_shared<MaskImage>(*c->baseMask);

    BrushUtils::processFinishStroke(c.get());
    EXPECT_FALSE(c->strokeInProgress);
    EXPECT_FLOAT_EQ(c->baseMask->at(20, 20), 1.0f);
    EXPECT_FLOAT_EQ(c->strokeMask->at(20, 20), 0.0f);
    // The area is emptied so that the next stroke does not start with the old one.
    EXPECT_EQ(c->maskUpdateRect, RectZero);

    _Rect<int> told{};
    cancelled->updatedInRectCallback = [&](_Rect<int> r) { told = r; };
    EXPECT_TRUE(BrushUtils::processCancelStroke(cancelled.get(), out));
    // Centre 20 and radius 4 give the pixels 16 to 24, so a cancel reports the whole area the
    // stroke had touched.
    EXPECT_EQ(out, (_Rect<int>{16, 16, 9, 9}));
    EXPECT_EQ(told, out);
    // The value comes back from the base mask, which the unfinished stroke never changed.
    EXPECT_FLOAT_EQ(cancelled->mask->at(20, 20), 0.25f);
    EXPECT_FLOAT_EQ(cancelled->strokeMask->at(20, 20), 0.0f);
    // The first cancel has ended the stroke, so a second one finds nothing to cancel.
    const std::string err =
        test::captureStderr([&] { EXPECT_FALSE(BrushUtils::processCancelStroke(cancelled.get(), out)); });
    EXPECT_NE(err.find("Can't cancel stroke! Itsn't already beeing in progress!"), std::string::npos);
}

TEST(BrushUtilsTest, WorkingContextResamplesTheDabAndCachesIt) {
    auto c = strokingContext({100, 100});
    c->isWorkingContext = true;
    c->transformSettings.canvasSize = {100, 100};
    c->transformSettings.regionRect = {0, 0, 100, 100};
    // Output 50 over region 100 is a scale of 0.5, the factor by which the dab is resampled.
    c->transformSettings.outputSize = {50, 50};
    const BrushSetting s{0.1f, 1.0f, 0.5f};
    const auto dab = BrushUtils::getStrokeBrushDab(s, c.get());
    ASSERT_TRUE(dab && c->brushDab);
    // The context keeps the dab at full resolution, so its width is the reference for both scales.
    const int n = c->brushDab->width();
    EXPECT_EQ(dab->size(), (_Size<int>{n / 2, n / 2}));
    EXPECT_EQ(BrushUtils::getStrokeBrushDab(s, c.get()), dab) << "cached while scale and brush stay";
    // Only the scale changes here, from 0.5 to 0.25, and that alone has to make the cached dab
    // give way to a new one.
    c->transformSettings.outputSize = {25, 25};
    EXPECT_EQ(BrushUtils::getStrokeBrushDab(s, c.get())->width(), static_cast<int>(n * 0.25f));
}
