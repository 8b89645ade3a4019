/*
 * Builds the raw develop effect through the factory and checks its output picture by exact pixel
 * comparison. Apart from the pass-through test, which uses hand-made metadata, each test writes a
 * small DNG, reads it back into linear pixels, wraps those with the metadata in an Image and runs
 * the effect on them. That Image is needed twice: in the parameters context when the effect is
 * made, so that its sliders can start from the picture's data, and again in the call context of
 * each run. Where pictures must agree, no tolerance is allowed, so two code paths have to compute
 * the same floats.
 */
#include <gtest/gtest.h>

#include "color/ImageDataResample.h"
#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "processing/EffectFactory.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {
namespace {

// The metadata is copied into the source, so a test must finish editing its struct before this
// call. The pixels are shared, not copied: writing to them later also changes the image's source.
std::shared_ptr<Image> imageOn(std::shared_ptr<ImageDataRGBf> pixels, const ImageMetadata& metadata) {
    return std::make_shared<Image>(
        std::make_shared<const ImageSource>(std::move(pixels), std::make_shared<const ImageMetadata>(metadata)));
}

// The source image has to be in the context before the factory call. The as-shot test relies on
// this: it expects the Temperature slider to hold the picture's own value without anyone setting
// it.
std::shared_ptr<Effect> developEffectFor(const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    return EffectFactory::instance().makeEffectWithID(effect_id::VUSKRawDevelopEffect, context);
}

// Renders into a separate image of the input's size, over the full rect and without a thumbnail. A
// failed run is recorded as a test failure but does not stop the test, so the caller still gets
// the output to compare.
std::shared_ptr<ImageDataRGBf> run(Effect& effect, const std::shared_ptr<Image>& image,
                                   const std::shared_ptr<ImageDataRGBf>& input) {
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    EffectCallContext ctx(input, output, nullptr, input->rect(), image, nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    return output;
}

// Despite its name the colour is not neutral: 0.3 gives (0.3, 0.24, 0.18). The falling order of
// red, green and blue is what the balance test looks for after developing.
std::shared_ptr<ImageDataRGBf> grey(int w, int h, float v) {
    return std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, PixelRGB<float>(v, v * 0.8f, v * 0.6f), LINEAR_SRGB);
}

// The bounds come from the first image alone, so the second must be at least as large. Only pixel
// values are compared, which lets an input in LINEAR_SRGB equal an output in TOLVA_RGB.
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
        // Processing is needed even when the picture only passes through, because the pixels still
        // have to reach the separate output. The comparison below proves that they were written
        // there.
        EXPECT_TRUE(effect->isNeedProcessing());
        EXPECT_TRUE(samePixels(*run(*effect, image, input), *input)) << c.name;
    }
}

TEST(RawDevelopEffect, RawDataDevelopsAtTheAsShotBalance) {
    test::TempDir dir;
    const std::string path = (dir / "d.dng").string();
    auto picture = grey(48, 32, 0.3f);
    test::DngOptions options;
    // The neutral is the camera's response to a grey object, so balancing divides by it: gains of
    // about 1.67 for red, 1 for green and 1.33 for blue.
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
    // The slider starts at a whole number, so the recorded temperature is rounded before an exact
    // comparison.
    EXPECT_EQ(temperature->value(), std::round(raw.metadata.cameraRecord.WBTemperature));
    const auto developed = run(*effect, image, linear);
    // Without this check a pass-through would also meet the colour order tested below, since the
    // input has it already.
    EXPECT_FALSE(samePixels(*developed, *linear));
    // The balance takes the camera's neutral out again: a grey of the
    // picture's proportions keeps them.
    const PixelRGB<float> p = developed->at(24, 16);
    // Only the order of the channels is checked, not their values, because developing may change
    // the tones.
    EXPECT_GT(p.r, p.g);
    EXPECT_GT(p.g, p.b);
}

TEST(RawDevelopEffect, DevelopingInPlaceGivesTheSamePicture) {
    // One image as input and output must develop exactly as two: with and
    // without a thumbnail as the level's reference, with the local tone
    // stages (which read the whole picture), and for a rendered picture,
    // whose develop reads apart from its output.
    test::TempDir dir;
    const std::string path = (dir / "d.dng").string();
    auto picture = grey(48, 32, 0.3f);
    // Red grows by column from 0 to 0.94 and green falls by row from 0.9 to 0.28, so no two pixels
    // are alike. A stage that read a neighbour already overwritten in place would therefore give a
    // visible difference.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) picture->at(x, y) = {0.02f * x, 0.9f - 0.02f * y, 0.5f};
    ASSERT_TRUE(test::writeDng(path, *picture, {}));
    RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    auto linear = std::make_shared<ImageDataRGBf>(_Size<int>{48, 32}, TOLVA_RGB);
    raw.developInto({0, 0, 48, 32}, linear.get(), false, false, false, nullptr);
    struct Case {
        const char* name;
        float highlights, shadows;
        bool thumbnail, rendered;
    };
    const Case cases[] = {{"defaults", 0, 0, false, false},
                          {"with a thumbnail", 0, 0, true, false},
                          {"local tone", -60, 40, true, false},
                          {"rendered", 0, 0, false, true}};
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the metadata, so the rendered flag of one case
        // cannot leak into another. The image is rebuilt too, since its source holds the metadata
        // as const.
        ImageMetadata metadata = raw.metadata;
        metadata.cameraRecord.isRenderedDng = c.rendered;
        auto image = imageOn(linear, metadata);
        // A quarter of the picture in each direction, 12 by 8 from 48 by 32. Null stands for a run
        // without a level reference.
        const auto thumbnail = c.thumbnail ? resized(*linear, {12, 8}, {}, true) : nullptr;
        // Every run makes its own effect, so the second cannot profit from anything the first one
        // kept. Apart from the output image, both runs get equal arguments.
        auto developOnce = [&](bool inPlace) {
            auto effect = developEffectFor(image);
            auto p = effect->getCurrentParameters();
            for (Parameter& q : p) {
                if (q.name() == "Highlights") q.setValue(c.highlights);
                if (q.name() == "Shadows") q.setValue(c.shadows);
            }
            // The loop above edited a local copy of the parameters; the sliders take effect only
            // through this call.
            effect->setParameters(p);
            EXPECT_TRUE(effect->writesInPlace()) << c.name;
            // An in-place run overwrites its input, so it works on a copy. The shared linear
            // picture has to stay intact for the later cases and for the comparison with the
            // result.
            auto input = linear->copy();
            auto output = inPlace ? input : std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
            EffectCallContext ctx(input, output, thumbnail, input->rect(), image, nullptr);
            EXPECT_TRUE(effect->processImage(ctx)) << c.name;
            return output;
        };
        const auto apart = developOnce(false);
        const auto inPlace = developOnce(true);
        // Guards the next check: if neither run developed anything, both would return the input
        // and agree for no good reason.
        EXPECT_FALSE(samePixels(*apart, *linear)) << c.name;
        EXPECT_TRUE(samePixels(*apart, *inPlace)) << c.name;
    }
}

TEST(RawDevelopEffect, TheLuminosityDenoiseDevelopsAlikeApartInPlaceAndCached) {
    // An export keeps no denoise result: the output or one new image holds
    // the denoiser's input, apart or in place. Both must give, to the bit,
    // what a preview makes through the result cache on a copy of the input,
    // leave the input alone when it is apart, and keep writing in place.
    constexpr int w = 160, h = 120;
    test::TempDir dir;
    const std::string path = (dir / "d.dng").string();
    auto picture = grey(w, h, 0.3f);
    // Red jumps between neighbours in steps of 1/17 of 0.3: along the first row the remainders are
    // 0, 7, 14, 4, so red goes 0.2, 0.32, 0.45, 0.27. This fine texture gives the denoiser
    // something to smooth, while green and blue are slow ramps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture->at(x, y) = {0.2f + 0.3f * static_cast<float>((x * 7 + y * 13) % 17) / 17.0f,
                                 0.8f - 0.004f * static_cast<float>(y), 0.1f + 0.002f * static_cast<float>(x)};
    ASSERT_TRUE(test::writeDng(path, *picture, {}));
    RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    auto linear = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, TOLVA_RGB);
    raw.developInto({0, 0, w, h}, linear.get(), false, false, false, nullptr);
    auto image = imageOn(linear, raw.metadata);
    struct Case {
        const char* name;
        float luminosity, color, boost;
        bool inPlace, preview;
    };
    // Order matters: the first case of each setting supplies the reference for the ones after it,
    // so the preview has to lead its group of three.
    const Case cases[] = {{"preview through the cache", 50, 50, 50, false, true},
                          {"export apart", 50, 50, 50, false, false},
                          {"export in place", 50, 50, 50, true, false},
                          {"luma only, deeper, preview", 30, 0, 80, false, true},
                          {"luma only, deeper, apart", 30, 0, 80, false, false},
                          {"luma only, deeper, in place", 30, 0, 80, true, false}};
    // One slot for each denoise setting, chosen below by whether colour denoise is on: 50 selects
    // slot 0, and 0 selects slot 1. Another setting would need a slot of its own, or it would be
    // compared with the wrong picture.
    std::shared_ptr<ImageDataRGBf> reference[2];
    for (const Case& c : cases) {
        auto effect = developEffectFor(image);
        ASSERT_TRUE(effect);
        auto p = effect->getCurrentParameters();
        for (Parameter& q : p) {
            if (q.name() == "Denoise_Luminosity") q.setValue(c.luminosity);
            if (q.name() == "Denoise_Color") q.setValue(c.color);
            if (q.name() == "Denoise_Boost") q.setValue(c.boost);
        }
        effect->setParameters(p);
        auto context = std::make_shared<EffectContext>();
        // The export flag separates the two ways of denoising; the cases of one group otherwise
        // differ only in where the output goes.
        context->exportMode = !c.preview;
        effect->setContext(context);
        EXPECT_TRUE(effect->writesInPlace()) << c.name;
        auto input = linear->copy();
        auto output = c.inPlace ? input : std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
        EffectCallContext ctx(input, output, nullptr, input->rect(), image, nullptr);
        ASSERT_TRUE(effect->processImage(ctx)) << c.name;
        // Only a separate input can be expected to survive; in place, input and output are the
        // same image.
        if (!c.inPlace) {
            EXPECT_TRUE(samePixels(*input, *linear)) << c.name;
        }
        std::shared_ptr<ImageDataRGBf>& expected = reference[c.color > 0.0f ? 0 : 1];
        // The first result of a setting becomes the reference and is not compared with itself.
        if (!expected) {
            expected = output;
            continue;
        }
        EXPECT_TRUE(samePixels(*output, *expected)) << c.name;
    }
    // The denoise took effect: the two settings develop differently.
    ASSERT_TRUE(reference[0] && reference[1]);
    EXPECT_FALSE(samePixels(*reference[0], *reference[1]));
}

}  // namespace
}  // namespace vusk
