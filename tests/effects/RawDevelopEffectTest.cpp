/*
 * Runs the raw develop effect on small pictures made in memory, first on two that it should hand
 * through and then on one developed from a DNG file written during the test. Pixels and metadata
 * are wrapped in an Image, which goes into the context the effect is created with and again into
 * the call that renders. The hand-through cases expect the input back exactly; the DNG case
 * expects changed pixels with red above green above blue.
 */
#include <gtest/gtest.h>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "core/Image.h"
#include "frame/EffectIds.h"
#include "io/ImageSource.h"
#include "processing/EffectFactory.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {
namespace {

std::shared_ptr<Image> imageOn(std::shared_ptr<ImageDataRGBf> pixels, const ImageMetadata& metadata) {
    return std::make_shared<Image>(
        std::make_shared<const ImageSource>(std::move(pixels), std::make_shared<const ImageMetadata>(metadata)));
}

// The effect meets its image here, at creation, and a second time through run; the tests pass the
// same image to both.
std::shared_ptr<Effect> developEffectFor(const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    return EffectFactory::instance().makeEffectWithID(effect_id::VUSKRawDevelopEffect, context);
}

// A failed run is recorded without stopping, so the output is returned even then and the caller's
// comparison still takes place.
std::shared_ptr<ImageDataRGBf> run(Effect& effect, const std::shared_ptr<Image>& image,
                                   const std::shared_ptr<ImageDataRGBf>& input) {
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    EffectCallContext ctx(input, output, nullptr, input->rect(), image, nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    return output;
}

// The channels stand at 1 : 0.8 : 0.6, so v = 0.3 gives about (0.3, 0.24, 0.18).
std::shared_ptr<ImageDataRGBf> grey(int w, int h, float v) {
    return std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, PixelRGB<float>(v, v * 0.8f, v * 0.6f), LINEAR_SRGB);
}

// Walks a's size and reads b at the same positions, so b must be at least as large as a.
bool samePixels(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

TEST(RawDevelopEffect, PicturesWithoutRawDataPassThrough) {
    struct Case {
        const char* name;
        bool raw, hdr;
    };
    for (const Case& c : {Case{"jpeg", false, false}, Case{"hdr raw", true, true}}) {
        ImageMetadata metadata;
        metadata.cameraRecord.isRaw = c.raw;
        if (c.hdr) metadata.cameraRecord.isHDR = true;
        auto input = grey(8, 6, 0.4f);
        auto image = imageOn(input, metadata);
        auto effect = developEffectFor(image);
        ASSERT_TRUE(effect);
        // The effect reports work even for these pictures, so the hand-through has to happen
        // inside processImage.
        EXPECT_TRUE(effect->isNeedProcessing());
        EXPECT_TRUE(samePixels(*run(*effect, image, input), *input)) << c.name;
    }
}

TEST(RawDevelopEffect, RawDataDevelopsAtTheAsShotBalance) {
    test::TempDir dir;
    const std::string path = (dir / "d.dng").string();
    auto picture = grey(48, 32, 0.3f);
    test::DngOptions options;
    options.asShotNeutral = std::array<double, 3>{0.6, 1.0, 0.75};
    ASSERT_TRUE(test::writeDng(path, *picture, options));
    RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    auto linear = std::make_shared<ImageDataRGBf>(_Size<int>{48, 32}, TOLVA_RGB);
    raw.developInto({0, 0, 48, 32}, linear.get(), false, false, false, nullptr);
    auto image = imageOn(linear, raw.metadata);
    auto effect = developEffectFor(image);
    ASSERT_TRUE(effect);
    const Parameter* temperature = findParameter(effect->parameters(), "Temperature");
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->value(), std::round(raw.metadata.cameraRecord.WBTemperature));
    const auto developed = run(*effect, image, linear);
    // Without this check, the channel order below could not tell a developed picture from an input
    // that already had that order.
    EXPECT_FALSE(samePixels(*developed, *linear));
    // The balance takes the camera's neutral out again: a grey of the
    // picture's proportions keeps them.
    const PixelRGB<float> p = developed->at(24, 16);
    EXPECT_GT(p.r, p.g);
    EXPECT_GT(p.g, p.b);
}

}  // namespace
}  // namespace vusk
