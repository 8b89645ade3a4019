/*
 * Checks the JPEG and raw thumbnail readers, from the choice of reader by extension to the scaled
 * and turned float picture they return. Tests on files go through readThumbnail, which gives a
 * null pointer when a file is missing, broken, too small a source or cancelled. Two probe classes
 * derive from the raw reader to reach its inner steps without a file: one passes made-up bitmap
 * previews through reading and conversion, the other fills the inherited image itself and turns
 * it. In the JPEG tests a red corner shows which way a picture was turned.
 */
#include "io/ThumbnailReaders.h"

#include <Magick++.h>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"

namespace vusk {
namespace {

TEST(FitThumbnailSize, ReducesOnlyWhatIsAQuarterAboveTheLimit) {
    struct Case {
        _Size<int> source;
        int limit;
        _Size<int> expected;
    };
    // The limit bounds the longer side, and the shorter one is scaled by the same factor and
    // rounded: 501 x 400 at 400 gives 400 * 400 / 501 = 319.4, so 319. For 1000 x 1 the result 0.4
    // would round to 0 and is raised to 1. A limit of 0 or less keeps the source size.
    const Case cases[] = {
        {{6000, 4000}, 300, {300, 200}}, {{6000, 4000}, 5000, {6000, 4000}},  // 6000 <= 1.25 * 5000
        {{1000, 1000}, 400, {400, 400}}, {{1000, 333}, 400, {400, 133}},
        {{333, 1000}, 400, {133, 400}},  {{500, 400}, 400, {500, 400}},  // exactly 1.25 times
        {{501, 400}, 400, {400, 319}},   {{1000, 1}, 400, {400, 1}},     // the short side never vanishes
        {{640, 480}, 0, {640, 480}},     {{640, 480}, -1, {640, 480}},
        {{1001, 3}, 200, {200, 1}},      // 0.599 rounds to 1
        {{3000, 1001}, 200, {200, 67}},  // 66.73 rounds up
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitThumbnailSize(c.source, c.limit), c.expected)
            << c.source.width << "x" << c.source.height << " @ " << c.limit;
}

TEST(ThumbnailReaders, ReaderFollowsTheExtension) {
    EXPECT_FALSE(makeThumbnailReader("/some/picture.png", {300, -1}));
    EXPECT_FALSE(makeThumbnailReader("/some/picture.tif", {300, -1}));
    // The files don't exist: choosing a reader needs the name alone, in any letter case, and a
    // failure to open shows up only in readThumbnail.
    EXPECT_TRUE(std::dynamic_pointer_cast<ThumbnailReaderJPEG>(makeThumbnailReader("/a/b.JPG", {300, -1})));
    EXPECT_TRUE(std::dynamic_pointer_cast<ThumbnailReaderJPEG>(makeThumbnailReader("/a/b.jpeg", {300, -1})));
    EXPECT_TRUE(std::dynamic_pointer_cast<ThumbnailReaderRAW>(makeThumbnailReader("/a/b.NEF", {300, -1})));
    EXPECT_TRUE(std::dynamic_pointer_cast<ThumbnailReaderRAW>(makeThumbnailReader("/a/b.dng", {300, -1})));
    // EXIF orientations 5 to 8 exchange width and height; 0 and 9 lie outside the EXIF range and
    // must count as not swapping.
    for (int o = 0; o <= 9; ++o) EXPECT_EQ(orientationSwapsSize(o), o >= 5 && o <= 8) << o;
}

PixelRGB<float> at(const _ImageData<PixelRGB<float>>& image, int x, int y) { return image.row(y)[x]; }
// The wide margins leave room for the colour shifts of JPEG compression and scaling.
bool isRed(const PixelRGB<float>& p) { return p.r > 0.8f && p.g < 0.2f && p.b < 0.2f; }

TEST(ThumbnailReaders, JpegThumbnailIsScaledToTheRequestInSrgbUnits) {
    test::TempDir dir;
    const auto path = test::writeRgbJpeg(dir / "p.jpg", 600, 400);
    ThumbnailReaderJPEG reader(path.string(), {300, -1});
    auto thumb = reader.readThumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 300);
    EXPECT_EQ(thumb->height(), 200);
    EXPECT_EQ(thumb->colorProfileType(), SRGB);
    EXPECT_EQ(reader.sourceImageSize(), (_Size<int>{600, 400}));
    EXPECT_TRUE(isRed(at(*thumb, 10, 10)));
    EXPECT_FALSE(isRed(at(*thumb, 290, 10)));
    float lo = 1, hi = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            lo = std::min({lo, at(*thumb, x, y).r, at(*thumb, x, y).g});
            hi = std::max({hi, at(*thumb, x, y).r, at(*thumb, x, y).g});
        }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    // Staying within 0 to 1 isn't enough, since a picture scaled down twice would pass too; a
    // bright pixel above 0.9 rules that out.
    EXPECT_GT(hi, 0.9f);

    ThumbnailReaderJPEG large(path.string(), {700, -1});
    auto kept = large.readThumbnail();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), 600) << "600 <= 1.25 * 700 keeps the source size";
}

TEST(ThumbnailReaders, JpegOrientationSixSwapsAndTurnsClockwise) {
    test::TempDir dir;
    const auto path = test::writeRgbJpeg(dir / "turned.jpg", 600, 400, 6);
    ThumbnailReaderJPEG reader(path.string(), {300, -1});
    auto thumb = reader.readThumbnail();
    ASSERT_TRUE(thumb);
    // The limit of 300 applies to the longer side, so the stored 600 x 400 becomes 300 x 200 in
    // size and 200 x 300 once turned.
    EXPECT_EQ(thumb->width(), 200);
    EXPECT_EQ(thumb->height(), 300);
    // The stored top-left corner is at the top right once turned clockwise.
    EXPECT_TRUE(isRed(at(*thumb, 190, 10)));
    EXPECT_FALSE(isRed(at(*thumb, 10, 10)));
    EXPECT_FALSE(isRed(at(*thumb, 190, 290)));
}

TEST(ThumbnailReaders, JpegOrientationTableOnRealPhotos) {
    VUSK_REQUIRE_TESTDATA(upright, "photos/immich_curie_portrait.jpg");
    VUSK_REQUIRE_TESTDATA(turned, "photos/immich_curie_portrait_orientation6.jpg");
    auto a = ThumbnailReaderJPEG(upright.string(), {256, -1}).readThumbnail();
    auto b = ThumbnailReaderJPEG(turned.string(), {256, -1}).readThumbnail();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // 320 is 1.25 * 256, the longest side that fitThumbnailSize leaves unreduced for this request.
    EXPECT_LE(std::max(a->width(), a->height()), 320);
    EXPECT_LE(std::max(b->width(), b->height()), 320);
    // The second stores the first turned on its side (700 x 840, orientation 6).
    EXPECT_EQ(a->width(), 256);
    EXPECT_EQ(b->width(), a->width());
    EXPECT_EQ(b->height(), a->height());
}

TEST(ThumbnailReaders, MissingOrBrokenJpegGivesNothing) {
    test::TempDir dir;
    EXPECT_FALSE(ThumbnailReaderJPEG((dir / "missing.jpg").string(), {100, -1}).readThumbnail());
    // Three hundred bytes of value 7 lack the FF D8 marker that starts a JPEG, so decoding fails
    // at the header. Messages on standard error are captured and dropped.
    test::writeBytes(dir / "broken.jpg", test::Bytes(300, 7));
    test::captureStderr([&] {
        EXPECT_FALSE(ThumbnailReaderJPEG((dir / "broken.jpg").string(), {100, -1}).readThumbnail());
    });
}

TEST(ThumbnailReaders, RawPreviewOfARealDng) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    ThumbnailReaderRAW reader(dng.string(), {300, -1});
    auto thumb = reader.readThumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(reader.sourceImageSize(), (_Size<int>{1024, 683}));
    // The short side follows from the 1024 x 683 source: 683 * 300 / 1024 = 200.1, so 200.
    EXPECT_EQ(thumb->width(), 300);
    EXPECT_EQ(thumb->height(), 200);
    EXPECT_EQ(thumb->colorProfileType(), SRGB);
}

TEST(ThumbnailReaders, RawReaderOverAnOpenedProcessor) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    auto processor = std::make_shared<LibRaw>();
    ASSERT_EQ(processor->open_file(dng.c_str()), LIBRAW_SUCCESS);
    // The caller has opened the file but not unpacked a preview, so the reader has to do that
    // itself. The reader is a temporary, and the returned picture must outlive it.
    auto thumb = ThumbnailReaderRAW(processor, {512, -1}).readThumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 512);
    EXPECT_EQ(thumb->height(), 342);
}

TEST(ThumbnailReaders, RawPreviewNarrowerThanAskedIsRefused) {
    VUSK_REQUIRE_TESTDATA(raf, "raw-metadata-only/exiftool_FujiFilm.raf");  // 160 x 120 preview
    // The raw reader refuses a preview narrower than the request, whereas the JPEG reader above
    // returns its 600 pixel source for a request of 700.
    EXPECT_FALSE(ThumbnailReaderRAW(raf.string(), {300, -1}).readThumbnail());
    auto small = ThumbnailReaderRAW(raf.string(), {160, -1}).readThumbnail();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 160);
}

TEST(ThumbnailReaders, CancelledRawOpeningIsLoggedAndGivesNothing) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    ThumbnailReaderRAW reader(dng.string(), {300, -1});
    // The flag is already true when reading starts, so the cancellation doesn't depend on timing.
    reader.setCancelFlag(std::make_shared<bool>(true));
    std::shared_ptr<_ImageData<PixelRGB<float>>> thumb;
    const std::string log = test::captureLog([&] { thumb = reader.readThumbnail(); });
    EXPECT_FALSE(thumb);
    EXPECT_NE(log.find("[Comment] Thumbnail reading cancelled by user"), std::string::npos) << log;
}

// Feeds made-up LibRaw bitmap previews to the bitmap path.
class BitmapProbe : public ThumbnailReaderRAW {
public:
    // No probe.nef is needed, because read() goes straight to the bitmap step and never calls
    // readThumbnail.
    explicit BitmapProbe(_Size<int> wanted) : ThumbnailReaderRAW(std::string("probe.nef"), wanted) {}
    std::shared_ptr<_ImageData<PixelRGB<float>>> read(const libraw_thumbnail_t& preview) {
        // The conversion works on what readBitmapPreview loaded, so a refused preview has to end
        // here.
        if (!readBitmapPreview(preview)) return {};
        return imageToData();
    }
};

// The preview borrows the memory of bytes, which must outlive it. The length is passed separately
// so that a test can claim a size that doesn't fit the picture.
libraw_thumbnail_t bitmap(std::vector<char>& bytes, int width, int height, int colors, unsigned length) {
    libraw_thumbnail_t t{};
    t.tformat = LIBRAW_THUMBNAIL_BITMAP;
    t.twidth = static_cast<ushort>(width);
    t.theight = static_cast<ushort>(height);
    t.tcolors = colors;
    t.tlength = length;
    t.thumb = bytes.data();
    return t;
}

TEST(ThumbnailReaders, RawBitmapPreviewIsReadOnlyWhenItsLayoutMatches) {
    std::vector<char> bytes(400 * 300 * 3);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // 200 doesn't fit a signed char and is stored as a negative value there; the check for 200
        // / 255 below holds only if the reader takes the bytes as unsigned.
        bytes[i] = static_cast<char>(200);
        bytes[i + 1] = 100;
        bytes[i + 2] = 50;
    }
    {
        BitmapProbe probe({200, -1});
        auto thumb = probe.read(bitmap(bytes, 400, 300, 3, static_cast<unsigned>(bytes.size())));
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width(), 200);
        EXPECT_EQ(thumb->height(), 150);
        EXPECT_NEAR(at(*thumb, 100, 70).r, 200 / 255.0f, 1e-3f);
        EXPECT_NEAR(at(*thumb, 100, 70).b, 50 / 255.0f, 1e-3f);
    }
    {
        BitmapProbe probe({400, -1});
        // One colour means one byte per pixel, so just the first 120000 bytes are used, and each
        // value has to fill all three channels.
        auto grey = probe.read(bitmap(bytes, 400, 300, 1, 400 * 300));
        ASSERT_TRUE(grey);
        const PixelRGB<float> p = at(*grey, 0, 0);
        EXPECT_FLOAT_EQ(p.r, p.g);
        EXPECT_FLOAT_EQ(p.g, p.b);
    }
    struct Bad {
        int colors;
        unsigned length;
        ushort width;
    };
    // Each case breaks one rule: a byte short for three colours, four colours with a matching
    // length, a byte short for grey, and no width. The four-colour length exceeds the real buffer,
    // so it must be refused before any pixel is copied.
    for (const Bad b : {Bad{3, 400 * 300 * 3 - 1, 400}, Bad{4, 400 * 300 * 4, 400}, Bad{1, 400 * 300 - 1, 400},
                        Bad{3, 400 * 300 * 3, 0}}) {
        BitmapProbe probe({200, -1});
        EXPECT_FALSE(probe.read(bitmap(bytes, b.width, 300, b.colors, b.length))) << b.colors << " " << b.length;
    }
    libraw_thumbnail_t sixteen = bitmap(bytes, 100, 100, 3, 100 * 100 * 6);
    // The length matches three 16-bit colours and the width exceeds the request, which leaves the
    // format as the reason for the refusal.
    sixteen.tformat = LIBRAW_THUMBNAIL_BITMAP16;
    EXPECT_FALSE(BitmapProbe({50, -1}).read(sixteen));
}

// Turns the LibRaw flip codes on a 4 x 2 picture with a red top-left pixel.
class FlipProbe : public ThumbnailReaderRAW {
public:
    FlipProbe() : ThumbnailReaderRAW(std::string("probe.nef"), {4, 2}) {
        std::vector<unsigned char> px(4 * 2 * 3, 0);
        px[0] = 255;
        image = loadedCodecLibrary().pictureOfRGB8(4, 2, px.data());
    }
    // Where the red pixel ends up, and the turned size.
    std::pair<_Point<int>, _Size<int>> turn(int flip) {
        applyOrientation(flip);
        _Size<int> s{static_cast<int>(image->columns()), static_cast<int>(image->rows())};
        ImageDataRGBf px(s, SRGB);
        image->copySamples(px);
        // The index runs row by row over the turned size: after flip 6 the picture is 2 wide and
        // red is at index 1, giving x = 1 % 2 = 1 and y = 1 / 2 = 0.
        for (int i = 0; i < s.width * s.height; ++i)
            if (px.data()[i].r > 0.5f) return {{i % s.width, i / s.width}, s};
        // No case expects this point, so a lost red pixel fails the test.
        return {{-1, -1}, s};
    }
};

TEST(ThumbnailReaders, RawFlipCodesTurnThePreview) {
    struct Case {
        int flip;
        _Point<int> red;
        _Size<int> size;
    };
    // These are LibRaw's codes, not EXIF orientations: 3 is a half turn, 5 a quarter turn
    // counterclockwise and 6 one clockwise. The codes 0, 1 and 9 leave the picture as it is.
    for (const Case c : {Case{0, {0, 0}, {4, 2}}, Case{1, {0, 0}, {4, 2}}, Case{3, {3, 1}, {4, 2}},
                         Case{5, {0, 3}, {2, 4}}, Case{6, {1, 0}, {2, 4}}, Case{9, {0, 0}, {4, 2}}}) {
        // turn() changes the probe's image, so each code needs a fresh one.
        FlipProbe probe;
        auto [red, size] = probe.turn(c.flip);
        EXPECT_EQ(size, c.size) << "flip " << c.flip;
        EXPECT_EQ(red.x, c.red.x) << "flip " << c.flip;
        EXPECT_EQ(red.y, c.red.y) << "flip " << c.flip;
    }
}

}  // namespace
}  // namespace vusk
