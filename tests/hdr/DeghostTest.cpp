/*
 * Checks ghost removal from the bottom up: the threshold that decides whether two detail sums
 * differ, the conversion of a soft mask into weights, and then deghostFrames on whole brackets.
 * That call changes the frames in place and takes the index of a reference frame, which must keep
 * its pixels exactly. The tests therefore hold separate copies of the pixels from before the call
 * and compare against them. The last test pastes a patch into one exposure of a real photo and
 * measures how closely the scene comes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/Deghost.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;
using test::RGBImage;

TEST(Deghost, ThresholdTable) {
    struct Case {
        int amount;
        float t;
        float limit;  // detail-sum difference above which a pixel is marked
    };
    // The threshold rises by 0.4375 per amount while the tolerated difference shrinks, so a higher
    // amount marks more pixels. For amount 0, a difference of 0.182 around 0.4 must pass and 0.188
    // must be marked, whichever of the two values is larger.
    const std::vector<Case> cases = {{0, 0.75f, 0.185f},   {1, 1.1875f, 0.151f}, {2, 1.625f, 0.122f},
                                     {3, 2.0625f, 0.102f}, {4, 2.5f, 0.087f},    {5, 2.9375f, 0.075f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const float t = deghostThreshold(c.amount);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FALSE(deghostMarks(0.4f, 0.4f + c.limit - 0.003f, t));
        EXPECT_TRUE(deghostMarks(0.4f, 0.4f + c.limit + 0.003f, t));
        EXPECT_TRUE(deghostMarks(0.4f + c.limit + 0.003f, 0.4f, t));
    }
    // The limits in the table hold around 0.4; from black the limit is only bracketed between 0.1
    // and 0.3.
    EXPECT_FALSE(deghostMarks(0.0f, 0.1f, deghostThreshold(0)));
    EXPECT_TRUE(deghostMarks(0.0f, 0.3f, deghostThreshold(0)));
    // -1 marks every difference, none at all included.
    EXPECT_TRUE(deghostMarks(0.5f, 0.5f, deghostThreshold(-1)));
}

TEST(Deghost, SoftMaskLevels) {
    // Each of the 256 levels must survive quantising. The added 0.001 is about a quarter of a step
    // of 1/255, enough to absorb float error without reaching the next level; at level 255 it also
    // pushes the input slightly above 1.
    for (int level = 0; level <= 255; ++level) {
        const float q = quantize255(level / 255.0f + 0.001f);
        EXPECT_NEAR(q * 255.0f, static_cast<float>(level), 1e-3f);
    }
    // Full weight begins at level 213, so a pixel is replaced completely well before the mask
    // reaches 255.
    EXPECT_EQ(deghostWeight(quantize255(213.0f / 255.0f + 1e-4f)), 1.0f);
    EXPECT_LT(deghostWeight(quantize255(212.0f / 255.0f + 1e-4f)), 1.0f);
    EXPECT_EQ(deghostWeight(0.0f), 0.0f);
}

// Every frame gets its own pixels, so changes made in place reach neither the other frames nor the
// source image.
std::vector<HDRFrame> copiesOf(const RGBImage& image, int count) {
    std::vector<HDRFrame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(test::frameOf(image.copy({0, 0, 0, 0})));
    return frames;
}

// Red stays within 0.1 to 0.5 and green within 0.3 to 0.5, so clamping to 0 to 2 leaves this
// pattern unchanged while it still has detail to compare.
std::shared_ptr<RGBImage> texture(int w, int h) {
    auto image = std::make_shared<RGBImage>(_Size<int>{w, h}, SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.3f + 0.2f * std::sin(x * 0.7f) * std::cos(y * 0.3f), 0.4f + 0.1f * std::sin(y * 0.5f),
                               0.35f};
    return image;
}

TEST(Deghost, IdenticalFramesOnlyGetClamped) {
    auto image = texture(64, 48);
    // The one pixel that clamping can alter: red 2.5 becomes 2 and green -0.4 becomes 0 in frames
    // 0 and 2, while reference frame 1 keeps both values.
    image->at(3, 3) = {2.5f, -0.4f, 0.5f};
    std::vector<HDRFrame> frames = copiesOf(*image, 3);
    deghostFrames(frames, 2, 1);
    for (int i = 0; i < 3; ++i) {
        for (unsigned long long p = 0; p < image->area(); ++p) {
            const Px in = image->data()[p];
            const Px expected =
                i == 1 ? in
                       : Px{std::clamp(in.r, 0.0f, 2.0f), std::clamp(in.g, 0.0f, 2.0f), std::clamp(in.b, 0.0f, 2.0f)};
            ASSERT_EQ(frames[i].image->data()[p], expected) << "frame " << i << " pixel " << p;
        }
    }
}

TEST(Deghost, BadInputChangesNothing) {
    const auto image = texture(32, 24);
    std::vector<HDRFrame> mixed = copiesOf(*image, 3);
    mixed[2].image = texture(24, 24);
    struct Case {
        const char* name;
        std::vector<HDRFrame> frames;
        int refIdx;
    };
    for (Case c : {Case{"empty", {}, 0}, Case{"reference past the end", copiesOf(*image, 3), 3},
                   Case{"negative reference", copiesOf(*image, 3), -1}, Case{"sizes differ", mixed, 0}}) {
        SCOPED_TRACE(c.name);
        // Copying a Case copies only the image pointers, so the pixels themselves are saved here;
        // otherwise the later comparison would read the same memory twice.
        std::vector<std::vector<Px>> before;
        for (const HDRFrame& f : c.frames) before.emplace_back(f.image->data(), f.image->data() + f.image->area());
        const std::string log = test::captureLog([&] { deghostFrames(c.frames, 0, c.refIdx); });
        EXPECT_NE(log.find("[HDR] [Deghosting]"), std::string::npos) << log;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_TRUE(std::equal(before[i].begin(), before[i].end(), c.frames[i].image->data()));
    }
}

TEST(Deghost, MovedObjectIsReplacedByTheMatchedReference) {
    const auto photo = test::tahoePhoto(240);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    // Dimmed so that no exposure clips: clipped detail would differ anyway.
    const auto linear = test::linearised(*photo);
    // Linear values end at 0.4 or below, so the brightest exposure at +1 stop reaches at most 0.8.
    for (unsigned long long p = 0; p < linear->area(); ++p) {
        Px& px = linear->data()[p];
        px = {px.r * 0.4f, px.g * 0.4f, px.b * 0.4f};
    }
    std::vector<HDRFrame> frames;
    std::vector<std::shared_ptr<RGBImage>> originals;
    for (double stops : {-1.0, 0.0, 1.0}) {
        originals.push_back(test::exposed(*linear, stops));
        // The frame gets a copy, which leaves originals as the undisturbed scene to measure
        // against.
        frames.push_back(test::frameOf(originals.back()->copy({0, 0, 0, 0})));
    }
    // A square of the brightest frame pasted elsewhere stands for an object
    // that moved between the exposures.
    const int side = 36, sx = 20, sy = 110, dx = 150, dy = 40;
    RGBImage& moved = *frames[2].image;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) moved.at(dx + x, dy + y) = originals[2]->at(sx + x, sy + y);
    const std::vector<Px> reference(frames[1].image->data(), frames[1].image->data() + frames[1].image->area());

    deghostFrames(frames, 2, 1);

    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), frames[1].image->data()));
    // Mean absolute difference of the green channel over a rectangle whose right and bottom edges
    // are excluded.
    auto meanDifference = [&](const RGBImage& a, const RGBImage& b, int x0, int y0, int x1, int y1) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += std::fabs(a.at(x, y).g - b.at(x, y).g);
        return sum / ((x1 - x0) * (y1 - y0));
    };
    // Inside the square frame 2 shows the scene again, not the pasted patch.
    const int m = 6;
    const double toScene =
        meanDifference(*frames[2].image, *originals[2], dx + m, dy + m, dx + side - m, dy + side - m);
    const double pasted = meanDifference(*frames[2].image, moved, dx + m, dy + m, dx + side - m, dy + side - m);
    // Rebuilds the pasted frame as it was before the call, to learn how far the patch lies from
    // the scene. The limit is relative to that distance: if they differ by 0.1 on average, the
    // result must come within 0.03, whatever the photo's contrast.
    auto pastedCopy = originals[2]->copy({0, 0, 0, 0});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) pastedCopy->at(dx + x, dy + y) = originals[2]->at(sx + x, sy + y);
    const double patchToScene =
        meanDifference(*pastedCopy, *originals[2], dx + m, dy + m, dx + side - m, dy + side - m);
    EXPECT_LT(toScene, 0.3 * patchToScene) << "pasted " << pasted;
    // Frame 0 never held the object, but takes the matched reference there too.
    const double frame0 = meanDifference(*frames[0].image, *originals[0], dx + m, dy + m, dx + side - m, dy + side - m);
    // Not zero, because the reference matched to this exposure only approximates the frame's own
    // pixels.
    EXPECT_LT(frame0, 0.05);
    // Far from the square the frames keep their own pixels.
    // (the soft mask spreads over tens of pixels, a large share of so small
    // a frame, with weights that fall off to nothing).
    int changed = 0;
    for (unsigned long long p = 0; p < moved.area(); ++p)
        changed += std::fabs(frames[2].image->data()[p].g - originals[2]->data()[p].g) > 0.01f;
    EXPECT_LT(changed, static_cast<int>(moved.area() / 4)) << "of " << moved.area();
    // This corner starts 90 pixels left of the pasted square and 74 below it.
    EXPECT_LT(meanDifference(*frames[2].image, *originals[2], 0, 150, 60, 180), 2e-3);
}

}  // namespace
}  // namespace vusk
