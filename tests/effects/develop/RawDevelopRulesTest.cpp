/*
 * Checks the rules around raw developing: how sliders map onto the delegate effect, when a picture
 * is passed on undeveloped, how a custom camera profile is loaded and dropped, and how denoise
 * results are cached. The effects are constructed directly rather than by the factory, and their
 * parameters are changed in place between runs. Several tests depend on state that outlives a run,
 * namely the profile on the image's camera record and the keys in the effect's denoise cache, so
 * the order of their steps is part of the test.
 */
#include <gtest/gtest.h>

#include "DevelopTestSupport.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "effects/develop/DenoiseCache.h"
#include "effects/develop/RawDevelopDenoiseEffect.h"
#include "effects/develop/RawDevelopEffect.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {
namespace {

using test::samePixels;

using RgbImage = _ImageData<PixelRGB<float>>;

std::shared_ptr<Image> imageOn(std::shared_ptr<ImageDataRGBf> pixels, const ImageMetadata& metadata) {
    return std::make_shared<Image>(
        std::make_shared<const ImageSource>(std::move(pixels), std::make_shared<const ImageMetadata>(metadata)));
}

// Red rises with x and blue with y, so at 48 by 32 and v = 0.3 red runs from 0.3 to 0.77 and blue
// from 0.18 to 0.49. Pictures made with different v differ at every pixel, which the cache key
// test uses.
std::shared_ptr<ImageDataRGBf> grey(int w, int h, float v) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = {v + 0.01f * x, v * 0.8f, v * 0.6f + 0.01f * y};
    return image;
}

// An empty rect, the default, means the whole input. The result is taken from the context, not
// from the local output, so an effect that puts another image there is still followed.
std::shared_ptr<ImageDataRGBf> run(Effect& effect, const std::shared_ptr<Image>& image,
                                   const std::shared_ptr<ImageDataRGBf>& input, _Rect<int> rect = {}) {
    auto output = std::make_shared<ImageDataRGBf>(input->size(), TOLVA_RGB);
    EffectCallContext ctx(input, output, nullptr, rect.isEmptyRect() ? input->rect() : rect, image, nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

// Writes straight into the effect's own parameter. The name must exist, because the lookup result
// is used without a check.
void set(Effect& effect, const std::string& name, float value) {
    findParameter(effect.parameters(), name)->setValue(value);
}

// A developed raw layer of a small written DNG: its metadata holds the camera's
// own profile.
struct RawLayer {
    // The same pixel object that the image's source holds, so a test must not run an effect in
    // place on it.
    std::shared_ptr<ImageDataRGBf> linear;
    std::shared_ptr<Image> image;
};

// The DNG reader is gone when this returns. The layer stays valid because imageOn copies the
// metadata and the shared pointers keep the pixels.
RawLayer rawLayer(const test::TempDir& dir) {
    const std::string path = (dir / "d.dng").string();
    auto picture = grey(48, 32, 0.3f);
    EXPECT_TRUE(test::writeDng(path, *picture, {}));
    RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    auto linear = std::make_shared<ImageDataRGBf>(_Size<int>{48, 32}, TOLVA_RGB);
    raw.developInto({0, 0, 48, 32}, linear.get(), false, false, false, nullptr);
    return {linear, imageOn(linear, raw.metadata)};
}

// A preview context: results are cached only outside an export, so both flags have to be set.
std::shared_ptr<EffectContext> cachingContext() {
    auto context = std::make_shared<EffectContext>();
    context->useCache = true;
    context->exportMode = false;
    return context;
}

// The kelvin slider has its default somewhere inside 2000 to 25000, while the delegate is centred
// on 0. The default must land on 0 and the two bounds on -100 and 100, whatever the default is:
// with 5000, the 3000 kelvin below and the 20000 above each fill half of the delegate's range.
TEST(RawDevelopEffect, TemperatureMapsLogarithmicallyOntoTheDelegate) {
    const Parameter delegate("Temperature", -100, 100, 0);
    struct Case {
        float defaultValue, value, expected;
    };
    const Case cases[] = {
        {5000, 5000, 0},    {5000, 2000, -100},  {5000, 25000, 100},
        {13500, 13500, 0},  {13500, 2000, -100}, {13500, 25000, 100},  // the midpoint: the straight line
        {2000, 2000, -100}, {25000, 25000, 100},                       // a default on a bound stays finite
    };
    for (const Case& c : cases) {
        Parameter own("Temperature", 2000, 25000, c.defaultValue);
        own.setValue(c.value);
        const float v = delegateParameterValue(delegate, own);
        // With the default on a bound, one side of the scale has no width, which could divide by
        // zero. There the bound wins over the default: 2000 maps to -100, not to 0.
        EXPECT_TRUE(std::isfinite(v)) << c.defaultValue << " " << c.value;
        EXPECT_NEAR(v, c.expected, 0.5f) << c.defaultValue << " " << c.value;
    }
    // Tint has the same range on both sides, so -40 must arrive unchanged; the special mapping
    // belongs to Temperature.
    Parameter tint("Tint", -100, 100, 0);
    tint.setValue(-40);
    EXPECT_FLOAT_EQ(delegateParameterValue(Parameter("Tint", -100, 100, 0), tint), -40);
}

TEST(RawDevelopEffect, WithoutRawDataToDevelopTheInputPassesOrIsDelegated) {
    struct Case {
        const char* name;
        bool hasImage;
        bool raw, hdr;
        std::string extension;
        bool thumbnail;
    };
    // Each row leaves the effect without raw data to develop for a different reason. The thumbnail
    // row is the subtle one: its metadata is that of an ordinary raw file, and only the load state
    // of the input pixels holds the develop back.
    const Case cases[] = {
        {"no source image", false, false, false, "", false},
        {"jpeg", true, false, false, "jpg", false},
        {"hdr", true, true, true, "dng", false},
        {"thumbnail stage", true, true, false, "cr2", true},
        {"dng without profile", true, false, false, "dng", false},
    };
    for (const Case& c : cases) {
        ImageMetadata metadata;
        metadata.cameraRecord.isRaw = c.raw;
        metadata.cameraRecord.isHDR = c.hdr;
        metadata.cameraRecord.fileExtension = c.extension;
        auto input = grey(6, 4, 0.4f);
        if (c.thumbnail) input->setLoadState(THUMBNAIL);
        auto image = c.hasImage ? imageOn(input, metadata) : nullptr;
        RawDevelopEffect effect;
        // The delegate runs at its defaults for the as-shot sliders: the
        // develop composite then passes its input on.
        EXPECT_TRUE(samePixels(*run(effect, image, input), *input)) << c.name;
    }
}

TEST(RawDevelopEffect, ACustomProfilePathIsLoadedOnceAndDroppedOnlyByAFloatList) {
    const std::string dcpPath = test::testDataFile("dcp/rt_Canon_EOS_5D_Mark_II.dcp").string();
    VUSK_REQUIRE_TESTDATA(dcpFile, "dcp/rt_Canon_EOS_5D_Mark_II.dcp");
    test::TempDir dir;
    RawLayer layer = rawLayer(dir);
    // A reference, not a copy: a run swaps the profile on the image's own record, and the checks
    // below read it there after each step.
    const SarvikExifData& record = layer.image->metadata()->cameraRecord;
    ASSERT_TRUE(record.cameraProfile());
    // Kept to tell later whether the camera's own profile object has come back, since the checks
    // compare pointers and not contents.
    const auto own = record.cameraProfile();
    RawDevelopEffect effect;
    // Setting the data alone does not touch the record; the profile changes during the run, so
    // both steps belong together.
    auto setTexture = [&](const Parameter::OptionalData& data) {
        findParameter(effect.parameters(), "Texture")->setOptionalData(data);
        run(effect, layer.image, layer.linear);
    };
    setTexture(dcpPath);
    const auto custom = record.cameraProfile();
    EXPECT_NE(custom, own);
    EXPECT_EQ(record.cameraProfilePath(), dcpPath);
    setTexture(dcpPath);
    // The same pointer after a second run with the same path shows that the file was not read
    // again; a new load would give a new object.
    EXPECT_EQ(record.cameraProfile(), custom) << "loaded again";
    setTexture(std::string());
    EXPECT_EQ(record.cameraProfile(), custom) << "an empty path does not load and keeps the custom profile";
    // A named file that is missing or no profile fails the run, found
    // without the picture too, and the profile in use stays.
    const std::string missing = (dir / "missing.dcp").string(), damaged = (dir / "damaged.dcp").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // effect reads it.
    std::ofstream(damaged) << "no camera profile";
    const struct {
        std::string path, failure;
    } refused[] = {
        {missing, "cannot read camera profile \"" + missing + "\": no such file"},
        {damaged, "cannot read camera profile \"" + damaged + "\": it is no camera profile that can be read"},
    };
    for (const auto& c : refused) {
        findParameter(effect.parameters(), "Texture")->setOptionalData(c.path);
        // Asked before the run on purpose: the problem has to be found from the parameter alone,
        // in the same words that the failed run reports afterwards.
        EXPECT_EQ(effect.parameterProblem(), c.failure);
        // The call is spelled out here because the run helper expects success.
        auto output = std::make_shared<ImageDataRGBf>(layer.linear->size(), TOLVA_RGB);
        EffectCallContext ctx(layer.linear, output, nullptr, layer.linear->rect(), layer.image, nullptr);
        EXPECT_FALSE(effect.processImage(ctx)) << c.path;
        EXPECT_EQ(effect.failureReason(), c.failure);
        EXPECT_EQ(record.cameraProfile(), custom);
    }
    // The problem must not stick: a readable path clears it without a run in between.
    findParameter(effect.parameters(), "Texture")->setOptionalData(dcpPath);
    EXPECT_EQ(effect.parameterProblem(), "");
    setTexture(std::vector<float>{1.0f});
    EXPECT_EQ(record.cameraProfile(), own);
    EXPECT_EQ(record.cameraProfilePath(), "");
    // Optional data of another kind abandons the profile step and develops.
    setTexture(std::vector<Parameter::EffectParameter>{});
    EXPECT_EQ(record.cameraProfile(), own);
}

TEST(RawDevelopEffect, DenoiseRunsThroughItsCache) {
    test::TempDir dir;
    RawLayer layer = rawLayer(dir);
    RawDevelopEffect effect;
    effect.setContext(cachingContext());
    set(effect, "Denoise_Color", 100);
    run(effect, layer.image, layer.linear);
    EXPECT_TRUE(effect.denoiseCache().keys().empty()) << "luminosity 0 never denoises";
    // Each strength is a new key, so the count grows by one per round until the capacity holds it.
    // The second run of a round repeats the key and must find its result.
    for (int i = 1; i <= 7; ++i) {
        set(effect, "Denoise_Luminosity", static_cast<float>(10 * i));
        run(effect, layer.image, layer.linear);
        run(effect, layer.image, layer.linear);  // a hit adds nothing
        EXPECT_EQ(effect.denoiseCache().keys().size(), std::min<std::size_t>(i, DenoiseCache::kCapacity));
    }
    // Caching stays switched on here, so it is the export mode alone that empties the cache.
    auto exporting = cachingContext();
    exporting->exportMode = true;
    effect.setContext(exporting);
    run(effect, layer.image, layer.linear);
    EXPECT_TRUE(effect.denoiseCache().keys().empty()) << "an export empties the cache";
}

// Lives outside the job because a plain function cannot capture state. It is atomic so that the
// count holds whichever thread runs the job.
std::atomic<int> jobRuns{0};

std::shared_ptr<RgbImage> failingOnce(std::shared_ptr<RgbImage> image, float, float, float, float, float) {
    // The increment returns the old value: the first call sees 0 and throws, the second sees 1 and
    // returns the image. The failed call is counted as well.
    if (jobRuns++ == 0) throw std::runtime_error("denoise failed");
    return image;
}

TEST(DenoiseCache, AFailedJobIsRetriedByTheNextRequest) {
    jobRuns = 0;  // a repeat of this test starts counting afresh
    DenoiseCache cache;
    auto image = grey(4, 4, 0.5f);
    // The key is built from the area, the pixels and the denoise settings; both requests below use
    // it unchanged, so only the earlier failure could stand between them.
    const DenoiseKey key = denoiseKey(image->rect(), *image, 1, 0, 0.5f, 2);
    EXPECT_THROW(cache.get(key, failingOnce, image, 1, 0, 0.5f, 2, 1).get(), std::runtime_error);
    // If the cache kept the failed result under its key, this request would rethrow the old error.
    // The count of 2 then confirms that the job really ran again, once per request.
    EXPECT_NO_THROW(cache.get(key, failingOnce, image, 1, 0, 0.5f, 2, 1).get());
    EXPECT_EQ(jobRuns.load(), 2);
    // Other pixels are another key.
    auto other = grey(4, 4, 0.6f);
    EXPECT_FALSE(denoiseKey(image->rect(), *other, 1, 0, 0.5f, 2) == key);
}

TEST(RawDevelopDenoiseEffect, DenoisesOnlyRawDataAndClonesItself) {
    test::TempDir dir;
    RawLayer layer = rawLayer(dir);
    RawDevelopDenoiseEffect effect;
    effect.setContext(cachingContext());
    EXPECT_FALSE(effect.isNeedProcessing());
    set(effect, "Denoise_Luminosity", 50);
    EXPECT_TRUE(effect.isNeedProcessing());
    run(effect, layer.image, layer.linear);
    EXPECT_EQ(effect.denoiseCache().keys().size(), 1u);
    effect.clearCache();
    EXPECT_TRUE(effect.denoiseCache().keys().empty());

    // Luminosity is still 50, so the effect would denoise if the picture allowed it. The cache was
    // emptied just before, and its staying empty shows that the denoiser was not run at all, not
    // merely that the pixels came out equal.
    ImageMetadata jpeg;
    auto input = grey(6, 4, 0.4f);
    EXPECT_TRUE(samePixels(*run(effect, imageOn(input, jpeg), input), *input));
    EXPECT_TRUE(effect.denoiseCache().keys().empty());

    // The clone has to carry the current slider value of 50, not the default, under which the
    // effect needs no processing.
    auto copy = effect.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), effect.id());
    EXPECT_EQ(getParameterValue(copy->parameters(), "Denoise_Luminosity"), 50);
}

}  // namespace
}  // namespace vusk
