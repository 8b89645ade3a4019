/*
 * Tests ImageReader from outside: opening from disk and from memory, sizes, depths, metadata,
 * thumbnails, HDR writing and what stays in the memory pool. Most inputs are small pictures made
 * on the spot in a temporary folder, some with a header or length altered by the helpers further
 * down; a few tests use real files from the test data. Output on the standard streams is captured
 * around calls that may print, and a stdout capture is ended before the results are asserted,
 * since a failed assertion leaves the test at once and would leave the capture open. The last two
 * tests read the pool's idle total, which is shared by the whole process, so they empty it first.
 */
#include "reader/ImageReader.h"

#include <Magick++.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "io/JpegFixtures.h"
#include "io/MetadataFiles.h"

namespace vusk {
namespace {

ImageReader& reader() { return ImageReader::instance(); }

TEST(ImageReader, IsOneObject) { EXPECT_EQ(&ImageReader::instance(), &reader()); }

TEST(ImageReader, MissingFileIsReportedWithoutDecoding) {
    const ImageResult r = reader().open("/nonexistent/folder/photo.jpg", {}, NO_OPEN_FLAGS, nullptr);
    EXPECT_EQ(r.errorCode, FILE_NOT_FOUND);
    EXPECT_FALSE(r.image);
}

// Sides of 0 or -1 in both places ask for the full size, and a single -1 leaves that side to
// follow the other. Two given sides are taken as they are, even where they change the proportions,
// as 100 x 50 does to a 3:2 picture.
TEST(ImageReader, OpenScalesByTheRequestedSides) {
    test::TempDir dir;
    const std::string path = test::writeRgbJpeg(dir / "p.jpg", 600, 400).string();
    struct Case {
        _Size<int> asked;
        _Size<int> expected;
    };
    // From 600 x 400, a height of 30 gives 30 * 600 / 400 = 45. A width of 40 gives 40 * 400 / 600
    // = 26.67 and comes out as 26, so the fraction is dropped, not rounded.
    for (const Case c : {Case{{0, 0}, {600, 400}}, Case{{-1, -1}, {600, 400}}, Case{{-1, 30}, {45, 30}},
                         Case{{40, -1}, {40, 26}}, Case{{100, 50}, {100, 50}}}) {
        const ImageResult r = reader().open(path, c.asked, NO_OPEN_FLAGS, nullptr);
        ASSERT_EQ(r.errorCode, OK);
        ASSERT_TRUE(r.image);
        EXPECT_EQ(r.image->size(), c.expected) << c.asked.width << "," << c.asked.height;
        EXPECT_TRUE(r.image->metadata()->cameraRecord.isDeveloped);
    }
    // Of the negative numbers -1 has a meaning; -5 is refused even though the other side is
    // usable.
    EXPECT_EQ(reader().open(path, {-5, 30}, NO_OPEN_FLAGS, nullptr).errorCode, INVALID_SIZE);
}

// Besides a good buffer this covers the three empty ones: a null pointer with length 0, a real
// pointer with length 0, and a null pointer that comes with a length. None of them may give an
// image.
TEST(ImageReader, OpensAMemoryBufferAsSrgbWithoutMetadata) {
    const test::Bytes jpeg = test::makeRgbJpeg(64, 48, 100);
    const ImageResult r = ImageReader::open(jpeg.data(), jpeg.size());
    ASSERT_EQ(r.errorCode, OK);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->size(), (_Size<int>{64, 48}));
    EXPECT_EQ(r.image->colorProfileType(), SRGB);
    EXPECT_FALSE(r.image->metadata()->exif);
    const auto pixels = r.image->imageData({}, {}, false);
    const PixelRGB<float> corner = pixels->at(2, 2);
    // JPEG is lossy even at quality 100, so the colour is compared within 0.03, which is between 7
    // and 8 steps of 255.
    EXPECT_NEAR(corner.r, 250 / 255.0f, 0.03f);
    EXPECT_NEAR(corner.g, 10 / 255.0f, 0.03f);

    EXPECT_EQ(ImageReader::open(nullptr, 0).errorCode, UNKNOWN_ERROR);
    EXPECT_EQ(ImageReader::open(jpeg.data(), 0).errorCode, UNKNOWN_ERROR);
    EXPECT_FALSE(ImageReader::open(nullptr, 10).image);
}

TEST(ImageReader, MemoryBufferOfAGreyPictureGivesThreeEqualSamples) {
    // The buffer has one sample a pixel, so the three equal values must come from the reader
    // spreading it over red, green and blue.
    const test::Bytes grey = test::encodeJpeg(test::smoothPicture(32, 16, 1), 32, 16, 1, JCS_GRAYSCALE, 100);
    const ImageResult r = ImageReader::open(grey.data(), grey.size());
    ASSERT_EQ(r.errorCode, OK);
    const PixelRGB<float> p = r.image->imageData({}, {}, false)->at(20, 10);
    EXPECT_FLOAT_EQ(p.r, p.g);
    EXPECT_FLOAT_EQ(p.g, p.b);
}

// Orientation 6 is a quarter turn, so the sides stored as 400 x 300 are reported as 300 x 400,
// while orientation 1 leaves them alone. A file that is not there gives 0 x 0 instead of an
// exception.
TEST(ImageReader, ImageSizeIsTheUprightSize) {
    test::TempDir dir;
    EXPECT_EQ(ImageReader::getImageSize(test::writeRgbJpeg(dir / "six.jpg", 400, 300, 6).string()),
              (_Size<int>{300, 400}));
    EXPECT_EQ(ImageReader::getImageSize(test::writeRgbJpeg(dir / "one.jpg", 400, 300, 1).string()),
              (_Size<int>{400, 300}));
    // EXIF data without an orientation entry turns nothing.
    const auto bare = test::writeRgbJpeg(dir / "bare.jpg", 400, 300);
    {
        // The block lets go of the Exiv2 image before the size is read from the same file.
        auto image = Exiv2::ImageFactory::open(bare.string());
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "TestMaker";
        // Replaces the whole EXIF set, so Make is the one entry left and the orientation is really
        // absent.
        image->setExifData(exif);
        image->writeMetadata();
    }
    EXPECT_EQ(ImageReader::getImageSize(bare.string()), (_Size<int>{400, 300}));
    test::captureStderr([&] {
        EXPECT_EQ(ImageReader::getImageSize((dir / "missing.jpg").string()), (_Size<int>{0, 0}));
    });
}

TEST(ImageReader, ImageSizeOfRealFiles) {
    VUSK_REQUIRE_TESTDATA(turned, "photos/immich_curie_portrait_orientation6.jpg");
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    EXPECT_EQ(ImageReader::getImageSize(turned.string()), (_Size<int>{840, 700}));
    EXPECT_EQ(ImageReader::getImageSize(dng.string()), (_Size<int>{1224, 816}));
}

// The precise depth is what a sample holds, and the other one is that number rounded up to whole
// bytes. Both are 0 for a file that cannot be read, whether its extension is a common format's or
// a raw format's.
TEST(ImageReader, ColourDepths) {
    test::TempDir dir;
    const std::string jpeg = test::writeRgbJpeg(dir / "p.jpg", 40, 30).string();
    EXPECT_EQ(ImageReader::getPreciseColorDepth(jpeg), 8);
    EXPECT_EQ(ImageReader::getColorDepth(jpeg), 8);
    test::captureStderr([&] {
        EXPECT_EQ(ImageReader::getPreciseColorDepth((dir / "missing.png").string()), 0);
        EXPECT_EQ(ImageReader::getColorDepth((dir / "missing.png").string()), 0);
        EXPECT_EQ(ImageReader::getPreciseColorDepth((dir / "missing.nef").string()), 0);
    });
    // A 12-bit sample depth rounds up to two whole bytes.
    initImageMagick();
    Magick::Image twelve(Magick::Geometry(8, 8), Magick::Color("gray"));
    twelve.depth(12);
    const std::string pgm = (dir / "twelve.pgm").string();
    twelve.write(pgm);
    // The precise value is held just to be above 8, because anything from 9 to 16 rounds up to the
    // 16 expected below.
    const int precise = ImageReader::getPreciseColorDepth(pgm);
    EXPECT_GT(precise, 8);
    EXPECT_EQ(ImageReader::getColorDepth(pgm), 16);
}

// A TIFF's camera model is printed on the standard output once an open,
// however many steps of the open classify the file.
TEST(ImageReader, ATiffsCameraModelIsPrintedOnceAnOpen) {
    test::TempDir dir;
    const std::string path = (dir / "scan.tif").string();
    Magick::Image picture(Magick::Geometry(8, 6), Magick::Color("orange"));
    picture.write(path);
    // The model is written with capitals and looked for in lower case below, as that is how it is
    // printed.
    test::addMetadata(path, {{"Exif.Image.Make", "Maker"}, {"Exif.Image.Model", "Flatbed Scanner X2"}});
    testing::internal::CaptureStdout();
    const ImageResult r = reader().open(path, {}, NO_OPEN_FLAGS, nullptr);
    // Ends the capture before the assertions, which could otherwise return with it still running.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.errorCode, OK);
    ASSERT_TRUE(r.image);
    int lines = 0;
    // Counts the places where the model ends a line, moving on by one character after each find,
    // so a second print anywhere in the output is noticed.
    for (std::size_t at = printed.find("flatbed scanner x2\n"); at != std::string::npos;
         at = printed.find("flatbed scanner x2\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1) << printed;
}

TEST(ImageReader, ColourDepthOfRealFiles) {
    VUSK_REQUIRE_TESTDATA(tiff, "tiff16/flower-rgb-contig-16.tif");
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    EXPECT_EQ(ImageReader::getPreciseColorDepth(tiff.string()), 16);
    EXPECT_EQ(ImageReader::getColorDepth(tiff.string()), 16);
    // The raw file's exact depth is left open within 8 to 16 bits; what is fixed is that the
    // rounded depth is a multiple of 8.
    const int raw = ImageReader::getPreciseColorDepth(dng.string());
    EXPECT_GE(raw, 8);
    EXPECT_LE(raw, 16);
    EXPECT_EQ(ImageReader::getColorDepth(dng.string()) % 8, 0);
}

TEST(ImageReader, WhiteBalanceOfACommonFileIsNotAnswered) {
    test::TempDir dir;
    const std::string jpeg = test::writeRgbJpeg(dir / "p.jpg", 40, 30).string();
    // Unlikely starting values, so that a call which answers false but still writes to its outputs
    // is caught.
    float temperature = 1234.0f, tint = 5.0f;
    EXPECT_FALSE(ImageReader::getTemperatureAndTint(temperature, tint, jpeg));
    EXPECT_EQ(temperature, 1234.0f);
    EXPECT_EQ(tint, 5.0f);
    EXPECT_FALSE(ImageReader::getTemperatureAndTint(temperature, tint, (dir / "missing.nef").string()));
}

TEST(ImageReader, MetadataQueries) {
    // A file that cannot be read still gives a record, not an empty pointer. Callers see its
    // default values: 6500 for the temperature, -1 for the lens and -999 for the exposure bias.
    const auto record = ImageReader::readSarvikExif("/nonexistent/anything.nef");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->WBTemperature, 6500.0f);
    EXPECT_EQ(record->lensId, -1);
    EXPECT_EQ(record->exposureBias, -999.0f);

    test::TempDir dir;
    const std::string jpeg = test::writeRgbJpeg(dir / "p.jpg", 40, 30, 6).string();
    const auto metadata = ImageReader::readMetadata(jpeg);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(metadata->exif);
    // At least one of the two names must be filled; which one is left open.
    EXPECT_EQ(metadata->cameraRecord.cameraName.empty() && metadata->cameraRecord.cameraModel.empty(), false);
    const auto exif = ImageReader::readExif(jpeg);
    ASSERT_TRUE(exif);
    // The orientation is reported as stored, 6, although sizes are given for the upright picture.
    EXPECT_EQ(exif->findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 6);
}

// A single number limits the longer side after turning. The stored 1200 x 800 is 800 x 1200
// upright, so 256 gives a width of 800 * 256 / 1200 = 170.67, taken as 171. Here the result goes
// to the nearest number, unlike the scaling of open, which drops the fraction.
TEST(ImageReader, ThumbnailSizesFollowTheRequest) {
    test::TempDir dir;
    const std::string path = test::writeRgbJpeg(dir / "p.jpg", 1200, 800, 6).string();
    std::shared_ptr<const ImageMetadata> metadata;
    auto thumb = reader().getThumbnail(path, 256, &metadata, nullptr);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (_Size<int>{171, 256})) << "256 limits the longer side, turned upright";
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->exif);
    // With both sides -1 the longer side becomes 512, and 800 * 512 / 1200 = 341.33 gives 341.
    auto standard = reader().getThumbnail(path, _Size<int>{-1, -1}, nullptr, nullptr);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->size(), (_Size<int>{341, 512}));
}

// A PNG has no quick way to a thumbnail, so getThumbnailQuickly answers with an empty pointer and
// getThumbnail has to decode the file and scale it: 1000 x 500 limited to 300 is 300 x 150. The
// metadata must arrive on this path too.
TEST(ImageReader, FormatWithoutQuickReaderOpensTheWholeFile) {
    test::TempDir dir;
    initImageMagick();
    Magick::Image png(Magick::Geometry(1000, 500), Magick::Color("orange"));
    const std::string path = (dir / "p.png").string();
    png.write(path);
    std::shared_ptr<const ImageMetadata> metadata;
    EXPECT_FALSE(reader().getThumbnailQuickly(path, {300, -1}, nullptr, nullptr));
    auto thumb = reader().getThumbnail(path, 300, &metadata, nullptr);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (_Size<int>{300, 150}));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->cameraRecord.isDeveloped);
}

TEST(ImageReader, ThumbnailOfAMissingFileIsEmpty) {
    std::shared_ptr<_ImageData<PixelRGB<float>>> thumb;
    // The log is captured inside the capture of stderr, so that the two stay apart and the message
    // is looked for in what was written to stderr directly.
    const std::string err = test::captureStderr(
        [&] { test::captureLog([&] { thumb = reader().getThumbnail("/nonexistent/p.jpg", 200, nullptr, nullptr); }); });
    EXPECT_FALSE(thumb);
    EXPECT_NE(err.find(" Can't open image at path\n"), std::string::npos) << err;
}

// The cancel flag is set before the call, so the quick reading gives up and says so in the log. A
// cancelled request still ends with a picture, and a host that wants none must not count on the
// flag alone.
TEST(ImageReader, CancelledQuickRawThumbnailIsLoggedAndTheFullOpenGivesIt) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    std::shared_ptr<_ImageData<PixelRGB<float>>> thumb;
    std::string log;
    test::captureStderr([&] {
        log = test::captureLog(
            [&] { thumb = reader().getThumbnail(dng.string(), 300, nullptr, std::make_shared<bool>(true)); });
    });
    EXPECT_NE(log.find("Thumbnail reading cancelled by user"), std::string::npos) << log;
    // The full open behind it runs without the flag.
    ASSERT_TRUE(thumb);
    // The raw picture is 1224 x 816, and 816 * 300 / 1224 is exactly 200.
    EXPECT_EQ(thumb->size(), (_Size<int>{300, 200}));
    // The same request without the flag must give the same sides, so the path taken does not show
    // in the size.
    auto preview = reader().getThumbnail(dng.string(), 300, nullptr, nullptr);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), (_Size<int>{300, 200}));
}

TEST(ImageReader, RawFilesOpenSynchronouslyAndProgressively) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    const ImageResult opened = reader().open(dng.string(), {}, NO_OPEN_FLAGS, nullptr);
    EXPECT_EQ(opened.errorCode, OK);
    ASSERT_TRUE(opened.image);
    EXPECT_EQ(opened.image->size(), (_Size<int>{1224, 816}));
    // Asking for speed and for the thumbnail first must not change what the call returns: still
    // the full-size picture, not the thumbnail.
    const ImageResult fast = reader().open(dng.string(), {}, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    EXPECT_EQ(fast.errorCode, OK);
    ASSERT_TRUE(fast.image);
    EXPECT_EQ(fast.image->size(), (_Size<int>{1224, 816}));
}

// The picture is sRGB with samples of 0.5, and an EXR holds linear light, so the value expected on
// file is ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.2140. The upper-case name checks that the extension is
// compared without regard to case; a missed match would show as a value near 0.5.
TEST(ImageReader, HdrFilesAreWrittenInTheSpaceTheirExtensionAsksFor) {
    test::TempDir dir;
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{4, 2}, PixelRGB<float>{0.5f, 0.5f, 0.5f}, SRGB);
    struct Case {
        std::string name;
        float expected;
    };
    for (const Case& c : {Case{"upper.EXR", 0.2140f}, Case{"lower.exr", 0.2140f}}) {
        const std::string path = (dir / c.name).string();
        ImageReader::writeHDRImage(image, path);
        Magick::Image back;
        back.read(path);
        float f[3] = {};
        // Reads one pixel, at column 1 and row 1, as floats. The picture has a single grey, so the
        // red sample is enough to compare.
        back.write(1, 1, 1, 1, "RGB", Magick::FloatPixel, f);
        EXPECT_NEAR(f[0], c.expected, 2e-3f) << c.name;
    }
    // A null image is reported on stderr and leaves no file behind, not even an empty one.
    const std::string err = test::captureStderr([&] { ImageReader::writeHDRImage(nullptr, (dir / "n.exr").string()); });
    EXPECT_NE(err.find("Image is NULL!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "n.exr"));
}

TEST(ImageReader, WaitingForTasksReturnsAtOnce) {
    ImageReader::waitForAllTasks();
    // Waiting again finds nothing left to wait for.
    EXPECT_NO_THROW(ImageReader::waitForAllTasks());
}

namespace {

// An SVG drawing that pulls a local file into the picture.
std::string svgReferencing(const std::string& file) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">"
           "<image xlink:href=\"" +
           file + "\" width=\"8\" height=\"8\"/></svg>\n";
}

// An 8 x 8 JPEG whose frame header claims other sides.
test::Bytes jpegClaiming(int width, int height) {
    test::Bytes jpeg = test::makeRgbJpeg(8, 8, 90);
    // Looks for FF C0, the frame header of a baseline JPEG. After the marker come two bytes of
    // length and one of precision, so the height is at 5 and the width at 7, high byte first:
    // 65500 is FF DC. The loop's bound keeps i + 8 inside the buffer, and a JPEG without this
    // marker comes back unchanged.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height & 0xFF);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Drops what the open prints on stdout. Captures of stdout cannot be nested, so a caller must not
// have one of its own running.
ImageResult openQuietly(const std::string& path) {
    testing::internal::CaptureStdout();
    ImageResult r = reader().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

TEST(ImageReader, FilesAreReadByWhatTheyAreNotByTheirName) {
    test::TempDir dir;
    // The drawing points at a picture that really exists, so a refusal cannot be put down to a
    // reference that leads nowhere.
    const std::string target = test::writeRgbJpeg(dir / "private.jpg", 16, 16).string();
    const std::string svg = (dir / "drawing.jpg").string();
    // The temporary stream is closed at the end of the statement, so the drawing is complete
    // before it is opened.
    std::ofstream(svg) << svgReferencing(target);
    const ImageResult r = openQuietly(svg);
    EXPECT_EQ(r.errorCode, UNSUPPORTED_FORMAT);
    EXPECT_FALSE(r.image);
    // The size and depth queries must hold to the same rule as the open: they answer with zeros
    // and do not measure the drawing.
    EXPECT_EQ(ImageReader::getImageSize(svg), (_Size<int>{0, 0}));
    EXPECT_EQ(ImageReader::getPreciseColorDepth(svg), 0);

    // A JPEG under another name is still a JPEG.
    const std::string renamed = (dir / "photo.png").string();
    std::filesystem::copy_file(target, renamed);
    EXPECT_EQ(openQuietly(renamed).errorCode, OK);
}

TEST(ImageReader, HeaderBeyondThePixelLimitIsRefusedBeforeAllocation) {
    test::TempDir dir;
    const std::string path = (dir / "huge.jpg").string();
    // 65500 x 65500 is 4290250000 pixels, more than a signed 32-bit number can hold, so the
    // product has to be formed in a wider or unsigned type. The data behind the header is that of
    // an 8 x 8 picture, which makes the claim the one thing to refuse.
    test::writeBytes(path, jpegClaiming(65500, 65500));
    const ImageResult r = openQuietly(path);
    EXPECT_EQ(r.errorCode, INVALID_SIZE);
    // The sides in the message are those the header claims.
    EXPECT_EQ(r.failureReason, "too large (65500 × 65500)");
    EXPECT_FALSE(r.image);
}

// Separates content that is no readable picture, READ_FAILED, from content that is recognised and
// not taken, UNSUPPORTED_FORMAT. A cut is not fatal by itself: 300 bytes of a JPEG fail, whereas
// the longer piece in the next test opens with a warning.
TEST(ImageReader, MemoryBuffersTheDecoderCannotReadAreReadFailed) {
    const test::Bytes jpeg = test::makeRgbJpeg(64, 48, 92);
    const std::string text = "hello world!";
    const std::string svg = svgReferencing("/etc/hostname");
    struct Case {
        const char* name;
        const void* data;
        std::size_t length;
        ImageReaderErrorCode code;
    };
    // The cases hold bare pointers into jpeg, text and svg, which therefore have to outlive the
    // loop.
    for (const Case& c : {Case{"12 bytes of text", text.data(), 12, READ_FAILED},
                          Case{"the first 300 bytes of a JPEG", jpeg.data(), 300, READ_FAILED},
                          Case{"an SVG drawing", svg.data(), svg.size(), UNSUPPORTED_FORMAT},
                          Case{"a whole JPEG", jpeg.data(), jpeg.size(), OK}}) {
        testing::internal::CaptureStdout();
        ImageResult r;
        // An exception would be caught by the macro, so the capture is ended in that case too, and
        // r keeps its starting value for the checks after it.
        EXPECT_NO_THROW(r = ImageReader::open(c.data, c.length)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.errorCode, c.code) << c.name;
        EXPECT_EQ(static_cast<bool>(r.image), c.code == OK) << c.name;
    }
}

// Damage that still leaves a picture is no error: the code stays OK and decoderWarning alone tells
// the difference. The whole file is in the list to show that the warning is empty when nothing is
// wrong.
TEST(ImageReader, DamagedFilesOpenWithTheDecodersWord) {
    test::TempDir dir;
    const test::Bytes jpeg = test::makeRgbJpeg(96, 64, 92);
    const test::Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 6 / 10));
    struct Case {
        const char* name;
        test::Bytes bytes;
        bool damaged;
    };
    int index = 0;
    // The third case claims 16 million pixels with data for an 8 x 8 picture. That is within the
    // limits, unlike 65500 x 65500, so it is decoded as far as the data goes.
    for (const Case& c : {Case{"whole", jpeg, false}, Case{"cut at 60 %", cut, true},
                          Case{"header claiming 4000 x 4000", jpegClaiming(4000, 4000), true}}) {
        const std::string path = (dir / ("case" + std::to_string(index++) + ".jpg")).string();
        test::writeBytes(path, c.bytes);
        const ImageResult r = openQuietly(path);
        ASSERT_EQ(r.errorCode, OK) << c.name;
        ASSERT_TRUE(r.image) << c.name;
        EXPECT_EQ(r.decoderWarning.empty(), !c.damaged) << c.name << ": " << r.decoderWarning;
        // The message is the decoder's own, without program name or source location.
        EXPECT_EQ(r.decoderWarning.find(" @ "), std::string::npos) << r.decoderWarning;

        // The same bytes from memory must agree with the file on whether there is a warning.
        const ImageResult fromMemory = ImageReader::open(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(fromMemory.decoderWarning.empty(), !c.damaged) << c.name;
    }
}

namespace {

using test::idleInPool;

// A PPM header of the given sides with only a few bytes of pixels after it.
test::Bytes cutPpm(int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    test::Bytes bytes(header.begin(), header.end());
    // 600 bytes are 200 pixels of three samples, where 2000 x 1500 would need 9000000 bytes.
    bytes.resize(bytes.size() + 600, 0x80);
    return bytes;
}

}  // namespace

// A host that opens many damaged files one after another, from memory and
// from disk, keeps no more memory than before: a failed open leaves none of
// the codec's pixel caches idle in the pool, and an opened picture's blocks
// go when its last holder lets go of it, while they stay for its develop as
// long as it is held.
TEST(ImageReader, OpeningFilesInTurnLeavesNothingIdleInThePool) {
    test::TempDir dir;
    const test::Bytes jpeg = test::makeRgbJpeg(1600, 1200, 92);
    struct Case {
        const char* name;
        test::Bytes bytes;
        bool opens;
    };
    // The cases mix pictures that open in spite of damage with one that fails after its header has
    // been read, so both ways out of an open are checked for blocks left behind.
    const Case cases[] = {{"header claiming 2000 x 1500", jpegClaiming(2000, 1500), true},
                          {"JPEG cut at 60 %", test::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10), true},
                          {"PPM of 2000 x 1500 cut after its header", cutPpm(2000, 1500), false},
                          {"header claiming 1800 x 1000", jpegClaiming(1800, 1000), true}};
    // Clears what earlier tests left, so that the totals below come from these opens alone.
    MemoryManager::instance()->releaseIdleBlocks();
    // The rounds repeat the same files so that a remainder which appears just when blocks are
    // reused is noticed as well.
    for (int round = 0; round < 3; ++round) {
        int index = 0;
        for (const Case& c : cases) {
            // The PPM gets the .jpg extension too, which does no harm since files are read by
            // their content.
            const std::string path = (dir / ("case" + std::to_string(index++) + ".jpg")).string();
            test::writeBytes(path, c.bytes);
            testing::internal::CaptureStdout();
            ImageResult fromFile = reader().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
            ImageResult fromMemory = ImageReader::open(c.bytes.data(), c.bytes.size());
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(static_cast<bool>(fromFile.image), c.opens) << c.name;
            EXPECT_EQ(static_cast<bool>(fromMemory.image), c.opens) << c.name;
            // Holds while both results are still alive: letting go of the pictures is what empties
            // the pool, not the end of the open.
            if (c.opens && round == 0) {
                EXPECT_NE(idleInPool(), "0bytes") << c.name << ": the codec's pixel cache is kept for the develop";
            }
            // Both results must be dropped before the next check, because either one could still
            // hold its picture's blocks.
            fromFile = {};
            fromMemory = {};
            EXPECT_EQ(idleInPool(), "0bytes") << c.name << ", round " << round;
        }
    }
}

// The frames of a bracket, opened inside one work of the pool, reuse each
// other's blocks; what they left idle goes when the work ends.
TEST(ImageReader, OpensInsideAPoolWorkLeaveTheirBlocksToIt) {
    const test::Bytes jpeg = jpegClaiming(2000, 1500);
    MemoryManager::instance()->releaseIdleBlocks();
    {
        // The work lasts as long as this object, so it needs a name; an unnamed temporary would
        // end on the same line, before the first frame.
        const PoolWork merge;
        // From the second frame on the blocks come round again.
        std::string steady;
        for (int frame = 0; frame < 4; ++frame) {
            testing::internal::CaptureStdout();
            // The returned picture is a temporary that goes at the end of this statement. Outside
            // a work that would empty the pool, as the test above shows; here the blocks stay idle
            // for the next frame.
            EXPECT_TRUE(ImageReader::open(jpeg.data(), jpeg.size()).image) << frame;
            testing::internal::GetCapturedStdout();
            EXPECT_NE(idleInPool(), "0bytes") << "frame " << frame;
            // Frame 1 sets the measure and frames 2 and 3 must match it exactly. A growing total
            // would mean that frames take new blocks instead of reusing those already there.
            if (frame == 1) steady = idleInPool();
            if (frame > 1) {
                EXPECT_EQ(idleInPool(), steady) << "frame " << frame;
            }
        }
    }
    // Stands outside the braces because the work has to end before the blocks are given back.
    EXPECT_EQ(idleInPool(), "0bytes");
}

}  // namespace
}  // namespace vusk
