// The texture overlay: missing and unreadable textures, the mix, zoom,
// covering the frame and the quarter-turn orientations.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/film/TextureOverlayEffect.h"
#include "frame/EffectIds.h"
#include "io/ImageMagickStart.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::setSlider;

// A texture file of w x h pixels, pixel (x, y) = f(x, y).
std::string writeTexture(const test::TempDir& dir, const std::string& name, int w, int h,
                         const std::function<PixelRGB<float>(int, int)>& f) {
    initImageMagick();
    const auto pixels = test::makeImage(w, h, f);
    Magick::Image img(static_cast<size_t>(w), static_cast<size_t>(h), "RGB", Magick::FloatPixel, pixels->data());
    img.depth(16);
    const std::string path = (dir / name).string();
    img.write(path);
    return path;
}

void setTexture(Effect& effect, const std::string& path) {
    findParameter(effect.parameters(), "Texture")->setOptionalData(Parameter::OptionalData(path));
}

// The layer's placement on a canvas of the input's size, with an orientation.
std::shared_ptr<const EffectAdditionalSettings> canvasOf(_Size<int> size, int orientation = 1) {
    auto t = std::make_shared<ImageTransformSettings>();
    t->canvasSize = size;
    t->regionRect = {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
    t->outputSize = size;
    t->orientation = orientation;
    return std::make_shared<EffectAdditionalSettings>(t, false);
}

std::shared_ptr<test::RgbImage> run(TextureOverlayEffect& effect, const std::shared_ptr<const test::RgbImage>& in) {
    auto ctx = test::callOn(in);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

void expectCopy(const test::RgbImage& out, const test::RgbImage& in, const char* what) {
    for (std::size_t i = 0; i < in.area(); ++i) ASSERT_EQ(out.data()[i], in.data()[i]) << what;
}

TEST(TextureOverlay, RegisteredWithSixParameters) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKTextureOverlayEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->parameters().size(), 6u);
}

TEST(TextureOverlay, WithoutATextureCopiesAndAMissingOrUnreadableOneFails) {
    test::TempDir dir;
    const std::string good = writeTexture(dir, "good.png", 8, 6, [](int, int) { return PixelRGB<float>(0.25f); });
    const std::string damaged = (dir / "damaged.png").string();
    std::ofstream(damaged) << "not a picture at all";
    const auto in = test::makeRandomImage(24, 16, 1);

    TextureOverlayEffect effect;
    effect.setAdditionalSettings(canvasOf(in->size()));
    // The default data is a number list: no texture.
    expectCopy(*run(effect, in), *in, "default data");
    setTexture(effect, "");
    expectCopy(*run(effect, in), *in, "empty path");
    EXPECT_EQ(effect.parameterProblem(), "");
    setTexture(effect, good);
    EXPECT_EQ(effect.parameterProblem(), "");
    const auto mixed = run(effect, in);
    EXPECT_NE(mixed->at(12, 8), in->at(12, 8));
    EXPECT_EQ(effect.texturePath(), good);

    const std::string missing = (dir / "none.png").string();
    const struct {
        const char* what;
        std::string path;
        std::string problem;  // found without a picture
        std::string failure;
    } cases[] = {
        {"missing file", missing, "cannot read texture file \"" + missing + "\": no such file",
         "cannot read texture file \"" + missing + "\": no such file"},
        {"unreadable file", damaged, "",
         "cannot read texture file \"" + damaged + "\": it cannot be opened as a picture"},
    };
    for (const auto& c : cases) {
        setTexture(effect, c.path);
        EXPECT_EQ(effect.parameterProblem(), c.problem) << c.what;
        auto ctx = test::callOn(in);
        EXPECT_FALSE(effect.processImage(ctx)) << c.what;
        EXPECT_EQ(effect.failureReason(), c.failure) << c.what;
        // The texture loaded before stays for the next good run.
        EXPECT_EQ(effect.texturePath(), good) << c.what;
    }
}

TEST(TextureOverlay, FullAmountUnderAFullMaskGivesTheTexture) {
    test::TempDir dir;
    const std::string path =
        writeTexture(dir, "flat.png", 8, 6, [](int, int) { return PixelRGB<float>(0.2f, 0.4f, 0.6f); });
    // The texture's colour as the reader hands it over, in the working space.
    const auto read = test::readImageFile(path);
    ASSERT_TRUE(read);
    const PixelRGB<float> colour = read->at(3, 3);
    const auto in = test::makeRandomImage(40, 30, 2);
    TextureOverlayEffect effect;
    setTexture(effect, path);
    effect.setAdditionalSettings(canvasOf(in->size()));
    setSlider(effect, "Amount", 100);
    const auto out = run(effect, in);
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 38; ++x) test::expectPixelNear(out->at(x, y), colour, 2e-3f);

    // A negative amount subtracts the texture.
    setSlider(effect, "Amount", -100);
    const auto darker = run(effect, in);
    const PixelRGB<float> p = in->at(20, 15);
    test::expectPixelNear(darker->at(20, 15), {p.r - colour.r, p.g - colour.g, p.b - colour.b}, 2e-3f);
}

TEST(TextureOverlay, ZoomingOutLeavesThePixelsOutsideTheMask) {
    test::TempDir dir;
    const std::string path = writeTexture(dir, "flat.png", 8, 6, [](int, int) { return PixelRGB<float>(0.9f); });
    const auto in = test::makeRandomImage(60, 45, 3);
    TextureOverlayEffect effect;
    setTexture(effect, path);
    effect.setAdditionalSettings(canvasOf(in->size()));
    setSlider(effect, "Amount", 100);
    setSlider(effect, "Zoom", -100);  // a third of the frame, centred
    const auto out = run(effect, in);
    for (auto [x, y] : {std::pair{0, 0}, {59, 44}, {5, 40}, {55, 3}})
        EXPECT_EQ(out->at(x, y), in->at(x, y)) << x << "," << y;
    test::expectPixelNear(out->at(30, 22), PixelRGB<float>(0.9f), 2e-3f);
}

// Mean green of column x.
double columnMean(const test::RgbImage& img, int x) {
    double s = 0;
    for (int y = 0; y < img.height(); ++y) s += img.at(x, y).g;
    return s / img.height();
}
double rowMean(const test::RgbImage& img, int y) {
    double s = 0;
    for (int x = 0; x < img.width(); ++x) s += img.at(x, y).g;
    return s / img.width();
}

TEST(TextureOverlay, KeepingTheAspectCoversTheFrameAndCutsEqually) {
    test::TempDir dir;
    // A wide texture, black in its outer quarters and white between them.
    const std::string path = writeTexture(dir, "bands.png", 20, 10,
                                          [](int x, int) { return PixelRGB<float>(x >= 5 && x < 15 ? 1.0f : 0.0f); });
    const auto in = test::makeImage(40, 40, PixelRGB<float>(0.5f));
    TextureOverlayEffect effect;
    setTexture(effect, path);
    effect.setAdditionalSettings(canvasOf(in->size()));
    setSlider(effect, "Amount", 100);
    const auto stretched = run(effect, in);
    EXPECT_LT(columnMean(*stretched, 2), 0.05);
    EXPECT_LT(columnMean(*stretched, 37), 0.05);
    EXPECT_GT(columnMean(*stretched, 20), 0.95);

    // Four times the texture's height covers the frame: a quarter of its
    // width is cut on each side, which leaves the white band alone.
    setSlider(effect, "KeepAspectRatio", 10);
    const auto covered = run(effect, in);
    for (int x : {4, 20, 35}) EXPECT_GT(columnMean(*covered, x), 0.95) << x;
}

TEST(TextureOverlay, QuarterTurnOrientationsSwapExtentsAndFlips) {
    test::TempDir dir;
    const std::string path =
        writeTexture(dir, "ramp.png", 20, 10, [](int x, int) { return PixelRGB<float>(x / 19.0f); });
    const auto in = test::makeImage(30, 40, PixelRGB<float>(0.5f));
    for (int orientation : {5, 6, 7, 8}) {
        TextureOverlayEffect effect;
        setTexture(effect, path);
        setSlider(effect, "Amount", 100);
        effect.setAdditionalSettings(canvasOf(in->size(), orientation));
        const auto out = run(effect, in);
        // The ramp that ran across the stored texture runs down the frame.
        EXPECT_NEAR(columnMean(*out, 0), columnMean(*out, 29), 0.05) << orientation;
        const double top = rowMean(*out, 0), bottom = rowMean(*out, 39);
        EXPECT_GT(std::fabs(top - bottom), 0.8) << orientation;
        // The switches trade places: "FlipH" now reverses the frame's
        // vertical, "FlipV" its horizontal, along which the ramp is flat.
        setSlider(effect, "FlipH", 10);
        const auto flippedH = run(effect, in);
        // Within the half-pixel shift of a mirror about the texture's edge.
        EXPECT_NEAR(rowMean(*flippedH, 0), bottom, 0.15) << orientation;
        EXPECT_NEAR(rowMean(*flippedH, 39), top, 0.15) << orientation;
        setSlider(effect, "FlipH", 0);
        setSlider(effect, "FlipV", 10);
        const auto flippedV = run(effect, in);
        EXPECT_NEAR(rowMean(*flippedV, 0), top, 0.03) << orientation;
        EXPECT_NEAR(rowMean(*flippedV, 39), bottom, 0.03) << orientation;
    }
    // Upright, "FlipH" reverses the ramp across the frame.
    TextureOverlayEffect upright;
    setTexture(upright, path);
    setSlider(upright, "Amount", 100);
    upright.setAdditionalSettings(canvasOf(in->size(), 1));
    const auto plain = run(upright, in);
    setSlider(upright, "FlipH", 10);
    const auto mirrored = run(upright, in);
    EXPECT_NEAR(columnMean(*mirrored, 0), columnMean(*plain, 29), 0.15);
    EXPECT_GT(columnMean(*mirrored, 0), columnMean(*mirrored, 29) + 0.6);
}

}  // namespace
}  // namespace vusk
