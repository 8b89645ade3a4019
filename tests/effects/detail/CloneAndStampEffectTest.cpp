#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectTestImages.h"
#include "effects/detail/CloneAndStampEffect.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace vusk {
namespace {

using test::RgbImage;

constexpr int kSourceW = 101, kSourceH = 51;

// A source whose red channel is its unit x and green its unit y, so a
// sample's value tells where it was taken.
std::shared_ptr<Image> positionSource() {
    auto pixels = test::makeImage(kSourceW, kSourceH, [](int x, int y) {
        return PixelRGB<float>(float(x) / (kSourceW - 1), float(y) / (kSourceH - 1), 0.25f);
    });
    pixels->setLoadState(FULL_LOADED);
    return std::make_shared<Image>(std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>()));
}

struct Points {
    float cpx, cpy, spx, spy;
};

std::shared_ptr<RgbImage> runStamp(const Points& p, int outW, int outH, _Rect<int> region,
                                   std::shared_ptr<Image> source) {
    CloneAndStampEffect effect;
    const float values[] = {p.cpx, p.cpy, p.spx, p.spy};
    for (std::size_t i = 0; i < 4; ++i) effect.parameters()[i].setValue(values[i]);
    // The input is not read: a value no sample can give.
    auto ctx = test::callOn(test::makeImage(outW, outH, PixelRGB<float>(-1.0f)), region, std::move(source));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

// Where output pixel (x, y) samples the source: the region mapped to the
// unit square, displaced by (dx, dy) unless that leaves the square.
PixelRGB<float> expectedSample(int x, int y, int outW, int outH, _Rect<int> region, float dx, float dy) {
    const float u = (float(x) / float(outW) * float(region.width) + float(region.x)) / kSourceW;
    const float v = (float(y) / float(outH) * float(region.height) + float(region.y)) / kSourceH;
    const bool inside = u - dx >= 0 && u - dx <= 1 && v - dy >= 0 && v - dy <= 1;
    return inside ? PixelRGB<float>(u - dx, v - dy, 0.25f) : PixelRGB<float>(u, v, 0.25f);
}

TEST(CloneAndStampEffect, ShowsTheSourceDisplacedFromCloneToStampPoint) {
    const auto source = positionSource();
    const _Rect<int> whole{0, 0, kSourceW, kSourceH};
    struct Case {
        const char* what;
        Points points;
        int outW, outH;
        _Rect<int> region;
        float dx, dy;
    };
    const Case cases[] = {
        {"half a width to the right", {25, 50, 75, 50}, kSourceW, kSourceH, whole, 0.5f, 0.0f},
        {"half a height down", {50, 25, 50, 75}, kSourceW, kSourceH, whole, 0.0f, 0.5f},
        {"diagonal, up and left", {80, 70, 30, 20}, kSourceW, kSourceH, whole, -0.5f, -0.5f},
        {"no displacement", {40, 40, 40, 40}, kSourceW, kSourceH, whole, 0.0f, 0.0f},
        {"a preview of half the size", {25, 50, 75, 50}, 50, 25, whole, 0.5f, 0.0f},
        {"a sub-region at its own resolution", {10, 0, 30, 0}, 40, 20, {20, 10, 40, 20}, 0.2f, 0.0f},
        {"one full width to the right", {0, 50, 100, 50}, kSourceW, kSourceH, whole, 1.0f, 0.0f},
        {"one full width to the left", {100, 50, 0, 50}, kSourceW, kSourceH, whole, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto out = runStamp(c.points, c.outW, c.outH, c.region, source);
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                test::expectPixelNear(out->at(x, y), expectedSample(x, y, c.outW, c.outH, c.region, c.dx, c.dy), 2e-6f);
        if (HasFailure()) FAIL() << c.what;
    }
}

TEST(CloneAndStampEffect, StampPointsShowTheClonePointsContent) {
    // Stated directly for the worked case: with (25, 50) -> (75, 50) the right
    // half repeats the left half, and the left half shows itself.
    const auto out = runStamp({25, 50, 75, 50}, kSourceW, kSourceH, {0, 0, kSourceW, kSourceH}, positionSource());
    EXPECT_NEAR(out->at(100, 20).r, 100.0f / 101 - 0.5f, 1e-6f);
    EXPECT_NEAR(out->at(60, 20).r, 60.0f / 101 - 0.5f, 1e-6f);
    EXPECT_NEAR(out->at(40, 20).r, 40.0f / 101, 1e-6f);
    EXPECT_NEAR(out->at(60, 20).g, 20.0f / 51, 1e-6f);
    // One full width to the left: only the first column finds a displaced position, the source's last column.
    const auto wide = runStamp({100, 50, 0, 50}, kSourceW, kSourceH, {0, 0, kSourceW, kSourceH}, positionSource());
    EXPECT_FLOAT_EQ(wide->at(0, 7).r, 1.0f);
    EXPECT_NEAR(wide->at(1, 7).r, 1.0f / 101, 1e-6f);
}

TEST(CloneAndStampEffect, WithoutASourceImageTheInputIsCopied) {
    CloneAndStampEffect effect;
    effect.parameters()[2].setValue(80);
    const auto in = test::makeRandomImage(20, 10, 3);
    auto ctx = test::callOn(in, in->rect(), nullptr);
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]);
}

}  // namespace
}  // namespace vusk
