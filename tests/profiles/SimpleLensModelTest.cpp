/*
 * Tests the lens model at three levels: the mapping of single points, the remap of a whole image,
 * and the estimate that finds amount and scale from an image and its warped copy. The estimate is
 * fed with the output of the remap, so the two have to agree on the model. Cancelling and a
 * missing target must leave the caller's values alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/SimpleLensModel.h"

namespace vusk {
namespace {

using Image = _ImageData<PixelRGB<float>>;

TEST(SimpleLensModel, CentreIsFixedAndAmountZeroIsAZoom) {
    struct Case {
        float amount, scale;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.0f, 0.9f}, {0.3f, 1.0f}, {0.69f, 0.85f}};
    for (const auto& c : cases) {
        float x, y;
        simpleLensModelPoint(200, 100, c.amount, c.scale, 100.0f, 50.0f, &x, &y);
        EXPECT_NEAR(x, 100.0f, 1e-4f);
        EXPECT_NEAR(y, 50.0f, 1e-4f);
        // Without an amount the mapping is a plain zoom about the centre: at scale 0.9 the point
        // (180, 10) goes to (172, 14). With an amount just the centre is checked.
        if (c.amount != 0.0f) continue;
        simpleLensModelPoint(200, 100, c.amount, c.scale, 180.0f, 10.0f, &x, &y);
        EXPECT_NEAR(x, (180.0f - 100.0f) * c.scale + 100.0f, 1e-3f);
        EXPECT_NEAR(y, (10.0f - 50.0f) * c.scale + 50.0f, 1e-3f);
    }
}

// Rings and spokes: bending the radius shows everywhere off the centre.
std::shared_ptr<Image> radialChecker(int w, int h) {
    auto img = std::make_shared<Image>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = x - w * 0.5f, dy = y - h * 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool ring = static_cast<int>(r / 4.0f) % 2 == 0;
            // atan2 starts at -pi, so adding 4 keeps the angle positive and the cast rounds down
            // everywhere; otherwise the two sectors around zero would merge into one.
            const bool spoke = static_cast<int>((std::atan2(dy, dx) + 4.0f) * 4.0f) % 2 == 0;
            const float v = ring != spoke ? 1.0f : 0.0f;
            img->data()[y * w + x] = {v, v, v};
        }
    return img;
}

TEST(SimpleLensModel, EstimateRecoversTheWarpOfItsOwnImage) {
    const auto image = radialChecker(64, 48);
    auto target = std::make_shared<Image>(_Size<int>{64, 48}, TOLVA_RGB);
    warpSimpleLensModel(image->data(), target->data(), 64, 48, 0.25f, 0.946f, nullptr);
    float amount = 0.0f, scale = 1.0f;
    estimateAutoLensCorrectionAmount(image, target, &amount, &scale, nullptr);
    EXPECT_NEAR(amount, 0.25f, 0.002f);
    EXPECT_NEAR(scale, 0.946f, 0.012f);
}

TEST(SimpleLensModel, CancelAndMissingTargetWriteNothing) {
    const auto image = radialChecker(32, 24);
    float amount = 0.0f, scale = 1.0f;
    // A null target is no error: the call returns and the start values stay.
    estimateAutoLensCorrectionAmount(image, nullptr, &amount, &scale, nullptr);
    EXPECT_EQ(amount, 0.0f);
    EXPECT_EQ(scale, 1.0f);

    auto status = std::make_shared<ImageProcessingStatus>(std::make_shared<bool>(true));
    EXPECT_THROW(estimateAutoLensCorrectionAmount(image, image, &amount, &scale, status),
                 ImageProcessingStatus::cancelException);
    EXPECT_EQ(amount, 0.0f);
    EXPECT_EQ(scale, 1.0f);

    // The remap itself stops after its first row.
    auto out = std::make_shared<Image>(_Size<int>{32, 24}, PixelRGB<float>{-1, -1, -1}, TOLVA_RGB);
    EXPECT_THROW(warpSimpleLensModel(image->data(), out->data(), 32, 24, 0.1f, 1.0f, status),
                 ImageProcessingStatus::cancelException);
    // The checker holds just 0 and 1, so -1 marks pixels the remap has not reached. Index 32 is
    // the first pixel of the second row.
    EXPECT_NE(out->data()[0].r, -1.0f);
    EXPECT_EQ(out->data()[32].r, -1.0f);
}

}  // namespace
}  // namespace vusk
