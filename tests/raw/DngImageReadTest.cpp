#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "color/ColorConversions.h"
#include "common/CountingStop.h"
#include "common/DngTestFile.h"
#include "common/TestUtil.h"
#include "formats/TiffReader.h"
#include "frame/Log.h"
#include "io/Image.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/DngCameraProfile.h"
#include "raw/DngImageRead.h"
#include "raw/DngNegative.h"
#include "raw/DngPixelDecoder.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

using test::DeflateDngOptions;

// A small linear camera picture: a ramp with a flat grey square of 0.18 in
// its top-left quarter.
std::shared_ptr<ImageDataRGBf> greyPatchPicture(int w, int h) {
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool patch = x < w / 2 && y < h / 2;
            const float v = static_cast<float>(x + y) / static_cast<float>(w + h);
            img->at(x, y) = patch ? PixelRGB<float>(0.18f) : PixelRGB<float>{v, 0.5f * v, 1.0f - v};
        }
    return img;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the renderer makes of a neutral linear value: the exposure ramp of
// -1 EV, the default tone curve, the sRGB curve and the exposure-tone step.
float expectedGreyTone(float linear) {
    const double t = linearToSrgb(applyDefaultToneCurve(linear * 0.5f));
    return static_cast<float>(t <= 0.25 ? t * 0.5 : (8.0 / 9.0 * t + 1.0 / 18.0) * t + 1.0 / 18.0);
}

// Reads path with the process log running into a folder of its own: errors
// receives what reached standard error, then the log file's text; reason the
// failure's words.
DngReadResult readQuietly(const std::filesystem::path& path, std::string* errors = nullptr,
                          std::string* reason = nullptr) {
    DngReadResult r;
    test::TempDir logs;
    Log& log = processLog();
    log.Initialize();
    log.CreateFileOutputStream(logs.path().string() + "/");
    std::string why;
    const std::string text = test::captureStderr([&] { r = dngImageRead(path.string(), &why); });
    log.Shutdown();
    std::ifstream file(logs / "log_vusk.txt");
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (errors) *errors = text + logged;
    if (reason) *reason = why;
    return r;
}

TEST(DngImageRead, RendersDeflateIntegerAndFloatDngs) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(96, 64);
    for (bool floatSamples : {false, true}) {
        SCOPED_TRACE(floatSamples ? "float" : "integer");
        DeflateDngOptions o;
        o.floatSamples = floatSamples;
        o.dng.cropMargin = 4;
        o.dng.layout = test::CfaLayout::GRBG;
        const auto path = dir / (floatSamples ? "float.dng" : "int.dng");
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));

        std::string errors;
        const auto [code, image, metadata] = readQuietly(path, &errors);
        ASSERT_EQ(code, OK) << errors;
        ASSERT_TRUE(image && metadata);
        EXPECT_EQ(image->size(), (_Size<int>{88, 56}));
        EXPECT_EQ(image->colorProfileType(), TOLVA_RGB);
        EXPECT_EQ(image->getLoadState(), FULL_LOADED);
        EXPECT_TRUE(metadata->cameraRecord.isRenderedDng);
        EXPECT_FALSE(metadata->cameraRecord.isRaw);
        // Each stage reports its time, in order; there is no mask to read.
        const std::size_t lin = errors.find("Linearization time: "), interp = errors.find("Interpolate time: ");
        const std::size_t render = errors.find("Render time: ");
        EXPECT_TRUE(lin < interp && interp < render && render != std::string::npos) << errors;
        EXPECT_EQ(errors.find("Finding crop rect"), std::string::npos);

        // Inside the grey square (away from its edges and the crop margin).
        const PixelRGB<float> p = image->at(20, 14);
        const float expected = expectedGreyTone(0.18f);
        EXPECT_NEAR(p.g, expected, 0.02f);
        EXPECT_NEAR(p.r, p.g, 0.01f);
        EXPECT_NEAR(p.b, p.g, 0.01f);
    }
}

TEST(DngImageRead, RawImporterDecodesWhatItKnowsAndTheTableIsAppliedOnce) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(96, 64);
    std::vector<std::uint16_t> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 1023.0, 2.0)));
    struct Case {
        const char* name;
        bool uncompressed;
        bool withTable;
    };
    const Case cases[] = {
        {"uncompressed", true, false},
        {"uncompressed with a linearization table", true, true},
        {"deflate with a linearization table", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeflateDngOptions o;
        o.uncompressed = c.uncompressed;
        if (c.withTable) o.linearizationTable = table;
        const auto path = dir / "plain.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        if (c.uncompressed) {
            // The raw importer takes plain strips and applies the table itself.
            const std::vector<std::uint8_t> bytes = test::deflateDngBytes(*picture, o);
            const auto negative = openDngNegative(path.string());
            ASSERT_TRUE(negative);
            const DngPixelLayout& layout = negative->rawLayout;
            ASSERT_EQ(layout.width, 96u);
            ASSERT_EQ(layout.height, 64u);
            const auto samples = decodeDngPixelsWithRawImporter(bytes.data(), bytes.size(), layout);
            ASSERT_TRUE(samples);
            // Site (2, 2) is red in the grey square: 0.18 of full scale.
            EXPECT_NEAR(samples->row(2)[2], 0.18f * 65535.0f, 60.0f);
        }
        std::string errors;
        const auto [code, image, metadata] = readQuietly(path, &errors);
        ASSERT_EQ(code, OK) << errors;
        EXPECT_NEAR(image->at(20, 14).g, expectedGreyTone(0.18f), 0.02f);
    }
}

TEST(DngImageRead, OrientationTurnsTheRenderingAndTheSize) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(60, 40);
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        DeflateDngOptions o;
        o.dng.orientation = orientation;
        std::string name = "o";
        name += std::to_string(orientation);
        const auto path = dir / (name + ".dng");
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        EXPECT_EQ(dngImageGetSize(path.string()), (_Size<int>{60, 40}));
        const auto [code, image, metadata] = readQuietly(path);
        ASSERT_EQ(code, OK);
        ASSERT_EQ(image->size(), (_Size<int>{60, 40}));
        // The grey square shows top-left whatever the stored turn.
        EXPECT_NEAR(image->at(8, 8).g, expectedGreyTone(0.18f), 0.02f);
        EXPECT_GT(std::fabs(image->at(50, 32).r - image->at(50, 32).b), 0.05f);
    }
}

TEST(DngImageRead, CropsToTheOpaquePartOfTheMaskAfterTurning) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(100, 60);
    struct Case {
        int orientation;
        std::optional<_Rect<int>> opaque;  // upright
        _Rect<int> expectedCrop;
    };
    const Case cases[] = {
        // Opaque columns 10-89 and rows 5-54: left is the last transparent
        // column, the height counts y1 - y0.
        {1, _Rect<int>{10, 5, 80, 50}, {9, 5, 81, 49}},
        {6, _Rect<int>{10, 5, 80, 50}, {9, 5, 81, 49}},
        {8, _Rect<int>{20, 10, 30, 40}, {19, 10, 31, 39}},
        // Nothing opaque: the whole rendering.
        {6, _Rect<int>{0, 0, 0, 0}, {0, 0, 100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        DeflateDngOptions o;
        o.dng.orientation = c.orientation;
        o.opaqueRect = c.opaque;
        const auto path = dir / "masked.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        std::string errors;
        const auto [code, image, metadata] = readQuietly(path, &errors);
        ASSERT_EQ(code, OK) << errors;
        EXPECT_NE(errors.find("Transparency mask read time: "), std::string::npos);
        EXPECT_NE(errors.find("Finding crop rect: "), std::string::npos);
        EXPECT_EQ(image->size(), c.expectedCrop.size());
        // The crop's top-left pixel is the rendering's pixel there: inside
        // the grey square for the first three.
        if (c.expectedCrop.x > 0) {
            EXPECT_NEAR(image->at(0, 0).g, expectedGreyTone(0.18f), 0.03f);
        }
    }
}

TEST(DngImageRead, MetadataFollowsTheProfileAndTheNeutral) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(48, 32);
    struct Case {
        const char* name;
        bool colorMatrix;
        std::optional<std::array<double, 3>> neutral;
        bool expectDcp;
    };
    const Case cases[] = {
        {"matrix and neutral", true, std::array<double, 3>{1.0, 0.9, 0.5}, true},
        {"matrix without neutral", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeflateDngOptions o;
        if (!c.colorMatrix) o.dng.colorMatrix.reset();
        o.dng.asShotNeutral = c.neutral;
        const auto path = dir / "meta.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        const auto [code, image, metadata] = readQuietly(path);
        ASSERT_EQ(code, OK);
        const SarvikExifData& record = metadata->cameraRecord;
        EXPECT_EQ(static_cast<bool>(record.dcp), c.expectDcp);
        if (c.expectDcp) {
            // White that leaves little blue on the sensor is a warm light.
            EXPECT_LT(record.WBTemperature, 5000.0f);
            EXPECT_GT(record.WBTemperature, 2000.0f);
        } else {
            EXPECT_EQ(record.WBTemperature, 6500.0f);
            EXPECT_EQ(record.WBTint, 0.0f);
        }
    }
}

TEST(DngImageRead, ProfileExportWritesTheEmbeddedProfileOnly) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(48, 32);
    DeflateDngOptions o;
    const auto withProfile = dir / "profile.dng";
    ASSERT_TRUE(test::writeDeflateDng(withProfile.string(), *picture, o));
    const auto dcp = dir / "out.dcp";
    ASSERT_TRUE(extractDngCameraProfile(withProfile.string(), dcp.string()));
    const TiffReader reader = TiffReader::fromFile(dcp.string());
    EXPECT_EQ(reader.magic(), TiffReader::kProfileMagic);
    const DngCameraProfile tags = readCameraProfileTags(reader, reader.ifds()[0]);
    ASSERT_EQ(tags.colorMatrix1.rows(), 3u);
    EXPECT_NEAR(tags.colorMatrix1[0][0], (*o.dng.colorMatrix)[0], 1e-5);
    EXPECT_NEAR(tags.colorMatrix1[2][2], (*o.dng.colorMatrix)[8], 1e-5);
    EXPECT_EQ(tags.calibrationIlluminant1, 21u);

    o.dng.colorMatrix.reset();
    const auto without = dir / "noprofile.dng";
    ASSERT_TRUE(test::writeDeflateDng(without.string(), *picture, o));
    const auto untouched = dir / "keep.dcp";
    writeBytes(untouched, {1, 2, 3});
    EXPECT_FALSE(extractDngCameraProfile(without.string(), untouched.string()));
    EXPECT_EQ(std::filesystem::file_size(untouched), 3u);
    const auto absent = dir / "absent.dcp";
    EXPECT_FALSE(extractDngCameraProfile(without.string(), absent.string()));
    EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST(DngImageRead, NotADngIsABadFormatAndAnEmptySize) {
    VUSK_REQUIRE_TESTDATA(jpeg, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const auto renamed = dir / "photo.dng";
    std::filesystem::copy_file(jpeg, renamed);
    std::string errors, reason = "unset";
    const auto [code, image, metadata] = readQuietly(renamed, &errors, &reason);
    EXPECT_EQ(code, READ_FAILED);
    EXPECT_FALSE(image);
    EXPECT_FALSE(metadata);
    // The signature line is the log file's; a file that is no TIFF has no
    // reason beyond its code.
    EXPECT_NE(errors.find("DNG Error: Bad Format"), std::string::npos) << errors;
    EXPECT_EQ(reason, "");
    _Size<int> size{1, 1};
    EXPECT_EQ(test::captureStderr([&] { size = dngImageGetSize(renamed.string()); }), "");
    EXPECT_EQ(size, (_Size<int>{0, 0}));
}

TEST(DngImageRead, AnUnrenderableDngStillAnswersItsQueries) {
    // The renderer demosaics Bayer data only; an X-Trans file keeps its size
    // and profile.
    test::TempDir dir;
    const auto picture = greyPatchPicture(60, 48);
    test::DngOptions o;
    o.layout = test::CfaLayout::XTrans;
    o.orientation = 6;
    const auto path = dir / "xtrans.dng";
    ASSERT_TRUE(test::writeDng(path.string(), *picture, o));
    EXPECT_EQ(dngImageGetSize(path.string()), (_Size<int>{60, 48}));
    EXPECT_TRUE(extractDngCameraProfile(path.string(), (dir / "x.dcp").string()));
    std::string errors, reason;
    const auto [code, image, metadata] = readQuietly(path, &errors, &reason);
    EXPECT_EQ(code, READ_FAILED);
    EXPECT_FALSE(image);
    EXPECT_NE(errors.find("DNG Error: Bad Format"), std::string::npos);
    EXPECT_EQ(reason.rfind("cannot decode: ", 0), 0u) << reason;
}

TEST(DngImageRead, HostileFilesFailCleanly) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(64, 48);
    DeflateDngOptions o;
    o.tileSize = 32;
    const std::vector<std::uint8_t> good = test::deflateDngBytes(*picture, o);
    const TiffReader parsed{std::vector<std::uint8_t>(good)};
    const TiffIfd& raw = parsed.ifds()[0].subIfds.at(0);
    const TiffEntry* offsets = raw.find(324);
    const TiffEntry* counts = raw.find(325);
    ASSERT_TRUE(offsets && counts);

    auto patch32 = [](std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        auto b = good;
        patch32(b, offsets->dataOffset, static_cast<std::uint32_t>(b.size() + 100));
        cases.push_back({"tile offset past the end", b});
    }
    {
        auto b = good;
        patch32(b, counts->dataOffset + 4, 0x7fffffffu);
        cases.push_back({"tile count past the end", b});
    }
    {
        // The tile-offset entry's value count: 2^31.
        auto b = good;
        for (std::uint64_t at = raw.offset + 2;; at += 12) {
            if (b[at] == (324 & 0xff) && b[at + 1] == (324 >> 8)) {
                patch32(b, at + 4, 0x80000000u);
                break;
            }
        }
        cases.push_back({"2^31 tile offsets", b});
    }
    {
        // Cut inside the last tile's compressed data.
        auto b = good;
        b.resize(b.size() - 40);
        cases.push_back({"truncated deflate", b});
    }
    {
        auto b = good;
        b.resize(b.size() / 3);
        cases.push_back({"cut before its directories end", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "hostile.dng";
        writeBytes(path, c.bytes);
        std::string errors, reason;
        const auto [code, image, metadata] = readQuietly(path, &errors, &reason);
        EXPECT_TRUE(code == READ_FAILED || code == UNKNOWN_ERROR) << code;
        EXPECT_EQ(reason.rfind("damaged: ", 0), 0u) << reason;
        EXPECT_FALSE(image);
        EXPECT_FALSE(metadata);
        EXPECT_TRUE(errors.find("DNG Error: Bad Format") != std::string::npos ||
                    errors.find("DNG Unknown Error") != std::string::npos)
            << errors;
        const _Size<int> size = dngImageGetSize(path.string());
        EXPECT_TRUE(size == (_Size<int>{0, 0}) || size == (_Size<int>{64, 48}));
    }
}

TEST(DngImageRead, RealDngSizeAndProfile) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    EXPECT_EQ(dngImageGetSize(dng.string()), (_Size<int>{1224, 816}));
    const auto negative = openDngNegative(dng.string());
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->defaultCropArea(), readDngCropRect(dng.string()));
    EXPECT_EQ(negative->orientation, 1);
    test::TempDir dir;
    const auto dcp = dir / "canon.dcp";
    ASSERT_TRUE(extractDngCameraProfile(dng.string(), dcp.string()));
    const TiffReader written = TiffReader::fromFile(dcp.string());
    const TiffReader original = TiffReader::fromFile(dng.string());
    const DngCameraProfile a = readCameraProfileTags(original, original.ifds()[0]);
    const DngCameraProfile b = readCameraProfileTags(written, written.ifds()[0]);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.calibrationIlluminant2, b.calibrationIlluminant2);
    ASSERT_EQ(b.forwardMatrix2.rows(), 3u);
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(a.forwardMatrix2[r][c], b.forwardMatrix2[r][c], 1e-5);
    EXPECT_EQ(a.hueSatData1.size(), b.hueSatData1.size());
    EXPECT_EQ(a.lookTableData, b.lookTableData);

    // The profile reader takes the file like any camera profile.
    DCPData::profile_t loaded;
    ASSERT_TRUE(DCPData::loadProfile(loaded, dcp.string()));
    const auto embedded = readDngCameraProfile(dng.string());
    ASSERT_TRUE(embedded);
    EXPECT_TRUE(loaded.hasColorMatrix2);
    EXPECT_EQ(loaded.colorMatrix2.rows(), 3u);
    EXPECT_NEAR(loaded.colorMatrix1[1][1], embedded->colorMatrix1[1][1], 1e-6);
    EXPECT_DOUBLE_EQ(loaded.temperature2, embedded->temperature2);
    ASSERT_TRUE(loaded.lookTable && embedded->lookTable);
    EXPECT_EQ(loaded.lookTable->deltas.size(), embedded->lookTable->deltas.size());
}

TEST(DngImageRead, MetadataOnlyDngSize) {
    VUSK_REQUIRE_TESTDATA(dng, "raw-metadata-only/exiftool_DNG.dng");
    EXPECT_EQ(dngImageGetSize(dng.string()), (_Size<int>{3456, 2304}));
}

}  // namespace
}  // namespace vusk

namespace vusk {
namespace {

// Bayer data that LibRaw cannot unpack (deflate tiles of integers or floats)
// are decoded by the DNG reader's decoder and open on the raw road like any
// other raw file, on the synchronous path and on the fast one alike: camera
// data still to be developed.
TEST(DngImageRead, DngsLibRawCannotUnpackOpenAsRawData) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(96, 64);
    struct Case {
        bool floatSamples;
        ImageReaderOpenFlag flags;
        const char* name;
    };
    const Case cases[] = {
        {false, NO_OPEN_FLAGS, "integer"},
        {true, NO_OPEN_FLAGS, "float"},
        {false, FAST_RAW_OPENING, "integer, fast"},
        {true, FAST_RAW_OPENING | THUMBNAIL_FIRST, "float, fast, thumbnail first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DeflateDngOptions o;
        o.floatSamples = c.floatSamples;
        o.dng.cropMargin = 4;
        const auto path = dir / "declined.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        ImageResult r;
        test::captureStderr([&] { r = ImageReader::instance().open(path.string(), {}, c.flags, nullptr); });
        ASSERT_EQ(r.errorCode, OK);
        ASSERT_TRUE(r.image);
        EXPECT_EQ(r.image->colorProfileType(), TOLVA_RGB);
        // The fast path loads the raw data in the background, as for any raw file.
        if (c.flags != NO_OPEN_FLAGS) continue;
        EXPECT_EQ(r.image->size(), (_Size<int>{88, 56}));
        EXPECT_EQ(r.image->status(), FULL_LOADED);
        const SarvikExifData& record = r.image->metadata()->cameraRecord;
        EXPECT_FALSE(record.isRenderedDng);
        EXPECT_TRUE(record.isRaw);
        // Inside the grey square, past the crop: linear camera data.
        const auto pixels = r.image->imageData({}, {}, false);
        EXPECT_NEAR(pixels->at(20, 14).g, 0.18f, 0.01f);
    }
}

}  // namespace
}  // namespace vusk

namespace vusk {
namespace {

TEST(DngImageRead, TheReaderAsksTheDngReaderForTheSize) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(60, 40);
    struct Case {
        int orientation;
        _Size<int> expected;
    };
    for (const Case& c : {Case{1, {60, 40}}, Case{6, {60, 40}}}) {
        test::DeflateDngOptions o;
        o.dng.orientation = c.orientation;
        const auto path = dir / "size.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        EXPECT_EQ(ImageReader::getImageSize(path.string()), c.expected) << c.orientation;
    }
    VUSK_REQUIRE_TESTDATA(jpeg, "photos/oiio_tahoe-gps.jpg");
    const auto renamed = dir / "photo.dng";
    std::filesystem::copy_file(jpeg, renamed);
    EXPECT_EQ(ImageReader::getImageSize(renamed.string()), (_Size<int>{0, 0}));
}

// A stop reaches the DNG reader between its strips and tiles, whichever
// decoder reads them (the raw importer takes plain strips and tiles, the
// library's own decoder the deflate ones): the read asks before each block
// (the importer at each of its reads, a row or a tile) and a stop after the
// first gives CANCELLED, having asked a few times of the many a whole read
// asks. On one thread, so that the count does not depend on the cores.
TEST(DngImageRead, AStopAfterTheFirstStripOrTileEndsTheRead) {
    test::TempDir dir;
    const auto picture = greyPatchPicture(96, 64);
    struct Case {
        const char* name;
        bool uncompressed, uncompressedTiles;
        int blocks;  // what a whole read asks at least: its rows or tiles
    };
    const Case cases[] = {
        {"deflate tiles", false, false, (96 / 16) * (64 / 16)},
        {"plain strips", true, false, 64},
        {"plain tiles", true, true, (96 / 16) * (64 / 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeflateDngOptions o;
        o.uncompressed = c.uncompressed;
        o.uncompressedTiles = c.uncompressedTiles;
        o.tileSize = 16;
        const auto path = dir / "stopped.dng";
        ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
        const auto read = [&](int goOnFor) {
            const test::CountingStop stop(goOnFor);
            DngReadResult r;
            std::string reason;
            tbb::task_arena(1).execute(
                [&] { test::captureStderr([&] { r = dngImageRead(path.string(), &reason, &stop); }); });
            return std::make_pair(r, stop.asked());
        };
        const auto [whole, allAsked] = read(INT_MAX);
        EXPECT_EQ(std::get<0>(whole), OK);
        EXPECT_GE(allAsked, c.blocks);
        const auto [stopped, asked] = read(1);
        EXPECT_EQ(std::get<0>(stopped), CANCELLED);
        EXPECT_FALSE(std::get<1>(stopped));
        EXPECT_LE(asked, 3) << "of " << allAsked;
    }
}

}  // namespace
}  // namespace vusk
