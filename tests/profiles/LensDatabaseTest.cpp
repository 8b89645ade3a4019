/*
 * Checks how lens-database bytes become profiles: field order, key text, frame sorting,
 * duplicates, odd counts and data that ends early. Most tests build a byte image with
 * LensDatabaseWriter, which has to write its fields in the order the parser reads them, and pass
 * it to parse. The first test instead goes through the resources directory and the database that
 * loadLensDatabase keeps between calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/TestUtil.h"
#include "frame/Vusk.h"
#include "profiles/LensDatabase.h"
#include "profiles/LensDatabaseWriter.h"

namespace vusk {
namespace {

LensPersModel frameAt(float focLen, float focDist, float aperture, float tag = 0.0f) {
    LensPersModel f;
    f.focLen = focLen;
    f.focDist = focDist;
    f.aperture = aperture;
    f.distortion.k1 = 0.01f;
    f.distortion.fitError = tag;  // tells equal frames apart
    return f;
}

// Drops whatever parseLensDatabase returns, so a test sees only the profiles that ended up in the
// database, also when the bytes stop early.
LensDatabase parse(const std::vector<std::uint8_t>& bytes) {
    LensDatabase db;
    parseLensDatabase(bytes.data(), bytes.size(), db);
    return db;
}

TEST(LensDatabase, MissingFileIsNotReportedAndNotLookedForAgain) {
    test::TempDir dir;
    const std::string resources = dir.path().string();
    const std::string err = test::captureStderr(
        [&] { vuskInit(SVuskContext(resources, resources, CameraProfilesPaths{}, APPLICATION_CONTEXT_DEFAULT)); });
    EXPECT_EQ(err.find("ylcdb"), std::string::npos) << err;
    EXPECT_TRUE(loadLensDatabase().profiles.empty());

    // The file put in place now is well formed, with a count of one and one whole record. An empty
    // result afterwards therefore comes from the kept first answer and not from bad data. The file
    // must be written after the first load, or the test would show nothing about later calls.
    test::LensDatabaseWriter w;
    w.put<std::int32_t>(1);
    w.record(1, 2, 3, {frameAt(24, 1, 4)});
    std::ofstream(dir / "data.ylcdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    EXPECT_TRUE(loadLensDatabase().profiles.empty()) << "the database is read once";
}

TEST(LensDatabase, RecordsKeepTheirFieldsAndKeysAreDecimalText) {
    LensPersModel f = frameAt(35, 2, 5.6f);
    // The stored fields get values that differ from one another, so two fields swapped between
    // writer and parser show up in the checks below.
    f.distortion = {0.9f, 0.8f, 0.45f, 0.55f, 0.1f, -0.2f, 0.3f, 0.01f, -0.02f, 1.5f, 0.25f, true};
    f.chromaticAberration[2].magnification = 1.001f;
    f.vignette.k3 = -0.5f;
    test::LensDatabaseWriter w;
    w.put<std::int32_t>(2);
    // The largest 64-bit value as key and lens hash shows that hashes are turned into text as
    // unsigned numbers; read as signed, the same bits would give "-1".
    w.record(0xFFFFFFFFFFFFFFFFull, 0, 0xFFFFFFFFFFFFFFFFull, {f}, 42, true, 1.5f);
    w.record(10, 7, 8, {});
    const LensDatabase db = parse(w.bytes);

    ASSERT_EQ(db.profiles.size(), 2u);
    EXPECT_EQ(db.profiles.begin()->first, "10") << "keys in byte order of their text";
    const auto& p = *db.profiles.at("18446744073709551615");
    EXPECT_EQ(p.maker, "0");
    EXPECT_EQ(p.lens, "18446744073709551615");
    EXPECT_TRUE(p.isFisheye);
    EXPECT_FALSE(p.reservedFlag);
    EXPECT_EQ(p.sensorFormatFactor, 1.5f);
    EXPECT_EQ(p.lensId, 42u);
    ASSERT_EQ(p.frames.size(), 1u);
    const LensModelParams& d = p.frames[0]->distortion;
    EXPECT_EQ(d.fx, 0.9f);
    EXPECT_EQ(d.cy, 0.55f);
    EXPECT_EQ(d.k2, -0.2f);
    EXPECT_EQ(d.p2, -0.02f);
    EXPECT_EQ(d.magnification, 1.5f);
    EXPECT_EQ(d.fitError, 0.25f);
    EXPECT_TRUE(d.disabled);
    EXPECT_EQ(d.centerX, 0.0f) << "fitted values are not stored";
    EXPECT_EQ(p.frames[0]->chromaticAberration[2].magnification, 1.001f);
    EXPECT_EQ(p.frames[0]->vignette.k3, -0.5f);
    EXPECT_TRUE(db.profiles.at("10")->frames.empty());
}

TEST(LensDatabase, CountsOfZeroOrLessHoldNothing) {
    for (std::int32_t count : {0, -1}) {
        test::LensDatabaseWriter w;
        w.put(count);
        EXPECT_TRUE(parse(w.bytes).profiles.empty()) << count;
    }
    test::LensDatabaseWriter w;
    w.put<std::int32_t>(1);
    // With no frames given, the record ends in its 32-bit frame count, so the last four bytes of
    // the buffer can be overwritten to change that count alone.
    w.record(5, 1, 1, {});
    // A negative frame count reads as none.
    std::memcpy(w.bytes.data() + w.bytes.size() - 4, "\xff\xff\xff\xff", 4);
    const LensDatabase db = parse(w.bytes);
    ASSERT_EQ(db.profiles.size(), 1u);
    EXPECT_TRUE(db.profiles.at("5")->frames.empty());
}

// Frames sort by focal length, then focus distance, then aperture, all ascending. Tag 5 (24 mm, 1
// m, f/2.8) comes before 3 and 4 (both f/8), then 2 (5 m), and 1 (70 mm) is last. Tags 3 and 4
// have equal sort values and keep their stored order. Both records use key 3, and maker "2" shows
// that the second replaced the first.
TEST(LensDatabase, FramesAreOrderedStablyAndTheLaterDuplicateWins) {
    test::LensDatabaseWriter w;
    w.put<std::int32_t>(2);
    w.record(3, 1, 1, {frameAt(24, 1, 4)});
    w.record(3, 2, 2,
             {frameAt(70, 1, 4, 1), frameAt(24, 5, 4, 2), frameAt(24, 1, 8, 3), frameAt(24, 1, 8, 4),
              frameAt(24, 1, 2.8f, 5)});
    const LensDatabase db = parse(w.bytes);
    ASSERT_EQ(db.profiles.size(), 1u);
    const auto& p = *db.profiles.at("3");
    EXPECT_EQ(p.maker, "2");
    std::vector<float> tags;
    for (const auto& f : p.frames) tags.push_back(f->distortion.fitError);
    EXPECT_EQ(tags, (std::vector<float>{5, 3, 4, 2, 1}));
}

// Every cut of a file stops at the end of the data: only whole records are
// kept, and the sanitizer build sees no read past the cut.
TEST(LensDatabase, TruncatedFilesStopAtTheEndOfTheData) {
    test::LensDatabaseWriter w;
    w.put<std::int32_t>(3);
    w.record(1, 1, 1, {frameAt(24, 1, 4)});
    const std::size_t firstEnd = w.bytes.size();
    w.record(2, 1, 1, {frameAt(24, 1, 4), frameAt(50, 1, 4)});
    const std::size_t secondEnd = w.bytes.size();
    w.record(3, 1, 1, {});
    for (std::size_t n = 0; n <= w.bytes.size(); ++n) {
        const std::vector<std::uint8_t> cut(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // A record counts only once its last byte is there: a cut at firstEnd - 1 gives no
        // profile, a cut at firstEnd gives one. The third record has no frames, yet it is still
        // missing until its frame count is complete, at the full size.
        const std::size_t expected = n < firstEnd ? 0 : n < secondEnd ? 1 : n < w.bytes.size() ? 2 : 3;
        ASSERT_EQ(parse(cut).profiles.size(), expected) << "cut at " << n;
    }
    // A hostile frame count asks for no memory beyond the data.
    test::LensDatabaseWriter h;
    h.put<std::int32_t>(1);
    h.record(9, 1, 1, {});
    // These little-endian bytes read as 2147483647 frames with no data behind them, so the record
    // is incomplete and dropped whole, unlike a negative count, which keeps the profile with no
    // frames.
    std::memcpy(h.bytes.data() + h.bytes.size() - 4, "\xff\xff\xff\x7f", 4);
    EXPECT_TRUE(parse(h.bytes).profiles.empty());
}

// canonizeLensName works in place and also lowers the case. Dots and bars stay, so "f/2.8L"
// becomes "f2.8l" and the aperture remains readable.
TEST(LensDatabase, LensNamesLoseBlanksQuotesSlashesAndHyphens) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Sigma 18-35mm F1.8 DC HSM | A", "sigma1835mmf1.8dchsm|a"},
        {"Canon EF 24-70mm f/2.8L USM", "canonef2470mmf2.8lusm"},
        {"\"Nikon\" - -", "nikon"},
    };
    for (const auto& c : cases) {
        std::string name = c.in;
        canonizeLensName(name);
        EXPECT_EQ(name, c.out) << c.in;
    }
}

}  // namespace
}  // namespace vusk
