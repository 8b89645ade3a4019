#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <fstream>
#include <libraw/libraw.h>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/RawImageLibRaw.h"
#include "reader/ImageReader.h"

namespace vusk::test {
namespace {

constexpr char kPhoto[] = "photos/oiio_tahoe-gps.jpg";

// Mean absolute difference over the interior (two-pixel border left out).
double meanDifference(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    double sum = 0;
    long n = 0;
    for (int y = 2; y < a.height() - 2; ++y)
        for (int x = 2; x < a.width() - 2; ++x) {
            const PixelRGB<float>& p = a.at(x, y);
            const PixelRGB<float>& q = b.at(x, y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
            n += 3;
        }
    return sum / static_cast<double>(n);
}

std::shared_ptr<ImageDataRGBf> developWhole(RawImage& raw) {
    const _Rect<int> crop = raw.rawData->cropRect == _Rect<int>{}
                                ? _Rect<int>{0, 0, raw.rawData->width, raw.rawData->height}
                                : raw.rawData->cropRect;
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{crop.width, crop.height}, TOLVA_RGB);
    raw.developInto(crop, image.get(), false, false, false, nullptr);
    return image;
}

// Every Bayer phase in every orientation opens upright, with the red site
// where the turned pattern puts it, and develops back to its picture.
TEST(RawOpening, WrittenDngsOpenUprightInEveryPhase) {
    VUSK_REQUIRE_TESTDATA(photo, kPhoto);
    const auto picture = linearPhoto(photo.string(), 120);
    ASSERT_TRUE(picture);
    TempDir dir;
    const std::string path = (dir / "p.dng").string();
    for (CfaLayout layout : {CfaLayout::RGGB, CfaLayout::GRBG, CfaLayout::GBRG, CfaLayout::BGGR})
        for (int orientation : {1, 3, 6, 8}) {
            SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " orientation " << orientation);
            DngOptions options;
            options.layout = layout;
            options.orientation = orientation;
            ASSERT_TRUE(writeDng(path, *picture, options));
            RawImageLibRaw raw(nullptr);
            raw.open(path, false, true);
            auto* bayer = dynamic_cast<RawImageDataCFABayer*>(raw.rawData.get());
            ASSERT_NE(bayer, nullptr);
            ASSERT_EQ(bayer->width, picture->width());
            ASSERT_EQ(bayer->height, picture->height());
            // The red site of the upright picture: where a red one of the stored mosaic shows.
            int redCount = 0;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) redCount += bayer->colorAt(x, y) == 0;
            EXPECT_EQ(redCount, 1);
            const auto developed = developWhole(raw);
            EXPECT_LT(meanDifference(*developed, *picture), 0.035);
        }
}

std::shared_ptr<ImageDataRGBf> gradient(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.1f + 0.5f * x / w, 0.2f + 0.4f * y / h, 0.3f + 0.2f * (x + y) / (w + h)};
    return image;
}

TEST(RawOpening, CameraMultipliers) {
    struct Case {
        float camMul[4], preMul[4], expected[4];
    };
    const Case cases[] = {
        {{2, 1, 1.5f, 0}, {9, 9, 9, 9}, {1, 0.5f, 0.75f, 0}},
        {{1, 1, 1, 1}, {3, 3, 3, 3}, {1, 1, 1, 1}},
        // No as-shot balance: the daylight multipliers.
        {{0, 1, 1, 0}, {2, 1, 4, 0}, {0.5f, 0.25f, 1, 0}},
        {{1, 1.0e-6f, 1, 0}, {1, 2, 1, 2}, {0.5f, 1, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        auto raw = std::make_unique<LibRaw>(0);
        std::copy(c.camMul, c.camMul + 4, raw->imgdata.color.cam_mul);
        std::copy(c.preMul, c.preMul + 4, raw->imgdata.color.pre_mul);
        float m[4];
        RawImageLibRaw::rawCameraMultipliers(*raw, m);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m[i], c.expected[i]) << c.camMul[0] << " entry " << i;
    }
}

TEST(RawOpening, FujifilmModelNames) {
    struct Case {
        const char *maker, *model, *expected;
    };
    const Case cases[] = {{"Fujifilm", "X100", "FinePix X100"},
                          {"Fujifilm", "S6000fd", "FinePix S6000fd"},
                          {"Fujifilm", "X100S", "X100S"},
                          {"FUJIFILM", "X100", "X100"},
                          {"Canon", "S1", "S1"}};
    for (const Case& c : cases) {
        std::string model = c.model;
        RawImageLibRaw::fixFujifilmModelName(c.maker, model);
        EXPECT_EQ(model, c.expected) << c.maker << " " << c.model;
    }
}

// The crop a DNG asks for lands in output orientation, and the record
// carries it; the as-shot balance and the ISO reach the record too.
TEST(RawOpening, CropBalanceAndRecord) {
    const auto picture = gradient(64, 40);
    TempDir dir;
    const std::string path = (dir / "c.dng").string();
    for (int orientation : {1, 6}) {
        DngOptions options;
        options.orientation = orientation;
        options.cropMargin = 3;
        options.iso = 800;
        options.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.8};
        ASSERT_TRUE(writeDng(path, *picture, options));
        RawImageLibRaw raw(nullptr);
        raw.open(path, false, true);
        const _Rect<int> crop{3, 3, 58, 34};
        EXPECT_EQ(raw.cropRect, crop) << orientation;
        EXPECT_EQ(raw.rawData->cropRect, crop);
        const SarvikExifData& record = raw.metadata.cameraRecord;
        EXPECT_EQ(record.outputRect, crop);
        EXPECT_TRUE(record.isRaw);
        EXPECT_TRUE(record.dcp);
        EXPECT_EQ(record.dcp, record.defaultDcp);
        EXPECT_FLOAT_EQ(record.isoSpeed, 800.0f);
        EXPECT_EQ(record.fileExtension, "dng");
        EXPECT_EQ(record.cameraName, "Vusk");
        EXPECT_NEAR(raw.multipliers[0], 1.0f, 1e-4f);
        EXPECT_NEAR(raw.multipliers[1], 0.5f, 1e-4f);
        EXPECT_NEAR(raw.multipliers[2], 0.625f, 1e-4f);
        EXPECT_FLOAT_EQ(record.cameraMultipliers[2], raw.multipliers[2]);
        // Camera RGB comes back unbalanced: the picture times the neutral.
        const auto developed = developWhole(raw);
        ASSERT_EQ(developed->size(), (_Size<int>{58, 34}));
        const PixelRGB<float> want = picture->at(3 + 29, 3 + 17), got = developed->at(29, 17);
        EXPECT_NEAR(got.r, want.r * 0.5f, 0.01f);
        EXPECT_NEAR(got.g, want.g, 0.01f);
        EXPECT_NEAR(got.b, want.b * 0.8f, 0.01f);
    }
}

TEST(RawOpening, WithoutAColourProfileLibRawRendersRgb) {
    const auto picture = gradient(48, 32);
    TempDir dir;
    const std::string path = (dir / "n.dng").string();
    DngOptions options;
    options.colorMatrix.reset();
    options.asShotNeutral.reset();
    ASSERT_TRUE(writeDng(path, *picture, options));
    RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    EXPECT_NE(dynamic_cast<RawImageDataRGB*>(raw.rawData.get()), nullptr);
    const SarvikExifData& record = raw.metadata.cameraRecord;
    EXPECT_FALSE(record.isRaw);
    EXPECT_FALSE(record.dcp);
    for (float m : record.cameraMultipliers) EXPECT_EQ(m, 1.0f);
    EXPECT_EQ(raw.previewScale(), 1);
}

TEST(RawOpening, XTransOpensWithItsTurnedPattern) {
    // LibRaw takes a 6 x 6 pattern as X-Trans.
    const auto picture = gradient(1020, 24);
    TempDir dir;
    const std::string path = (dir / "x.dng").string();
    for (int orientation : {1, 8}) {
        DngOptions options;
        options.layout = CfaLayout::XTrans;
        options.orientation = orientation;
        ASSERT_TRUE(writeDng(path, *picture, options));
        RawImageLibRaw raw(nullptr);
        raw.open(path, false, true);
        auto* xtrans = dynamic_cast<RawImageDataCFAXTrans*>(raw.rawData.get());
        ASSERT_NE(xtrans, nullptr) << orientation;
        EXPECT_EQ(raw.previewScale(), 3);
        const auto developed = developWhole(raw);
        ASSERT_EQ(developed->size(), picture->size());
        EXPECT_LT(meanDifference(*developed, *picture), 0.01) << orientation;
    }
}

TEST(RawOpening, FailuresAreExceptionsAndTheReaderTurnsThemIntoCodes) {
    TempDir dir;
    const auto picture = gradient(48, 32);
    const std::string dng = (dir / "g.dng").string();
    ASSERT_TRUE(writeDng(dng, *picture, {}));
    // Text long enough for LibRaw to read and refuse it as an unknown format.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "not a raw file at all\n";
    std::ofstream(dir / "text.nef") << text;
    std::ofstream(dir / "text.dng") << text;
    RawImageLibRaw nef(nullptr);
    try {
        nef.open((dir / "text.nef").string(), false, true);
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file: '" + (dir / "text.nef").string() + "'");
    }
    RawImageLibRaw notRaw(nullptr);
    EXPECT_THROW(notRaw.open((dir / "text.dng").string(), false, true), RawImage::exception_t::DngIsNotRaw);
    RawImageLibRaw cancelled(std::make_shared<bool>(true));
    EXPECT_THROW(cancelled.open(dng, false, true), ImageProcessingStatus::cancelException);

    struct Case {
        std::string path;
        std::shared_ptr<bool> cancel;
        ImageReaderErrorCode code;
    };
    const Case cases[] = {{dng, nullptr, OK},
                          {dng, std::make_shared<bool>(true), CANCELLED},
                          // Its words are "unsupported file format", and so is its code.
                          {(dir / "text.nef").string(), nullptr, UNSUPPORTED_FORMAT},
                          {(dir / "text.dng").string(), nullptr, READ_FAILED}};
    for (const Case& c : cases) {
        const ImageResult r = ImageReader::instance().open(c.path, {}, NO_OPEN_FLAGS, c.cancel);
        EXPECT_EQ(r.errorCode, c.code) << c.path;
        EXPECT_EQ(static_cast<bool>(r.image), c.code == OK);
    }
    float temperature = 0, tint = 0;
    EXPECT_TRUE(ImageReader::getTemperatureAndTint(temperature, tint, dng));
    EXPECT_NEAR(temperature, 6500, 300);
}

}  // namespace
}  // namespace vusk::test

// A LibRaw exception thrown inside the processing driver fails the unpack
// instead of developing half-processed data. The fault comes from a LibRaw
// step the driver calls, taken over in this program and forwarded to LibRaw's
// own unless a test arms it.
namespace {

// The exception the next pre_interpolate throws; NONE forwards to LibRaw.
LibRaw_exceptions armedFault = LIBRAW_EXCEPTION_NONE;

}  // namespace

// The program's definition comes before the library's in symbol lookup, so the
// driver in libvusk calls this one.
void LibRaw::pre_interpolate() {
    if (armedFault != LIBRAW_EXCEPTION_NONE) {
        const LibRaw_exceptions fault = armedFault;
        armedFault = LIBRAW_EXCEPTION_NONE;
        throw fault;
    }
    using Step = void (*)(LibRaw*);
    static const auto real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "_ZN6LibRaw15pre_interpolateEv"));
    ASSERT_NE(real, nullptr) << dlerror();
    real(this);
}

namespace vusk::test {
namespace {

TEST(RawProcessorFault, ALibRawExceptionInTheDriverFailsTheUnpack) {
    TempDir dir;
    // No colour matrix: no camera profile, so the file takes the rendered road.
    DngOptions options;
    options.colorMatrix.reset();
    const std::string path = (dir / "mosaic.nef").string();
    ASSERT_TRUE(writeDng(path, *gradient(48, 32), options));

    // Unfaulted, the file opens: the failures below are the injected ones.
    {
        RawImageLibRaw raw(nullptr);
        raw.open(path, false, false);
        ASSERT_TRUE(raw.rawData);
    }
    // Every kind LibRaw throws, the recycling ones and the unspecified one.
    for (LibRaw_exceptions fault :
         {LIBRAW_EXCEPTION_ALLOC, LIBRAW_EXCEPTION_DECODE_RAW, LIBRAW_EXCEPTION_IO_EOF, LIBRAW_EXCEPTION_IO_CORRUPT,
          LIBRAW_EXCEPTION_BAD_CROP, LIBRAW_EXCEPTION_TOOBIG, LIBRAW_EXCEPTION_IO_BADFILE}) {
        SCOPED_TRACE(testing::Message() << "exception " << static_cast<int>(fault));
        RawImageLibRaw raw(nullptr);
        armedFault = fault;
        try {
            raw.open(path, false, false);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ("Cannot unpack file: '" + path + "'").c_str());
        }
        EXPECT_EQ(armedFault, LIBRAW_EXCEPTION_NONE) << "the driver never reached the step";
        armedFault = LIBRAW_EXCEPTION_NONE;
    }
}

}  // namespace
}  // namespace vusk::test
