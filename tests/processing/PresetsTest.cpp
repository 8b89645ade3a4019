// Presets read in both property-list forms, made into layers and run
// through the one-shot entries.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <boost/any.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/FaceTestSources.h"
#include "formats/Plist.h"
#include "io/ImageMagickStart.h"
#include "io/ImageMetadata.h"
#include "oneshot/OneShotRuns.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/Presets.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using Plist::Array;
using Plist::Dictionary;

// Wraps each plain value in a dictionary of its own: {{"Exposure", 40.0}} becomes Parameters >
// Exposure > Value > 40.0. The value keeps the type it was given, and the reader is strict about
// that type, so callers pass doubles.
Dictionary effectEntry(const std::string& id, const Dictionary& values) {
    Dictionary parameters;
    for (const auto& [name, value] : values) parameters[name] = Dictionary{{"Value", value}};
    return {{"Identifier", id}, {"Parameters", parameters}};
}

Dictionary layerEntry(bool enabled, const Array& effects) { return {{"Enabled", enabled}, {"Effects", effects}}; }

Dictionary presetOf(const Array& layers) { return {{"AdjustmentLayers", layers}}; }

// Exposure then saturation, a disabled contrast layer, then contrast.
Dictionary twoLayerPreset() {
    // The disabled layer stands between the enabled ones, so a reader that kept it, or stopped at
    // it, would give a wrong count. Its contrast of 90 differs from the last layer's 25, which
    // shows which of the two was read.
    return presetOf({layerEntry(true, {effectEntry("VUSKExposureEffect", {{"Exposure", 40.0}}),
                                       effectEntry("VUSKSaturationEffect", {{"Saturation", -30.0}})}),
                     layerEntry(false, {effectEntry("VUSKContrastEffect", {{"Contrast", 90.0}})}),
                     layerEntry(true, {effectEntry("VUSKContrastEffect", {{"Contrast", 25.0}})})});
}

std::vector<char> xmlOf(const Dictionary& preset) {
    std::vector<char> out;
    Plist::writeXmlBuffer(out, preset);
    return out;
}

std::vector<char> binaryOf(const Dictionary& preset) {
    std::vector<char> out;
    Plist::writeBinaryBuffer(out, preset);
    return out;
}

// Exceptions of the reader pass straight through, which the tests of broken presets rely on.
std::vector<PresetLayer> read(const std::vector<char>& bytes) { return readPresetMemory(bytes.data(), bytes.size()); }

std::string writeFile(const test::TempDir& dir, const std::string& name, const std::vector<char>& bytes) {
    const std::string path = (dir / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A small picture file to run the entries on.
std::string writePicture(const test::TempDir& dir) {
    // ImageMagick has to be started before the first Magick::Image is made.
    initImageMagick();
    const auto pixels =
        test::makeImage(24, 16, [](int x, int y) { return PixelRGB<float>(x / 24.0f, y / 16.0f, 0.4f); });
    // "RGB" with FloatPixel makes Magick take three consecutive floats per pixel, 24 * 16 * 3 =
    // 1152 in all, so the pixels must be tightly packed in that order.
    Magick::Image img(24, 16, "RGB", Magick::FloatPixel, pixels->data());
    const std::string path = (dir / "picture.png").string();
    img.write(path);
    return path;
}

// The source is given an empty list of landmarks, so the picture counts as one without faces.
std::shared_ptr<Image> imageOf(std::shared_ptr<test::RgbImage> pixels) {
    return std::make_shared<Image>(
        std::make_shared<test::FacesSource>(std::move(pixels), std::vector<FaceLandmarks>{}));
}

TEST(Presets, EnabledLayersInOrderWithTheirEffectsInOrder) {
    for (const auto& bytes : {xmlOf(twoLayerPreset()), binaryOf(twoLayerPreset())}) {
        const auto layers = read(bytes);
        // Three layers are written and two come back: the reader itself drops the disabled one, so
        // layers[1] below is the third entry of the preset.
        ASSERT_EQ(layers.size(), 2u);
        ASSERT_EQ(layers[0].size(), 2u);
        EXPECT_EQ(layers[0][0].identifier, "VUSKExposureEffect");
        EXPECT_EQ(layers[0][1].identifier, "VUSKSaturationEffect");
        EXPECT_FLOAT_EQ(layers[0][0].parameters.at(0).value, 40.0f);
        EXPECT_EQ(layers[1][0].identifier, "VUSKContrastEffect");
        EXPECT_FLOAT_EQ(layers[1][0].parameters.at(0).value, 25.0f);
    }
    auto processor = std::make_shared<ImageProcessor>();
    // The picture goes in at index 0 and the adjustment layers land above it, which gives the
    // count of 3 below: one image layer and two adjustment layers.
    processor->addLayer(std::make_shared<ImageLayer>(imageOf(test::makeRandomImage(20, 12, 1))), 0);
    const auto result = processLayers(processor, makeAdjustmentLayers(read(xmlOf(twoLayerPreset()))));
    ASSERT_TRUE(result);
    ASSERT_EQ(processor->getLayersCount(), 3u);
    const auto first = std::dynamic_pointer_cast<AdjustmentLayer>(processor->layerAtIndex(1));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->effectsCount(), 2u);
    EXPECT_EQ(first->effectAtIndex(0)->id(), "VUSKExposureEffect");
    EXPECT_EQ(first->effectAtIndex(1)->id(), "VUSKSaturationEffect");
    // The adjustment layers are made without knowing any picture, so this link can only have been
    // set once they joined the processor.
    EXPECT_TRUE(first->getBaseImageLayer());
}

TEST(Presets, BrokenPresetsThrowTheirExceptions) {
    // 40LL is stored as an integer, not a real. Both written forms keep that difference, so the
    // cast to a real fails for each of them.
    const Dictionary integerValue = presetOf(
        {layerEntry(true, {Dictionary{{"Identifier", std::string("VUSKExposureEffect")},
                                      {"Parameters", Dictionary{{"Exposure", Dictionary{{"Value", 40LL}}}}}}})});
    // The effects list is present but empty, so the absent "Enabled" is the only thing that can
    // throw.
    const Dictionary noEnabled = presetOf({Dictionary{{"Effects", Array{}}}});
    const Dictionary noLayers = Dictionary{{"Layers", Array{}}};
    const Dictionary identifierNumber =
        presetOf({layerEntry(true, {Dictionary{{"Identifier", 3.0}, {"Parameters", Dictionary{}}}})});
    // Each case carries its own check because EXPECT_THROW needs the exception type at compile
    // time, so the type can't be a plain field of the table.
    const struct Case {
        const char* what;
        std::vector<char> bytes;
        std::function<void(const std::vector<char>&)> expect;
    } cases[] = {
        {"integer value", xmlOf(integerValue), [](auto& b) { EXPECT_THROW(read(b), boost::bad_any_cast); }},
        {"integer value, binary", binaryOf(integerValue), [](auto& b) { EXPECT_THROW(read(b), boost::bad_any_cast); }},
        {"layer without Enabled", xmlOf(noEnabled), [](auto& b) { EXPECT_THROW(read(b), std::out_of_range); }},
        {"no AdjustmentLayers", binaryOf(noLayers), [](auto& b) { EXPECT_THROW(read(b), std::out_of_range); }},
        {"identifier not text", xmlOf(identifierNumber), [](auto& b) { EXPECT_THROW(read(b), boost::bad_any_cast); }},
        {"empty root", xmlOf(Dictionary{}), [](auto& b) { EXPECT_THROW(read(b), std::out_of_range); }},
        {"truncated",
         [] {
             auto b = binaryOf(twoLayerPreset());
             // A binary property list ends with a 32-byte trailer that leads to everything else.
             // Half of the bytes leaves other data where the reader looks for it.
             b.resize(b.size() / 2);
             return b;
         }(),
         [](auto& b) { EXPECT_THROW(read(b), Plist::Error); }},
        {"damaged text",
         [] {
             auto b = xmlOf(twoLayerPreset());
             // The last 40 characters include the closing plist tag, so the text ends with
             // elements still open.
             b.resize(b.size() - 40);
             return b;
         }(),
         [](auto& b) { EXPECT_THROW(read(b), Plist::Error); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.expect(c.bytes);
    }
    // EXPECT_THROW can't look at the message, hence the explicit try; the failure after the call
    // covers a read that returns normally.
    try {
        readPreset(std::string("/no/such/folder/preset.qovra"));
        ADD_FAILURE() << "a missing preset was read";
    } catch (const Plist::Error& e) {
        EXPECT_STREQ(e.what(), "Can't open file.");
    }
}

TEST(Presets, WrongNamesAndUnknownEffectsAreReportedAndSkippedValuesClamped) {
    // Built by hand, so the reader plays no part. The misspelt "exposure" follows the right name
    // on purpose: names are case-sensitive, and its 10 must not replace the value set before it.
    const PresetLayer layer{{"VUSKExposureEffect", {{"Exposure", 500.0f}, {"exposure", 10.0f}}},
                            {"VUSKNoSuchEffect", {{"Amount", 1.0f}}},
                            {"VUSKContrastEffect", {{"Contrast", -20.0f}}}};
    testing::internal::CaptureStderr();
    const auto made = makeAdjustmentLayer(layer);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Incorrect parameter \"exposure\" for effect \"VUSKExposureEffect\"\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("VUSKNoSuchEffect"), std::string::npos) << err;
    // Three effects go in and two come out. The unknown one leaves no gap, so contrast moves up to
    // index 1.
    ASSERT_EQ(made->effectsCount(), 2u);
    // 500 is cut to the upper limit of 100; a result of 10 would mean that the misspelt name had
    // been accepted.
    EXPECT_EQ(made->effectAtIndex(0)->getCurrentParameters().at(0).value(), 100.0f);
    EXPECT_EQ(made->effectAtIndex(1)->id(), "VUSKContrastEffect");
    EXPECT_EQ(made->effectAtIndex(1)->getCurrentParameters().at(0).value(), -20.0f);
}

TEST(Presets, BothFormsGiveTheSamePictureAndNoLayersTheExportAlone) {
    const auto pixels = test::makeRandomImage(24, 18, 3);
    // Each call builds a new processor over the same pixels, so no layer or result of one run can
    // reach the next.
    auto run = [&](const std::vector<PresetLayer>& layers) {
        auto processor = std::make_shared<ImageProcessor>();
        processor->addLayer(std::make_shared<ImageLayer>(imageOf(pixels)), 0);
        return processLayers(processor, makeAdjustmentLayers(layers));
    };
    const auto fromXml = run(read(xmlOf(twoLayerPreset())));
    const auto fromBinary = run(read(binaryOf(twoLayerPreset())));
    ASSERT_TRUE(fromXml && fromBinary);
    // Exact equality is meant: both forms must give back the same numbers, and the same numbers
    // must give the same pixels.
    for (std::size_t i = 0; i < fromXml->area(); ++i) ASSERT_EQ(fromXml->data()[i], fromBinary->data()[i]);

    // An exposure of 80 would change the picture plainly if the disabled layer still ran.
    const auto disabled = presetOf({layerEntry(false, {effectEntry("VUSKExposureEffect", {{"Exposure", 80.0}})})});
    const auto none = run(read(xmlOf(disabled)));
    const auto plain = run({});
    ASSERT_TRUE(none && plain);
    for (std::size_t i = 0; i < none->area(); ++i) ASSERT_EQ(none->data()[i], plain->data()[i]);
}

TEST(Presets, OneShotEntriesReportTheirResults) {
    test::TempDir dir;
    const std::string picture = writePicture(dir);
    const std::string preset = writeFile(dir, "look.qovra", binaryOf(twoLayerPreset()));
    const std::string out = (dir / "out.png").string();
    // Capturing starts before the first run and lasts until all of them are done, since the preset
    // path is looked for in the printed text at the end.
    testing::internal::CaptureStdout();
    // The results told apart here are 0 for a written picture, 1 for a source that can't be read
    // and 2 for an output that can't be written.
    EXPECT_EQ(processWithPreset(picture.data(), picture.size(), out.data(), out.size(), preset.data(), preset.size()),
              0);
    const auto written = test::readImageFile(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), (_Size<int>{24, 16}));

    const std::string missing = (dir / "none.png").string();
    EXPECT_EQ(processWithPreset(missing.data(), missing.size(), out.data(), out.size(), preset.data(), preset.size()),
              1);
    EXPECT_EQ(processWithDefaultPresets(missing.data(), missing.size(), out.data(), out.size()), 1);
    EXPECT_EQ(processWithFacePreset(missing.data(), missing.size(), out.data(), out.size()), 1);
    // The parent folder is never created, so reading and processing can succeed and only the
    // writing fails.
    const std::string nowhere = (dir / "no-folder" / "out.png").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        processWithPreset(picture.data(), picture.size(), nowhere.data(), nowhere.size(), preset.data(), preset.size()),
        2);
    testing::internal::GetCapturedStderr();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Preset path: " + preset), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// A raw picture's source: its metadata carries the raw flag.
class RawSource : public test::FacesSource {
public:
    explicit RawSource(std::shared_ptr<test::RgbImage> pixels) : FacesSource(std::move(pixels), {}) {
        // The record is filled in through a local pointer first and handed to the inherited member
        // afterwards, with the raw flag already set.
        auto metadata = std::make_shared<ImageMetadata>();
        metadata->cameraRecord.isRaw = true;
        imageMetadata = metadata;
    }
};

TEST(Presets, FacePresetNamesAndTheLensCorrectionLayer) {
    const Image raw(std::make_shared<RawSource>(test::makeImage(8, 8)));
    // Neither picture has faces, so both names end in NoFace and only the raw flag chooses between
    // them.
    EXPECT_EQ(facePresetName(raw), "/DefaultRAWPresetNoFace.qovra");
    EXPECT_EQ(facePresetName(*imageOf(test::makeImage(8, 8))), "/DefaultJpegPresetNoFace.qovra");

    testing::internal::CaptureStderr();
    const auto lens = lensCorrectionLayers();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(lens.size(), 1u);
    ASSERT_EQ(lens[0]->effectsCount(), 1u);
    const auto effect = lens[0]->effectAtIndex(0);
    EXPECT_EQ(effect->id(), "VUSKLensCorrectionEffect");
    const Parameter* autoOn = findParameter(effect->parameters(), "AutoLensCorrectionOn");
    ASSERT_TRUE(autoOn);
    // The layer holds the lens correction effect, but with its automatic correction switched off.
    EXPECT_EQ(autoOn->value(), 0.0f);
}

}  // namespace
}  // namespace vusk
