// The streamed export of per-pixel stacks against the full road (open the
// whole picture, process it, write it), and which stacks may stream at all.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "io/ImageMagickReader.h"
#include "reader/ImageReader.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/PerPixelStack.h"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A recipe for an effect, not the effect itself, so each road can build its own objects from the
// same description. The constructor's defaults let table rows leave out the file and the curve.
struct EffectSpec {
    EffectSpec(std::string effect, std::vector<std::pair<std::string, float>> sliders, std::string file = {},
               std::vector<float> curve = {})
        : id(std::move(effect)), values(std::move(sliders)), texture(std::move(file)), masterCurve(std::move(curve)) {}

    std::string id;
    std::vector<std::pair<std::string, float>> values;
    std::string texture;             // the "Texture" file, when the effect takes one
    std::vector<float> masterCurve;  // the curve effect's master points, when given
};

// Returns null when the factory gives no effect for the id. Slider names must match exactly: a
// name the effect lacks is skipped without a word, and the effect then keeps its default for it.
std::shared_ptr<Effect> makeEffect(const EffectSpec& spec) {
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(spec.id, nullptr);
    if (!effect) return nullptr;
    for (const auto& [name, value] : spec.values)
        if (Parameter* p = findParameter(effect->parameters(), name)) p->setValue(value);
    // A texture may be given only for effects that have a "Texture" parameter, as the lookup
    // result is used directly. The path is stored as a string, so the effect is left to load the
    // file itself.
    if (!spec.texture.empty())
        findParameter(effect->parameters(), "Texture")->setOptionalData(Parameter::OptionalData(spec.texture));
    // The master points go to the first parameter by index, not by name, so this depends on the
    // curve effect's parameter order.
    if (!spec.masterCurve.empty()) effect->parameters()[0].setOptionalData(spec.masterCurve);
    return effect;
}

// One layer per effect, fresh effects each time: the two roads share nothing.
std::vector<std::shared_ptr<AdjustmentLayer>> layersOf(const std::vector<EffectSpec>& specs) {
    std::vector<std::shared_ptr<AdjustmentLayer>> layers;
    for (const EffectSpec& spec : specs) {
        // A default-constructed layer is the plain kind that may stream. The order of the specs
        // becomes the order of the layers, which matters because the effects run one on the result
        // of another.
        layers.push_back(std::make_shared<AdjustmentLayer>());
        layers.back()->pushBackEffect(makeEffect(spec));
    }
    return layers;
}

// The common starting point for the exports; the test of refused exports changes copies of it one
// setting at a time.
ExportParameters jpegExport(const fs::path& path, int quality) {
    ExportParameters p;
    p.path = path.string();
    p.format = 1;
    p.quality = quality;
    p.colorProfile = SRGB;
    return p;
}

// Open, process the whole picture as an export, write.
bool writeByTheFullRoad(const fs::path& input, const std::vector<EffectSpec>& specs, const ExportParameters& params) {
    const ImageResult opened = ImageReader::instance().open(input.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!opened.image) return false;
    auto processor = std::make_shared<ImageProcessor>();
    // The picture goes in at index 0 and the adjustments follow from 1 in the order of the specs,
    // the same order the stack is given.
    processor->addLayer(std::make_shared<ImageLayer>(opened.image), 0);
    std::size_t index = 1;
    for (const auto& layer : layersOf(specs)) processor->addLayer(layer, index++);
    ImageProcessorSettings settings;
    settings.exportMode = true;
    processor->startProcessing(settings);
    // The status is checked before the result is fetched, so a failed run returns false and writes
    // no file that could be compared by mistake.
    if (!processor->lastRunStatus().succeeded()) return false;
    return ImageMagickReader::writeImageToFile(processor->getLastResult(), std::make_shared<ExportParameters>(params));
}

// How the stack runs on the stream: on whole bands, or on spans of them.
enum class Road { Bands, Spans };

StreamedExport writeStreamed(const fs::path& input, const std::vector<EffectSpec>& specs,
                             const ExportParameters& params, _Size<int>* started = nullptr, Road road = Road::Bands) {
    // The stop flag is made here and stays false, so the stack cannot be stopped from outside. A
    // null stack means the layers do not qualify, which is reported with the same value as a file
    // or an export that the stream does not take.
    const auto stack = PerPixelStack::of(layersOf(specs), std::make_shared<bool>(false));
    if (!stack) return StreamedExport::NotTaken;
    // Hands on the picture size the stream reports; a caller that passes no pointer simply does
    // not get it.
    const auto told = [&](_Size<int> size) {
        if (started) *started = size;
    };
    if (road == Road::Spans) {
        // runSpan needs a rule from each effect in the stack, so this is asked first. A stack
        // without them gives NotTaken instead of running on bands in silence.
        if (!stack->runsOnSpans()) return StreamedExport::NotTaken;
        // The two callbacks report failure differently: a span is changed in place and answers
        // with a bool, while a band gives back an image, or null when the stack gave up.
        return writeStreamedJpegExport(input.string(), params, told, [&](PixelRGB<float>* pixels, std::int64_t count) {
            return stack->runSpan(pixels, count);
        });
    }
    return writeStreamedJpegExport(input.string(), params, told,
                                   [&](const std::shared_ptr<ImageDataRGBf>& band) { return stack->run(band); });
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, and two of those would compare equal, so callers should check the size before trusting a
// match.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file without the creation time of its embedded profile, which the
// profile takes from the clock when it is made: two writes a second apart
// differ there and nowhere else.
std::string bytesBesidesProfileTime(const fs::path& path) {
    std::string bytes = bytesOf(path);
    // The marker's tag, its sequence number and count, then the profile,
    // whose header holds the date and time at bytes 24 to 35.
    const std::string tag("ICC_PROFILE\0", 12);
    // The length of 12 given above keeps the closing zero byte in the tag; without it the offsets
    // below would be one short. Only the first marker is looked at, since that is where the
    // profile's header lies.
    const std::size_t at = bytes.find(tag);
    // Counted from the start of the tag, the time begins at 12 + 2 + 24 = 38 and fills 12 bytes,
    // up to 49. The check below wants all of them inside the file; a shorter file, or one without
    // a profile, comes back unchanged.
    constexpr std::size_t kTimeAt = 24, kTimeBytes = 12;
    if (at != std::string::npos && at + tag.size() + 2 + kTimeAt + kTimeBytes <= bytes.size())
        bytes.replace(at + tag.size() + 2 + kTimeAt, kTimeBytes, kTimeBytes, '\0');
    return bytes;
}

// A part of a real photo at a size that is a whole number of neither the
// conversions' blocks nor the stream's bands, stored as a camera would.
fs::path realPhotoPart(const fs::path& photo, const fs::path& folder, bool grey = false) {
    Magick::Image image(photo.string());
    // Width and height come first, then the offset, so the photo has to reach at least 1311 by 897
    // for a full part. Both sides leave a remainder against JPEG's blocks of 8: 611 = 76 * 8 + 3
    // and 397 = 49 * 8 + 5.
    image.crop(Magick::Geometry(611, 397, 700, 500));
    // Cropping keeps the old canvas and the offset within it; resetting the page makes the part a
    // picture of its own.
    image.page(Magick::Geometry(0, 0));
    if (grey) image.type(Magick::GrayscaleType);
    image.quality(92);
    // The two variants have different names because the first test keeps both in one folder.
    const fs::path out = folder / (grey ? "grey-part.jpg" : "part.jpg");
    image.write(out.string());
    return out;
}

TEST(PerPixelStackTest, StreamedExportWritesTheFullRoadsFile) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(lut, "lut/ocio_iridas_3d.cube");
    const TempDir dir;
    const fs::path colour = realPhotoPart(photo, dir.path()), grey = realPhotoPart(photo, dir.path(), true);
    // `running` and `spans` are checked on the stack itself before any file is written, so a wrong
    // choice of road shows up as such and not only as differing bytes.
    struct Case {
        const char* name;
        std::vector<EffectSpec> effects;
        int quality;
        std::size_t running;  // effects with work to do
        bool spans;           // each effect has a span rule
        bool grey = false;    // the photo stored with one channel
    };
    // The row with only defaults expects no running effects and still a stack: having nothing to
    // do is not a refusal, and an empty stack also runs on spans. One effect without a span rule
    // is enough to turn `spans` off, as in the last grey row.
    const std::vector<Case> cases = {
        {"one exposure", {{effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}}}, 92, 1, true},
        {"three effects",
         {{effect_id::VUSKExposureEffect, {{"Exposure", -35.0f}}},
          {effect_id::VUSKContrastEffect, {{"Contrast", 40.0f}}},
          {effect_id::VUSKVibranceEffect, {{"Vibrance", 60.0f}}}},
         92,
         3,
         true},
        {"three effects brightening past the curve's knee",
         {{effect_id::VUSKExposureEffect, {{"Exposure", 100.0f}}},
          {effect_id::VUSKContrastEffect, {{"Contrast", -70.0f}}},
          {effect_id::VUSKVibranceEffect, {{"Vibrance", -50.0f}}}},
         92,
         3,
         true},
        {"a LUT", {{effect_id::VUSKLUTMappingEffect, {{"Amount", 80.0f}}, lut.string()}}, 92, 1, false},
        {"white balance, curve and saturation at subsampled quality",
         {{effect_id::VUSKWhiteBalanceEffect, {{"Temperature", 30.0f}, {"Tint", -20.0f}}},
          {effect_id::VUSKCurveEffect, {}, "", {1.0f, 0.0f, 0.0f, 0.3f, 0.45f, 1.0f, 1.0f}},
          {effect_id::VUSKSaturationEffect, {{"Saturation", 35.0f}}}},
         80,
         3,
         false},
        {"only effects at their defaults", {{effect_id::VUSKExposureEffect, {}}}, 92, 0, true},
        {"a grey photo",
         {{effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}},
          {effect_id::VUSKContrastEffect, {{"Contrast", 30.0f}}}},
         92,
         2,
         true,
         true},
        {"a grey photo with an effect of no span rule",
         {{effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}},
          {effect_id::VUSKSaturationEffect, {{"Saturation", 35.0f}}}},
         92,
         2,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& input = c.grey ? grey : colour;
        // Built only to be inspected; writeStreamed makes its own stack from fresh layers.
        const auto stack = PerPixelStack::of(layersOf(c.effects), nullptr);
        ASSERT_TRUE(stack);
        EXPECT_EQ(stack->effects().size(), c.running);
        EXPECT_EQ(stack->runsOnSpans(), c.spans);
        const fs::path full = dir / "full.jpg", streamed = dir / "streamed.jpg", spans = dir / "spans.jpg";
        // The full road's file is the reference, so the case cannot go on without it. The file
        // names are reused by each case, and the ASSERTs end the test when a write fails, so a
        // file left from the case before is never compared.
        ASSERT_TRUE(writeByTheFullRoad(input, c.effects, jpegExport(full, c.quality)));
        _Size<int> size{0, 0};
        ASSERT_EQ(writeStreamed(input, c.effects, jpegExport(streamed, c.quality), &size), StreamedExport::Written);
        // The callback must have been told the size of the stored part. The inner parentheses keep
        // the macro from splitting the braces at the comma.
        EXPECT_EQ(size, (_Size<int>{611, 397}));
        const std::string fullBytes = bytesBesidesProfileTime(full);
        // Guards the comparisons below, since two empty strings would be equal.
        ASSERT_GT(fullBytes.size(), 1000u);
        ASSERT_NE(fullBytes.find("ICC_PROFILE"), std::string::npos) << "the sRGB profile is written";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole JPEG files.
        EXPECT_TRUE(fullBytes == bytesBesidesProfileTime(streamed)) << "the two roads wrote different files";
        // Without a span rule for each effect, writeStreamed would answer NotTaken on this road,
        // so there is no third file to compare.
        if (!c.spans) continue;
        ASSERT_EQ(writeStreamed(input, c.effects, jpegExport(spans, c.quality), nullptr, Road::Spans),
                  StreamedExport::Written);
        EXPECT_TRUE(fullBytes == bytesBesidesProfileTime(spans)) << "the stack on spans wrote another file";
    }
}

TEST(PerPixelStackTest, OnlyPlainLayersOfPerPixelEffectsStream) {
    // Makes a new effect on each call, so no two layers share one.
    const auto exposure = [] { return makeEffect({effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}}); };
    const auto layerWith = [](std::shared_ptr<Effect> effect) {
        auto layer = std::make_shared<AdjustmentLayer>();
        layer->pushBackEffect(std::move(effect));
        return layer;
    };
    struct Case {
        const char* name;
        // A function instead of a finished layer, so each layer is built inside the loop, under
        // the trace that names its case.
        std::function<std::shared_ptr<AdjustmentLayer>()> layer;
        bool streams;
    };
    const std::vector<Case> cases = {
        {"a per-pixel effect", [&] { return layerWith(exposure()); }, true},
        {"a blur reads its neighbours",
         [&] {
             return layerWith(makeEffect({effect_id::VUSKSimpleBlurEffect, {{"radius", 20.0f}}}));
         },
         false},
        {"dynamic contrast reads the whole picture",
         [&] {
             return layerWith(makeEffect({effect_id::VUSKDynamicContrastEffect, {{"Boost", 50.0f}}}));
         },
         false},
        {"a layer below full opacity",
         [&] {
             // This and the cases after it start from a layer that would stream and change one
             // property, so a refusal can only come from that property.
             auto l = layerWith(exposure());
             l->setOpacity(0.5f);
             return l;
         },
         false},
        {"a layer blended by another mode",
         [&] {
             auto l = layerWith(exposure());
             l->setBlendMode(MULTIPLY);
             return l;
         },
         false},
        {"a masked layer",
         [&] {
             auto l = layerWith(exposure());
             l->createMaskWithSize({8, 8}, 0.5f);
             return l;
         },
         false},
        {"a layer at part of its effect amount",
         [&] {
             auto l = layerWith(exposure());
             l->setEffectAmount(0.5f);
             return l;
         },
         false},
        {"a layer inside another's subtree",
         [&] {
             // The constructor argument is the only difference from a plain layer here; the effect
             // inside would stream.
             auto l = std::make_shared<AdjustmentLayer>(1);
             l->pushBackEffect(exposure());
             return l;
         },
         false},
        {"a disabled layer is left out",
         [&] {
             // The layer holds a blur, which was refused when enabled above. That the stack is
             // still made shows that disabled layers are left out before their effects are judged.
             auto l = layerWith(makeEffect({effect_id::VUSKSimpleBlurEffect, {{"radius", 20.0f}}}));
             l->setEnabled(false);
             return l;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layer = c.layer();
        // Without an effect in the layer the case would say nothing about that effect, so a failed
        // makeEffect must stop the test here.
        ASSERT_TRUE(layer->effectAtIndex(0));
        // The layer under test follows a plain exposure layer, so a single unfit layer has to turn
        // down the whole stack, not just drop out of it.
        EXPECT_EQ(PerPixelStack::of({layerWith(exposure()), layer}, nullptr) != nullptr, c.streams);
    }
}

// Span rules against the effects' own runs on a whole picture, on pixels a
// photo never holds (out of range, not numbers) as well as ordinary ones, in
// spans of every length the vector loops split differently.
TEST(PerPixelStackTest, SpanRulesGiveTheWholeRunsPixels) {
    // 37 * 11 = 407 pixels, which is 50 * 8 + 7, so loops that take eight at a time are left with
    // a remainder.
    const int width = 37, height = 11;
    ImageDataRGBf input(_Size<int>{width, height}, TOLVA_RGB);
    const float odd[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -0.25f,
                         1.75f,
                         1e-7f,
                         0.999999f,
                         0.5f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         4.0f};
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < input.area(); ++i) {
        PixelRGB<float>& p = input.data()[i];
        p = {unit(random), unit(random), unit(random)};
        // Each fifth pixel gets an odd value in green only, next to ordinary red and blue. That
        // makes 82 pixels over 12 values, so each value turns up at least six times: pixel 0 takes
        // the first, pixel 5 the second, and pixel 60 the first again.
        if (i % 5 == 0) p.g = odd[(i / 5) % std::size(odd)];
    }
    struct Case {
        const char* name;
        EffectSpec effect;
    };
    const std::vector<Case> cases = {
        {"exposure", {effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}}},
        {"exposure at its strongest", {effect_id::VUSKExposureEffect, {{"Exposure", 100.0f}}}},
        {"exposure darkening", {effect_id::VUSKExposureEffect, {{"Exposure", -60.0f}}}},
        {"contrast", {effect_id::VUSKContrastEffect, {{"Contrast", 30.0f}}}},
        {"contrast lowered", {effect_id::VUSKContrastEffect, {{"Contrast", -45.0f}}}},
        {"vibrance", {effect_id::VUSKVibranceEffect, {{"Vibrance", 40.0f}}}},
        {"vibrance lowered", {effect_id::VUSKVibranceEffect, {{"Vibrance", -80.0f}}}},
    };
    // Compares bits because == would fail in both directions here: a NaN is unequal to itself, and
    // 0.0 equals -0.0 although the results differ.
    const auto sameBits = [](const PixelRGB<float>& a, const PixelRGB<float>& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Effect> effect = makeEffect(c.effect);
        ASSERT_TRUE(effect);
        auto whole = std::make_shared<ImageDataRGBf>(input.size(), TOLVA_RGB);
        // The effect gets a copy of the input and a separate output, so `input` stays as it was
        // for the span runs below.
        EffectCallContext ctx(std::make_shared<ImageDataRGBf>(input), whole, nullptr, input.rect(), nullptr, nullptr);
        ASSERT_TRUE(effect->processImage(ctx));
        const Effect::PixelSpanRule rule = effect->pixelSpanRule();
        // An empty rule is how an effect says it cannot run on spans, and calling it would throw
        // or crash, so this has to hold before the loop.
        ASSERT_TRUE(rule);
        // The last length covers the picture in one call. The others leave different tails: with
        // 24 there are 16 full spans and one of 23, with 100 four full spans and one of 7.
        for (const std::int64_t span : std::vector<std::int64_t>{1, 7, 8, 9, 24, 100, width * height}) {
            SCOPED_TRACE(span);
            // In place, as the stream runs it.
            ImageDataRGBf spans(input);
            // The image above is copied anew for each length, since the rule overwrites its input
            // and a second pass would apply the effect twice.
            const auto n = static_cast<std::int64_t>(spans.area());
            for (std::int64_t at = 0; at < n; at += span)
                rule(spans.data() + at, spans.data() + at, std::min(span, n - at));
            // Counting first gives one failure with a number instead of one for each pixel.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < input.area(); ++i) differing += !sameBits(spans.data()[i], whole->data()[i]);
            EXPECT_EQ(differing, 0u);
        }
    }
}

TEST(PerPixelStackTest, WhatTheFullRoadWouldReadOrWriteOtherwiseIsNotStreamed) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(turned, "photos/immich_curie_portrait_orientation6.jpg");
    const TempDir dir;
    const fs::path input = realPhotoPart(photo, dir.path());
    const std::string whole = bytesOf(input);
    const fs::path truncated = dir / "truncated.jpg", png = dir / "part.png";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any case reads the file. Half the bytes leave a valid beginning and a picture that breaks
    // off.
    std::ofstream(truncated, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
    // ImageMagick takes the format from the extension, so this holds the same picture as a PNG.
    Magick::Image(input.string()).write(png.string());
    // This stack streams in the first test with the same picture part, so a refusal below comes
    // from the file or the export settings and not from the effect.
    const std::vector<EffectSpec> exposure = {{effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}}};
    const fs::path out = dir / "out.jpg";
    struct Case {
        const char* name;
        fs::path input;
        ExportParameters params;
    };
    // The settings start from the same export and each departs from it in one respect; the TIFF
    // one changes its path along with its format. A new setting that the stream cannot honour
    // should get its own row here.
    ExportParameters sixteen = jpegExport(out, 92), turnedOut = jpegExport(out, 92), profileFile = jpegExport(out, 92),
                     tiff = jpegExport(dir / "out.tif", 92), noQuality = jpegExport(out, 0);
    sixteen.bitDepth = 16;
    turnedOut.rotation = 90.0f;
    profileFile.useColorProfileFile = true;
    tiff.format = 7;
    const std::vector<Case> cases = {
        {"a file stored turned", turned, jpegExport(out, 92)},
        {"a damaged file", truncated, jpegExport(out, 92)},
        {"a file of another format", png, jpegExport(out, 92)},
        {"a missing file", dir / "none.jpg", jpegExport(out, 92)},
        {"16-bit samples", input, sixteen},
        {"a turned export", input, turnedOut},
        {"a profile file", input, profileFile},
        {"a TIFF export", input, tiff},
        {"the coder's default quality", input, noQuality},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Expects NotTaken itself and not merely something other than Written, as it tells the
        // caller to take the full road instead.
        EXPECT_EQ(writeStreamed(c.input, exposure, c.params), StreamedExport::NotTaken);
    }
}

TEST(PerPixelStackTest, AFailingEffectGivesTheStreamUp) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const TempDir dir;
    const fs::path input = realPhotoPart(photo, dir.path());
    // The full road reports the missing table in the effect's words; the stream leaves that to it.
    const std::vector<EffectSpec> missingTable = {
        {effect_id::VUSKLUTMappingEffect, {{"Amount", 80.0f}}, (dir / "none.cube").string()}};
    // The same effect streams in the first test when its table exists, so only the missing file
    // can cause this.
    EXPECT_EQ(writeStreamed(input, missingTable, jpegExport(dir / "out.jpg", 92)), StreamedExport::NotTaken);
    // The flag is raised before the stack is built. Building must still succeed, as the flag is
    // heeded when the stack runs: a band then gives null and a span false.
    auto stop = std::make_shared<bool>(true);
    const auto stopped = PerPixelStack::of(layersOf({{effect_id::VUSKExposureEffect, {{"Exposure", 20.0f}}}}), stop);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->run(std::make_shared<ImageDataRGBf>(_Size<int>{4, 4}, TOLVA_RGB)), nullptr);
    // Asked before runSpan, the same order writeStreamed keeps.
    ASSERT_TRUE(stopped->runsOnSpans());
    PixelRGB<float> span[4] = {};
    EXPECT_FALSE(stopped->runSpan(span, 4));
}

}  // namespace
}  // namespace vusk
