/*
 * Tests the two stages that applyCameraSharpening runs in place on an image: structure first, then
 * sharpening on its result. Neutral settings must keep the picture, strong ones must stay in 0..1,
 * and one test computes the expected pixels from the formulas. The sharpening stage prints the
 * image size, its amount and its radius, so the captured text shows whether it ran and with which
 * values. The structure stage prints nothing and is also called alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "filters/EdgeMask.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "raw/CameraSharpening.h"

namespace vusk {
namespace {

using Image = _ImageData<PixelRGB<float>>;

// Texture in 0.1..0.9 with an edge down the middle.
std::shared_ptr<Image> texture(int w, int h) {
    auto img = std::make_shared<Image>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float base = x < w / 2 ? 0.25f : 0.7f;
            const float wobble = 0.05f * std::sin(0.9f * x + 0.4f * y);
            img->row(y)[x] = PixelRGB<float>(base + wobble, base * 0.8f - wobble, 0.3f + 0.5f * wobble);
        }
    return img;
}

// Gives the largest difference of a single channel, not a distance between colours. The pixel
// count comes from a, so b must have the same size.
float maxDifference(const Image& a, const Image& b) {
    float d = 0.0f;
    for (int i = 0; i < a.width() * a.height(); ++i) {
        d = std::max({d, std::fabs(a.data()[i].r - b.data()[i].r), std::fabs(a.data()[i].g - b.data()[i].g),
                      std::fabs(a.data()[i].b - b.data()[i].b)});
    }
    return d;
}

TEST(CameraSharpeningTest, NeutralValuesKeepTheImage) {
    struct Case {
        const char* name;
        CamerasProfiles::profile_t values;
        float tolerance;
        const char* printed;
    };
    CamerasProfiles::profile_t none;
    CamerasProfiles::profile_t sharpenOne;
    sharpenOne.sharpenLevel = 1.0f;
    sharpenOne.sharpenRadius = 0.7f;
    sharpenOne.sharpenMask = 0.1f;
    CamerasProfiles::profile_t structureOne;
    structureOne.structureLevel = 1.0f;
    structureOne.structureRadius = 0.9f;
    CamerasProfiles::profile_t belowOne;
    belowOne.structureLevel = 0.2f;
    belowOne.sharpenLevel = 0.5f;
    // Empty text means that the sharpening stage was skipped. Level 1 still runs it with amount 0,
    // and so does 0.5, as the amount does not go below 0. That run is not exact: the rounded
    // luminance and chroma factors return green times about 1.00002, which is why its tolerance is
    // wider than that of the structure stage.
    const Case cases[] = {
        {"no values", none, 0.0f, ""},
        {"sharpen level 1", sharpenOne, 5e-5f, "24x16 0.000000, 4.200000\n"},
        {"structure level 1", structureOne, 2e-6f, ""},
        {"levels below 1", belowOne, 5e-5f, "24x16 0.000000, 3.000000\n"},
    };
    for (const auto& c : cases) {
        auto img = texture(24, 16);
        // A real copy, because the call changes the pixels behind img.
        const auto original = std::make_shared<Image>(*img);
        testing::internal::CaptureStdout();
        applyCameraSharpening(img, std::make_shared<CamerasProfiles::profile_t>(c.values));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_LE(maxDifference(*img, *original), c.tolerance) << c.name;
    }
}

TEST(CameraSharpeningTest, SharpeningClampsAndStructureBoostsDetail) {
    auto img = texture(24, 16);
    // Green starts above 1 here, so the upper limit is tested on input that already breaks it.
    for (int y = 0; y < 16; ++y) img->row(y)[3].g = 1.6f;
    const auto original = std::make_shared<Image>(*img);
    CamerasProfiles::profile_t values;
    values.structureLevel = 2.0f;
    values.sharpenLevel = 1.5f;
    testing::internal::CaptureStdout();
    applyCameraSharpening(img, std::make_shared<CamerasProfiles::profile_t>(values));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "24x16 3.600000, 3.000000\n");
    for (int i = 0; i < 24 * 16; ++i) {
        const PixelRGB<float> p = img->data()[i];
        for (float v : {p.r, p.g, p.b}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
    EXPECT_GT(maxDifference(*img, *original), 0.01f);
}

// Both stages pinned pixel by pixel: the structure stage is the guided base
// plus k times the detail, the sharpening the luminance formula blended by the
// edge mask; the filters themselves (guided filter, gaussian, edge mask) are
// taken as the library builds them.
TEST(CameraSharpeningTest, BothStagesFollowTheirFormulasPixelByPixel) {
    const int w = 24, h = 16;
    auto img = texture(w, h);
    for (int y = 0; y < h; ++y) img->row(y)[3].g = 1.6f;
    // Copied before the call, since the expected pixels are computed from the untouched input.
    const Image source(*img);
    CamerasProfiles::profile_t values;
    values.structureLevel = 2.0f;  // a = 1: amount 0.13, radius 0.5 * 3.8 + 0.2, eps 0.5 * 1.9 + 0.1
    values.sharpenLevel = 1.5f;    // a = 0.5: amount 3.6, radius 3, mask amount 0.5
    testing::internal::CaptureStdout();
    applyCameraSharpening(img, std::make_shared<CamerasProfiles::profile_t>(values));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "24x16 3.600000, 3.000000\n");

    // Structure: a2 = 0.63, k = 6 (a2 - 0.5) + 1 = 1.78.
    Image base(_Size<int>(w, h), SRGB);
    // The radius grows with the image width: 2.1 at width 24 gives about 0.51. The settings 2.1
    // and 1.05 are the radius and eps worked out above.
    guidedFilter(source.data(), base.data(), w, h, 2.0f * 0.0050973454f * 2.1f * static_cast<float>(w), 1.05f * 0.04f);
    const double k = 1.78;
    Image structured(_Size<int>(w, h), SRGB);
    for (int i = 0; i < w * h; ++i) {
        const PixelRGB<float> s = source.data()[i], b = base.data()[i];
        structured.data()[i] =
            PixelRGB<float>(static_cast<float>((s.r - b.r) * k + b.r), static_cast<float>((s.g - b.g) * k + b.g),
                            static_cast<float>((s.b - b.b) * k + b.b));
    }
    // Sharpening of the structured image.
    std::vector<float> mask(static_cast<std::size_t>(w) * h);
    // The edge mask is built from red alone, taken after the structure stage, and replaces its
    // input in the same array.
    for (int i = 0; i < w * h; ++i) mask[i] = structured.data()[i].r;
    buildEdgeMask(mask.data(), mask.data(), w, h, 0.5f);
    Image blurred(_Size<int>(w, h), SRGB);
    gaussianApproxBlur(blurred.data(), structured.data(), w, h, 3);
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // Capped at 1 because column 3 can exceed it: before wobble and structure, 0.299 * 0.25 +
    // 0.587 * 1.6 + 0.114 * 0.3 is about 1.05.
    const auto luma = [](const PixelRGB<float>& p) { return std::min(0.299 * p.r + 0.587 * p.g + 0.114 * p.b, 1.0); };
    struct At {
        int x, y;
    };
    // Both sides of the edge, the over-bright column and the borders.
    for (const At at : {At{0, 0}, At{3, 5}, At{5, 8}, At{11, 7}, At{12, 7}, At{13, 3}, At{20, 15}, At{23, 9}}) {
        const int i = at.y * w + at.x;
        const PixelRGB<float> s = structured.data()[i];
        // The detail is the luminance minus its blurred value: positive on the bright side of an
        // edge, negative on the dark side.
        double d = luma(s) - luma(blurred.data()[i]);
        // Damps strong edges against halos. A detail of 0.05 gives t = 0.32 and becomes 0.034;
        // from 0.15625 on, t is 1 and nothing is left.
        const double t = clamp01(std::fabs(16.0 * d) * 0.4);
        d = (1.0 - t) * d;
        // Brightening is held back more than darkening. The damped detail is far below 1, so its
        // logarithm is negative and clamps to 0, which leaves 0.6 of it: 0.034 becomes 0.0204. The
        // condition also keeps log away from zero and negative values.
        if (d > 0.0) d = d + (clamp01(std::log(d) * 0.1) - d) * 0.4;
        // The detail acts as a gain on the luminance: 0.0204 * 3.6 + 1 is about 1.073, while
        // -0.034 on the dark side gives about 0.878.
        const double y2 = clamp01((d * 3.6 + 1.0) * luma(s));
        const double cb = 0.5 * s.b - (0.3313 * s.g + 0.1687 * s.r);
        const double cr = 0.5 * s.r - 0.4187 * s.g - 0.0813 * s.b;
        const double m = mask[i];
        // The new luminance is joined with the old chroma, so the colour stays, and the mask m
        // then blends from the structured pixel at 0 to the sharpened one at 1.
        const double want[3] = {clamp01((y2 + 1.402 * cr - s.r) * m + s.r),
                                clamp01((y2 - 0.34414 * cb - 0.71414 * cr - s.g) * m + s.g),
                                clamp01((y2 + 1.772 * cb - s.b) * m + s.b)};
        const PixelRGB<float> got = img->data()[i];
        EXPECT_NEAR(got.r, want[0], 2e-5) << at.x << "," << at.y;
        EXPECT_NEAR(got.g, want[1], 2e-5) << at.x << "," << at.y;
        EXPECT_NEAR(got.b, want[2], 2e-5) << at.x << "," << at.y;
    }
    // The structure stage alone is the base plus 1.78 times the detail.
    Image still(source);
    Image out(_Size<int>(w, h), SRGB);
    enhanceStructure(still.data(), out.data(), w, h, 0.13f, 2.1f, 1.05f);
    // A step of 37 shares no factor with the width 24, so the samples fall in different columns
    // instead of down a single one.
    for (int i = 0; i < w * h; i += 37) {
        EXPECT_NEAR(out.data()[i].r, structured.data()[i].r, 1e-5f) << i;
        EXPECT_NEAR(out.data()[i].g, structured.data()[i].g, 1e-5f) << i;
    }
}

TEST(CameraSharpeningTest, StructureScalesDetailAboutTheBase) {
    // With a flat image the base is the image, so any k leaves it.
    const int w = 20, h = 10;
    Image flat(_Size<int>(w, h), PixelRGB<float>(0.4f), SRGB);
    Image out(_Size<int>(w, h), SRGB);
    enhanceStructure(flat.data(), out.data(), w, h, 0.13f, 12.0f, 1.0f);
    EXPECT_LE(maxDifference(out, flat), 1e-5f);
    // On texture (radius 12 gives a filter radius of 2), amount 0.13 moves pixels farther from the base than amount 0.
    auto tex = texture(w, h);
    Image still(_Size<int>(w, h), SRGB), boosted(_Size<int>(w, h), SRGB);
    // Amount 0 gives k = 6 * 0 + 1 = 1, which adds the detail back unchanged; 0.13 gives 1.78.
    enhanceStructure(tex->data(), still.data(), w, h, 0.0f, 12.0f, 1.0f);
    enhanceStructure(tex->data(), boosted.data(), w, h, 0.13f, 12.0f, 1.0f);
    EXPECT_LE(maxDifference(still, *tex), 2e-6f);
    EXPECT_GT(maxDifference(boosted, *tex), 1e-3f);
}

}  // namespace
}  // namespace vusk
