/*
 * Checks three retouching steps on synthetic pixels: shifting red skin hues, smoothing skin and
 * greying red pupils. Faces come from a landmark template, and hand-made masks or eye squares
 * decide which pixels a step may touch. The steps run in place, and the first two also into a
 * separate image, where a sentinel or a bit comparison shows what was written. The expected values
 * are hues, sums of neighbour differences or a grey computed in the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "color/ColorConversions.h"
#include "common/FaceTemplate.h"
#include "effects/EffectTestImages.h"
#include "effects/face/SkinSteps.h"

namespace vusk {
namespace {

using test::RgbImage;

PixelRGB<float> fromHsl(float h, float s, float l) {
    PixelRGB<float> p;
    hslNormalizedToRgb(h, s, l, &p.r, &p.g, &p.b);
    return p;
}

// Converts back to HSL and keeps only the hue, a fraction of a full turn.
float hueOf(const PixelRGB<float>& p) {
    float h, s, l;
    rgbToHslNormalized(p.r, p.g, p.b, &h, &s, &l);
    return h;
}

FaceList oneFace() { return {FaceRecord(test::templateFace(20.0f, 20.0f, 20.0f))}; }

TEST(FixRedSkin, RedHuesMoveTowardTheWarmHueAndOthersStay) {
    struct Case {
        float hue, expected;
    };
    // Hue is circular: 0.95 rises to 0.974 because the short way to 0.07 leads up through 1, not
    // down through 0.5. The hue 0.07 itself stays where it is, and 0.5 and 0.2 lie outside the
    // window.
    const Case cases[] = {{0.07f, 0.07f}, {0.0f, 0.0373f}, {0.95f, 0.974f}, {0.5f, 0.5f}, {0.2f, 0.2f}};
    std::vector<PixelRGB<float>> pixels;
    for (const Case& c : cases) pixels.push_back(fromHsl(c.hue, 0.5f, 0.5f));
    // Grey has no saturation and so no meaningful hue; it takes index 5, and the masked red after
    // it index 6.
    pixels.push_back(PixelRGB<float>(0.4f));      // grey
    pixels.push_back(fromHsl(0.0f, 0.5f, 0.5f));  // red, mask 0
    const auto source = test::pixelRow(pixels);
    MaskImage mask(source->size(), 1.0f);
    mask.data()[pixels.size() - 1] = 0.0f;
    // In place, as the face effect runs it.
    auto inPlace = std::make_shared<RgbImage>(*source);
    fixRedSkin(inPlace, inPlace, oneFace(), mask, 1.0f);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(hueOf(inPlace->data()[i]), cases[i].expected, 5e-4f) << cases[i].hue;
    EXPECT_EQ(inPlace->data()[5], source->data()[5]) << "grey stays grey";

    // Only a run into a separate image tells a skipped pixel from one rewritten with its own
    // value, since in place both look the same.
    auto out = test::makeImage(source->width(), 1, PixelRGB<float>(-5.0f));
    fixRedSkin(source, out, oneFace(), mask, 1.0f);
    EXPECT_EQ(out->data()[3], PixelRGB<float>(-5.0f)) << "hues outside the window are not written";
    EXPECT_EQ(out->data()[4], PixelRGB<float>(-5.0f)) << "hues outside the window are not written";
    EXPECT_EQ(out->data()[6], PixelRGB<float>(-5.0f)) << "mask 0 is never written";
}

TEST(SmoothSkin, NoStrengthIsTheIdentityAndStrengthSmoothsInTheMask) {
    const auto source = test::makeImage(64, 48, [](int x, int y) {
        // Gives five levels from 0.5 to 0.6 in steps of 0.025. Horizontal neighbours always
        // differ, because 7 is not a multiple of 5.
        const float v = 0.5f + 0.1f * float((x * 7 + y * 13) % 5) / 4.0f;
        return PixelRGB<float>(v, 0.8f * v, 0.7f * v);
    });
    FaceList faces{FaceRecord(test::templateFace(32.0f, 24.0f, 40.0f))};
    faces.front().faceRect = {10, 5, 40, 40};
    const MaskImage full(source->size(), 1.0f);
    auto same = std::make_shared<RgbImage>(*source);
    // The fourth argument is the strength; at 0 not a bit may change, even with a mask of 1
    // everywhere.
    smoothSkin(same, same, faces, 0.0f, 1.0f, 1.0f, full);
    EXPECT_EQ(std::memcmp(same->data(), source->data(), source->sizeInBytes()), 0);

    MaskImage half(source->size(), 0.0f);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) half.at(x, y) = 1.0f;
    auto smooth = std::make_shared<RgbImage>(*source);
    smoothSkin(smooth, smooth, faces, 1.0f, 2.0f, 1.0f, half);
    double before = 0, after = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 1; x < 64; ++x) {
            if (x >= 32) {
                ASSERT_EQ(smooth->at(x, y), source->at(x, y)) << "outside the mask";
                // Leaves the unmasked columns out of both sums; counting them would dilute the
                // measured smoothing.
                continue;
            }
            before += std::fabs(source->at(x, y).r - source->at(x - 1, y).r);
            after += std::fabs(smooth->at(x, y).r - smooth->at(x - 1, y).r);
        }
    EXPECT_LT(after, 0.9 * before);
}

// The smoothing in place gives the bits of a run into an image apart, which
// leaves its source as it was, for a mask of soft values and a few strengths.
TEST(SmoothSkin, InPlaceEqualsApart) {
    const auto source = test::makeImage(83, 61, [](int x, int y) {
        const float v = 0.3f + 0.6f * float((x * 31 + y * 17) % 23) / 22.0f;
        return PixelRGB<float>(v, 0.8f * v + 0.05f * float(y % 3), 1.1f * v - 0.1f);
    });
    FaceList faces{FaceRecord(test::templateFace(40.0f, 30.0f, 40.0f))};
    faces.front().faceRect = {12, 6, 50, 50};
    MaskImage mask(source->size(), 0.0f);
    // The mask runs through 0, 0.1 and so on up to 1, so untouched, partly blended and fully
    // smoothed pixels lie side by side.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 83; ++x) mask.at(x, y) = float((x + 2 * y) % 11) / 10.0f;
    for (const float strength : {0.3f, 1.0f}) {
        SCOPED_TRACE(strength);
        // A second copy is needed here: the const image goes into the call and is then compared
        // with the original.
        const auto unchanged = std::make_shared<const RgbImage>(*source);
        auto apart = test::makeImage(83, 61, PixelRGB<float>(-1.0f));
        smoothSkin(unchanged, apart, faces, strength, 1.5f, 0.8f, mask);
        EXPECT_EQ(std::memcmp(unchanged->data(), source->data(), source->sizeInBytes()), 0);
        auto same = std::make_shared<RgbImage>(*source);
        smoothSkin(same, same, faces, strength, 1.5f, 0.8f, mask);
        // Equal bits mean that the smoothing never takes an already overwritten neighbour for a
        // source pixel.
        EXPECT_EQ(std::memcmp(same->data(), apart->data(), source->sizeInBytes()), 0);
    }
}

// A 64 x 64 picture of light skin with an eye square whose region (grown by
// 0.35 of its side) is 54 x 54.
struct EyePicture {
    std::shared_ptr<RgbImage> image = test::makeImage(64, 64, PixelRGB<float>(0.8f, 0.7f, 0.6f));
    FaceRecord face{test::templateFace(32.0f, 32.0f, 40.0f)};
    // Both eyes share one square, so either of them leads to the same pixels. Growing 32 by 11 on
    // each side gives the 54.
    EyePicture() { face.eyeRects = {_Rect<int>{16, 16, 32, 32}, _Rect<int>{16, 16, 32, 32}}; }
    void redDisc(int cx, int cy, int radius) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) image->at(x, y) = {0.8f, 0.1f, 0.1f};
    }
};

TEST(RemoveRedEyes, TheRedPupilTurnsGreyAndEverythingElseStays) {
    struct Case {
        const char* what;
        std::function<void(EyePicture&)> draw;
        bool changed;
    };
    const Case cases[] = {
        {"a red pupil", [](EyePicture& e) { e.redDisc(32, 32, 7); }, true},
        {"no red", [](EyePicture&) {}, false},
        {"red reaching the region's right end",
         [](EyePicture& e) {
             // The red block runs from column 40 to the image edge and so crosses the region's
             // right end; it must not be taken for a pupil.
             for (int y = 28; y < 37; ++y)
                 for (int x = 40; x < 64; ++x) e.image->at(x, y) = {0.8f, 0.1f, 0.1f};
         },
         false},
        {"a first eye region under 32 pixels",
         [](EyePicture& e) {
             e.redDisc(32, 32, 7);
             // The second eye still covers the red disc, so the unchanged picture shows that a
             // small first region stops the work on both eyes.
             e.face.eyeRects[0] = {2, 2, 10, 10};
         },
         false},
    };
    for (const Case& c : cases) {
        EyePicture eye;
        c.draw(eye);
        // The step runs in place, so the picture has to be copied beforehand.
        const auto before = std::make_shared<RgbImage>(*eye.image);
        removeRedEyes(eye.face, eye.image, eye.image, 1.0f);
        const bool changed = std::memcmp(before->data(), eye.image->data(), before->sizeInBytes()) != 0;
        EXPECT_EQ(changed, c.changed) << c.what;
        if (c.changed) {
            // The stretched grey of the red: (luma - 0.5) x 4 + 0.5, clamped.
            const PixelRGB<float> p = before->at(32, 32);
            // For the red used here the luma is 0.2392 + 0.0587 + 0.0114 = 0.3093; stretched, it
            // is -0.263 and clamps to 0, so the pupil turns black.
            const float L = std::clamp((0.299f * p.r + 0.587f * p.g + 0.114f * p.b - 0.5f) * 4.0f + 0.5f, 0.0f, 1.0f);
            EXPECT_NEAR(eye.image->at(32, 32).r, L, 1e-5f);
            EXPECT_NEAR(eye.image->at(32, 32).g, L, 1e-5f);
            EXPECT_EQ(eye.image->at(2, 2), before->at(2, 2)) << "outside the region";
        }
    }
}

}  // namespace
}  // namespace vusk
