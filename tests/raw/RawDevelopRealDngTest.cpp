// The real LinearRaw DNG through raw opening, the develop pipeline and the
// command-line host: its embedded profile's maps and look table take part,
// and every developed value is finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/TestUtil.h"
#include "raw/RawImageDevelop.h"
#include "raw/RawImageLibRaw.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

constexpr char kDng[] = "raw/canon_eos_6d.dng";

std::shared_ptr<_ImageData<PixelRGB<float>>> openCamera(RawImageLibRaw& raw) {
    raw.open(test::testDataFile(kDng).string(), false, true);
    // A crop rectangle left at its default means that the file names none; the whole frame is used
    // then, since an area of zero size would be refused.
    const _Rect<int> crop = raw.rawData->cropRect == _Rect<int>{}
                                ? _Rect<int>{0, 0, raw.rawData->width, raw.rawData->height}
                                : raw.rawData->cropRect;
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{crop.width, crop.height}, TOLVA_RGB);
    raw.developInto(crop, image.get(), false, false, false, nullptr);
    return image;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> developed(const std::shared_ptr<_ImageData<PixelRGB<float>>>& camera,
                                                       const SarvikExifData& record) {
    RawImageDevelop develop;
    // Temperature and tint come from the record itself. Both developments in the first test thus
    // share their white balance, and a difference between them can only come from the profile.
    develop.settings.temperature = record.WBTemperature;
    develop.settings.tint = record.WBTint;
    auto out = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{camera->width(), camera->height()}, TOLVA_RGB);
    develop.develop(camera, out, camera, record, 1.0f, {}, false);
    return out;
}

TEST(RawDevelopRealDng, EmbeddedMapsAndLookTableShapeTheDevelopedImage) {
    VUSK_REQUIRE_TESTDATA(path, kDng);
    RawImageLibRaw raw(nullptr);
    const auto camera = openCamera(raw);
    const SarvikExifData& record = raw.metadata.cameraRecord;
    ASSERT_TRUE(record.dcp);
    ASSERT_TRUE(record.dcp->profile);
    EXPECT_TRUE(record.dcp->whiteHueSatMap);
    EXPECT_TRUE(record.dcp->profile->lookTable);

    const auto out = developed(camera, record);
    const PixelRGB<float>* p = out->data();
    // One NaN or infinity is enough to stop here, and the index printed tells which pixel it was.
    for (unsigned long long i = 0; i < out->area(); ++i)
        ASSERT_TRUE(std::isfinite(p[i].r) && std::isfinite(p[i].g) && std::isfinite(p[i].b)) << i;

    // The same profile without its maps and look table develops otherwise.
    auto plainProfile = std::make_shared<DCPData::profile_t>(*record.dcp->profile);
    // The maps are cleared in a copy of the profile, because the opened file's record still points
    // to the original one.
    plainProfile->hueSatMap1 = plainProfile->hueSatMap2 = plainProfile->lookTable = nullptr;
    SarvikExifData plain = record;
    // Copying the record copies only the pointer to its DCPData. A new object is built from the
    // reduced profile, so that whiteHueSatMap of the old one does not stay in use.
    plain.dcp = std::make_shared<DCPData>(plainProfile);
    const auto without = developed(camera, plain);
    // A bytewise difference is all that is asked for: if the maps or the table were ignored, both
    // results would be identical.
    EXPECT_NE(std::memcmp(out->data(), without->data(), out->sizeInBytes()), 0);
}

TEST(RawDevelopRealDng, CommandLineDevelopsItIntoAJpegOfTheCropSize) {
    VUSK_REQUIRE_TESTDATA(path, kDng);
    test::TempDir dir;
    const std::string out = (dir / "out.jpg").string();
    const test::RunResult r = test::runCli(test::quoted(path.string()) + " " + test::quoted(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ImageReader::getImageSize(out), (_Size<int>{1224, 816}));
}

}  // namespace
}  // namespace vusk
