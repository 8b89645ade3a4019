#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/ImageData.h"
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
    const Case cases[] = {
        {"no values", none, 0.0f, ""},
        {"sharpen level 1", sharpenOne, 5e-5f, "24x16 0.000000, 4.200000\n"},
        {"structure level 1", structureOne, 2e-6f, ""},
        {"levels below 1", belowOne, 5e-5f, "24x16 0.000000, 3.000000\n"},
    };
    for (const auto& c : cases) {
        auto img = texture(24, 16);
        const auto original = std::make_shared<Image>(*img);
        testing::internal::CaptureStdout();
        applyCameraSharpening(img, std::make_shared<CamerasProfiles::profile_t>(c.values));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_LE(maxDifference(*img, *original), c.tolerance) << c.name;
    }
}

TEST(CameraSharpeningTest, SharpeningClampsAndStructureBoostsDetail) {
    auto img = texture(24, 16);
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
    enhanceStructure(tex->data(), still.data(), w, h, 0.0f, 12.0f, 1.0f);
    enhanceStructure(tex->data(), boosted.data(), w, h, 0.13f, 12.0f, 1.0f);
    EXPECT_LE(maxDifference(still, *tex), 2e-6f);
    EXPECT_GT(maxDifference(boosted, *tex), 1e-3f);
}

}  // namespace
}  // namespace vusk
