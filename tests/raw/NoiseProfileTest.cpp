/*
 * Exercises three things: the lookup of a camera's noise coefficients, the variance-stabilizing
 * transform pair built on them, and the generator that turns a JSON database into C++ source. The
 * lookup tests run inside consoleOutput, which catches the report printed for a match, and hand
 * the result to expectProfile. The generator tests write JSON into a temporary directory and
 * compare the text produced. The last test joins both halves: source the generator wrote at build
 * time is compiled in through the include below and queried by the same lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/exceptions.hpp>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "common/TestUtil.h"
#include "frame/ConsoleStream.h"
#include "raw/NoiseProfile.h"

namespace vusk {
namespace {

// The table the generator writes for the test fixture, compiled in.
#if __has_include("NoiseProfilesFixture.inc")
#define VUSK_HAVE_GENERATED_FIXTURE 1
#include "NoiseProfilesFixture.inc"
;  // the declaration ends with its closing brace
#endif

// Everything the console stream shows while it is unmuted.
std::string consoleOutput(const std::function<void()>& fn) {
    // Unmute before capturing and mute again only after the capture has ended, so that nothing fn
    // prints is lost. The stream is left muted whatever its state was on entry. GoogleTest allows
    // one stdout capture at a time, so calls to this helper cannot be nested.
    consoleStream.muted = false;
    testing::internal::CaptureStdout();
    fn();
    const std::string out = testing::internal::GetCapturedStdout();
    consoleStream.muted = true;
    return out;
}

// The lookup gives all three channels the same pair, so one a and one b describe the whole
// profile. The comparison is exact, without tolerance: an expected value that comes from
// interpolation must be computed with the same float operations in the same order as the lookup
// uses.
void expectProfile(const NoiseProfile& p, float a, float b, const std::string& what) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p.a[c], a) << what << " a" << c;
        EXPECT_EQ(p.b[c], b) << what << " b" << c;
    }
    // A profile found by lookup carries coefficients only; its curves stay empty.
    for (const auto& curve : p.curves) EXPECT_TRUE(curve.values.empty()) << what;
}

TEST(NoiseProfileLookup, CaseBlanksQuotesAndSlashesDoNotCount) {
    struct Case {
        const char* maker;
        const char* model;
    };
    // One spelling differs in nothing, the next in case and blanks, the third has a slash where
    // the key has a blank, and the last has quotes around the maker.
    for (const Case& c : {Case{"Canon", "EOS 1000D"}, Case{"CANON", "eos1000d"}, Case{"Canon", "EOS/1000D"},
                          Case{"\"Canon\"", "EOS 1000D"}}) {
        NoiseProfile p;
        const std::string out = consoleOutput([&] { p = findNoiseProfile(c.maker, c.model, 100); });
        // The report shows the key as the table spells it, not as the caller did, so the four
        // spellings share one expected line.
        EXPECT_EQ(out, "Noise profile found for: 'Canon EOS 1000D'\n") << c.maker << " " << c.model;
        expectProfile(p, 2.55151e-06f, 2.94327e-08f, std::string(c.maker) + " " + c.model);
    }
}

TEST(NoiseProfileLookup, TheMiddleCoefficientIsInterpolatedInIsoAndClamped) {
    // The outer coefficients are decoys: they never reach the profile.
    const NoiseProfileTable table{
        {"Test Cam",
         {{100, {{9.0f, 1.0f, 9.0f}, {9.0f, 2.0f, 9.0f}}}, {200, {{-9.0f, 3.0f, -9.0f}, {-9.0f, 4.0f, -9.0f}}}}}};
    struct Case {
        int iso;
        float a, b;
    };
    // ISO 150 lies halfway between the two entries: a = 1 + 0.5 * (3 - 1) = 2 and b = 2 + 0.5 * (4
    // - 2) = 3. ISO 125 has t = 0.25, giving 1.5 and 2.5. ISO 50 and 6400 take the nearest end
    // instead of extrapolating. Reading an outer coefficient by mistake would give 0 at ISO 150
    // and 9 at ISO 100.
    for (const Case& c : {Case{150, 2.0f, 3.0f}, Case{50, 1.0f, 2.0f}, Case{6400, 3.0f, 4.0f}, Case{100, 1.0f, 2.0f},
                          Case{200, 3.0f, 4.0f}, Case{125, 1.5f, 2.5f}}) {
        NoiseProfile p;
        consoleOutput([&] { p = findNoiseProfile(table, "Test", "Cam", c.iso); });
        expectProfile(p, c.a, c.b, "ISO " + std::to_string(c.iso));
    }
}

TEST(NoiseProfileLookup, UnknownCamerasAndCamerasWithoutIsoEntriesGetTheDefaults) {
    // The first camera has a key but no ISO entries, which leaves nothing to interpolate between;
    // the second is an ordinary one.
    const NoiseProfileTable table{{"Empty Cam", {}}, {"Test Cam", {{100, {{1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}}}}}};
    struct Case {
        const char* maker;
        const char* model;
        const char* reported;
    };
    // "Test Cam2" begins with the key "Test Cam" and still must not match it. "Empty Cam" is the
    // odd case: its key is found and reported, yet the coefficients are the defaults, so the
    // printed line alone does not prove that a measured profile was returned.
    for (const Case& c : {Case{"Unknown", "Cam", ""}, Case{"Test", "Cam2", ""}, Case{"", "", ""},
                          Case{"Empty", "Cam", "Noise profile found for: 'Empty Cam'\n"}}) {
        NoiseProfile p;
        const std::string out = consoleOutput([&] { p = findNoiseProfile(table, c.maker, c.model, 100); });
        EXPECT_EQ(out, c.reported) << c.maker << " " << c.model;
        expectProfile(p, 0.0001f, 0.0f, std::string(c.maker) + " " + c.model);
    }
    // A camera of no table, in the built-in one.
    const std::string out =
        consoleOutput([] { expectProfile(findNoiseProfile("Vusk", "Nothing", 800), 0.0001f, 0.0f, "built-in"); });
    // An unknown camera is passed over silently. A failure of expectProfile inside the lambda
    // would be printed into the captured text as well, and so show up here a second time.
    EXPECT_EQ(out, "");
}

// Runs the compiled-in table through exact entries, points between entries and ISOs past the end
// of a camera's range, then checks which keys match at all.
TEST(NoiseProfileLookup, TheBuiltInTableAnswersAtBetweenAndBeyondTheIsosOfACamera) {
    // Panasonic DMC-G3: a[1], b[1] = 3.18527e-05, -5.15829e-06 at ISO 250 and
    // 1.43066e-05, -2.26632e-07 at ISO 320; ISO 285 lies halfway.
    const float halfA = (1.43066e-05f - 3.18527e-05f) * 0.5f + 3.18527e-05f;
    // With t = (285 - 250) / (320 - 250) = 0.5 the results are about 2.308e-05 and -2.692e-06. The
    // form (upper - lower) * t + lower is kept as it is because a rearranged sum could round
    // differently and fail the exact comparison.
    const float halfB = (-2.26632e-07f - -5.15829e-06f) * 0.5f + -5.15829e-06f;
    // At ISO 320 itself the interpolation runs with t = 1, which rounds away
    // from the stored value in the last bit.
    const float at320A = (1.43066e-05f - 3.18527e-05f) * 1.0f + 3.18527e-05f;
    const float at320B = (-2.26632e-07f - -5.15829e-06f) * 1.0f + -5.15829e-06f;
    struct Case {
        const char* maker;
        const char* model;
        int iso;
        const char* key;
        float a, b;
    };
    // ISO 3276800 is past the D7500's last record and repeats the values of ISO 1638400. The D5100
    // row has a negative a, which must come through as stored and not be clipped to zero.
    const Case cases[] = {
        {"Nikon", "D7500", 1638400, "Nikon D7500", 0.0421592f, -0.000605176f},
        // Its own lowest-but-one record, not the one at the top of its range.
        {"Nikon", "D7500", 100, "Nikon D7500", 1.79888e-06f, 3.66391e-09f},
        {"Nikon", "D7500", 3276800, "Nikon D7500", 0.0421592f, -0.000605176f},
        {"NIKON", "D810", 20, "Nikon D810", 1.04305e-06f, -1.38797e-09f},
        {"Panasonic", "DMC-G3", 250, "Panasonic DMC-G3", 3.18527e-05f, -5.15829e-06f},
        {"Panasonic", "DMC-G3", 285, "Panasonic DMC-G3", halfA, halfB},
        {"Panasonic", "DMC-G3", 320, "Panasonic DMC-G3", at320A, at320B},
        {"Nikon", "D5100", 25600, "Nikon D5100", -0.0139091f, 0.0118276f},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.maker) + " " + c.model + " at " + std::to_string(c.iso);
        NoiseProfile p;
        const std::string out = consoleOutput([&] { p = findNoiseProfile(c.maker, c.model, c.iso); });
        // The key is checked along with the numbers, so a wrong camera with similar coefficients
        // would still be noticed.
        EXPECT_EQ(out, std::string("Noise profile found for: '") + c.key + "'\n") << what;
        expectProfile(p, c.a, c.b, what);
    }
    // Guards the ISO 285 case itself: if the halfway value rounded to one of its neighbours, that
    // row could not tell interpolation from picking the nearest entry.
    EXPECT_NE(halfA, 3.18527e-05f);
    EXPECT_NE(halfA, 1.43066e-05f);

    // A canonical form that another key's begins with matches only its own key.
    EXPECT_EQ(consoleOutput([] { findNoiseProfile("PENTAX", "K-50", 400); }),
              "Noise profile found for: 'Pentax K-50'\n");
    // Cameras the database holds beyond the listed ones are not in the table.
    for (const char* model : {"EOS R5", "EOS-1Ds"}) {
        NoiseProfile p;
        EXPECT_EQ(consoleOutput([&] { p = findNoiseProfile("Canon", model, 400); }), "") << model;
        expectProfile(p, 0.0001f, 0.0f, model);
    }
}

TEST(NoiseProfileTransforms, TheInverseStartsAtOneHalfAndUndoesTheForwardTransform) {
    // The arguments are the three a values followed by the three b values. Channel 0 therefore has
    // a = 0.01 and b = 0.001, and channel 2 has b = 0, which covers a profile without an offset
    // term.
    const NoiseProfile p(0.01f, 0.02f, 0.04f, 0.001f, 0.002f, 0.0f);
    // Anything below 0.5 maps to 0. NaN has to end there too, although it compares false with 0.5
    // in either direction.
    EXPECT_EQ(p.inverseTransform(0.49f, 0), 0.0f);
    EXPECT_EQ(p.inverseTransform(std::numeric_limits<float>::quiet_NaN(), 0), 0.0f);
    // y = 0.5 is the first input that goes through the formula, whose inverse powers grow quickly
    // towards zero. The result there is about 1.1636 * 0.01 = 0.0116, so the function jumps from 0
    // at this point instead of starting smoothly.
    const float y = 0.5f, r = 0.001f / 0.01f;
    const float formula =
        (0.25f * y * y + 0.30618623f / y - 1.375f / (y * y) + 0.76546556f / (y * y * y) - 0.125f - r * r) * 0.01f;
    EXPECT_EQ(p.inverseTransform(0.5f, 0), formula);
    // a * x + b^2 = 0.02 * 4 + 0.002^2; the forward transform is 2 sqrt(x / a + (b / a)^2 + 3/8).
    EXPECT_FLOAT_EQ(p.forwardTransform(4.0f, 1), 2.0f * std::sqrt(0.01f + 200.0f + 0.375f));
    // The round trip is close but not exact. Solving the forward transform for x would give the
    // constant -3/8, while the inverse has -1/8, so for large y the result ends about a / 4 too
    // high. With a = 0.04 that is 0.01, inside the 0.02 allowed at x = 20; at x = 5 it would
    // exceed the 0.005 allowed, which is why the samples do not start lower.
    for (int c = 0; c < 3; ++c)
        for (float x : {20.0f, 100.0f, 1000.0f}) {
            const float back = p.inverseTransform(p.forwardTransform(x, c), c);
            EXPECT_NEAR(back, x, x * 1e-3f) << c << " " << x;
        }
}

// ---- the table generator

const char* const kHead = "const std::map<std::string, std::map<int, noiseprofile_data_t>> noiseprofiles = \n";

struct Generated {
    std::string out, err;
};

// Runs the generator without a list of cameras and keeps its two streams apart, so that a message
// in the table text, or table text among the messages, is noticed. Exceptions pass through to the
// caller.
Generated generate(const std::string& path) {
    std::ostringstream out, err;
    generateNoiseProfileSource(path, out, err);
    return {out.str(), err.str()};
}

// The file name is fixed: a second call with the same directory replaces the first file, and a
// path returned earlier then leads to the new text.
std::string writeJson(const test::TempDir& dir, const std::string& text) {
    const std::string path = (dir / "profiles.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the generator opens it.
    std::ofstream(path) << text;
    return path;
}

TEST(NoiseProfileGenerator, WritesTheDeclarationLineByLine) {
    test::TempDir dir;
    const std::string path = writeJson(dir, R"({"noiseprofiles": [{"maker": "Vusk", "models": [
        {"model": "One", "profiles": [{"iso": 100, "a": [2, 0.5, 1.5e-05], "b": [0.00012, 0.0001, 0.00015]}]}]}]})");
    const Generated g = generate(path);
    EXPECT_EQ(g.err, "");
    // A whole number such as 2 becomes 2.0f because 2f is not a valid C++ literal, while 0.5 and
    // 1.5e-05 only gain the suffix. The text ends at the closing brace with neither semicolon nor
    // newline; whoever includes it has to supply the semicolon, as the top of this file does.
    EXPECT_EQ(g.out, std::string(kHead) +
                         "{\n"
                         "\t{\n"
                         "\t\t\"Vusk One\",\n"
                         "\t\t{\n"
                         "\t\t\t{\n"
                         "\t\t\t\t100, // iso\n"
                         "\t\t\t\t{\n"
                         "\t\t\t\t\t{ 2.0f, 0.5f, 1.5e-05f }, // a\n"
                         "\t\t\t\t\t{ 0.00012f, 0.0001f, 0.00015f }, // b\n"
                         "\t\t\t\t},\n"
                         "\t\t\t},\n"
                         "\t\t},\n"
                         "\t},\n"
                         "}");
}

TEST(NoiseProfileGenerator, EmptyAndUnreadableInputsGiveTheEmptyTable) {
    // The declaration is written even with nothing to put in it, so the including source still
    // compiles.
    const std::string empty = std::string(kHead) + "{\n}";
    // An empty path means no database was asked for: the empty table comes without a message. A
    // path that was given but cannot be read yields the same table plus an error.
    EXPECT_EQ(generate("").out, empty);
    EXPECT_EQ(generate("").err, "");

    test::TempDir dir;
    const std::string missing = (dir / "absent.json").string();
    const Generated g = generate(missing);
    EXPECT_EQ(g.out, empty);
    EXPECT_EQ(g.err, "Error parsing settings file \"" + missing + "\": cannot open file\n");

    const Generated broken = generate(writeJson(dir, "{\"noiseprofiles\": ["));
    EXPECT_EQ(broken.out, empty);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
    // the message depends on the parser's wording and is left open.
    EXPECT_EQ(broken.err.rfind("Error parsing settings file \"", 0), 0u) << broken.err;
}

TEST(NoiseProfileGenerator, TheLaterOfTwoIdenticalModelsIsKept) {
    test::TempDir dir;
    const std::string path = writeJson(dir, R"({"noiseprofiles": [
        {"maker": "Vusk", "models": [{"model": "One", "profiles": [{"iso": 100, "a": [1, 1, 1], "b": [1, 1, 1]}]}]},
        {"maker": "Vusk", "models": [{"model": "One", "profiles": [{"iso": 200, "a": [3, 3, 3], "b": [4, 4, 4]}]}]}]})");
    const Generated g = generate(path);
    // The two entries have different ISOs, so a merge would keep both. ISO 100 must be gone: the
    // later model replaces the earlier one as a whole.
    EXPECT_EQ(g.out.find("100, // iso"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("\t\t\t\t200, // iso\n"), std::string::npos) << g.out;
    // The first and the last occurrence being the same position means the key was written once.
    EXPECT_EQ(g.out.find("\"Vusk One\""), g.out.rfind("\"Vusk One\"")) << "one camera entry";
}

TEST(NoiseProfileGenerator, AListOfCamerasKeepsOnlyThoseAndNamesTheOnesMissing) {
    test::TempDir dir;
    const std::string path = writeJson(dir, R"({"noiseprofiles": [{"maker": "Vusk", "models": [
        {"model": "One", "profiles": [{"iso": 100, "a": [1, 1, 1], "b": [1, 1, 1]}]},
        {"model": "Newer", "profiles": [{"iso": 100, "a": [2, 2, 2], "b": [2, 2, 2]}]}]}]})");
    // Listed names are full keys, maker and model joined by a blank, not model names alone.
    const char* const listed[] = {"Vusk One"};
    std::ostringstream out, err;
    EXPECT_TRUE(generateNoiseProfileSource(path, out, err, listed));
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("\"Vusk One\""), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Newer"), std::string::npos) << out.str();

    const char* const withAbsent[] = {"Vusk One", "Vusk Two"};
    std::ostringstream out2, err2;
    // A missing camera turns the result to false and adds one message, but does not stop the
    // output; a caller that ignores the result would get a shorter table.
    EXPECT_FALSE(generateNoiseProfileSource(path, out2, err2, withAbsent));
    EXPECT_EQ(err2.str(), "The noise-profile database \"" + path + "\" has no camera \"Vusk Two\"\n");
    EXPECT_EQ(out2.str(), out.str()) << "the cameras it has are still written";

    // A database that does not parse is reported once, not once per camera.
    std::ostringstream out3, err3;
    // This overwrites the file behind path with broken JSON, so it has to stay after the calls
    // that read the good database.
    EXPECT_FALSE(generateNoiseProfileSource(writeJson(dir, "{\"noiseprofiles\": ["), out3, err3, withAbsent));
    const std::string parseError = err3.str();
    EXPECT_EQ(parseError.rfind("Error parsing settings file \"", 0), 0u) << parseError;
    // Both listed names are absent from an unparsable database. Counting line ends shows that
    // neither gets a message of its own on top of the parse error.
    EXPECT_EQ(std::count(parseError.begin(), parseError.end(), '\n'), 1) << parseError;
}

TEST(NoiseProfileGenerator, MalformedProfilesEndWithTheReadersError) {
    struct Case {
        const char* what;
        const char* json;
    };
    // These texts are valid JSON with the wrong content. Unlike a syntax error, which is reported
    // and gives the empty table, they end in an exception.
    const Case cases[] = {
        {"two numbers in a", R"({"noiseprofiles": [{"maker": "V", "models": [{"model": "M",
            "profiles": [{"iso": 100, "a": [1, 2], "b": [1, 2, 3]}]}]}]})"},
        {"no iso", R"({"noiseprofiles": [{"maker": "V", "models": [{"model": "M",
            "profiles": [{"a": [1, 2, 3], "b": [1, 2, 3]}]}]}]})"},
        {"an iso that is no number", R"({"noiseprofiles": [{"maker": "V", "models": [{"model": "M",
            "profiles": [{"iso": "high", "a": [1, 2, 3], "b": [1, 2, 3]}]}]}]})"},
        {"no noiseprofiles", R"({"profiles": []})"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::ostringstream out, err;
        // ptree_error is the common base of Boost's exceptions for a missing path and for a value
        // that does not convert, so one expectation fits both kinds.
        EXPECT_THROW(generateNoiseProfileSource(writeJson(dir, c.json), out, err), boost::property_tree::ptree_error)
            << c.what;
        // Nothing may have been written when the exception leaves, not even the head of the
        // declaration; half a table could otherwise end up in a source file.
        EXPECT_EQ(out.str(), "") << c.what;
    }
}

TEST(NoiseProfileGenerator, ItsTextCompilesIntoATableTheLookupReads) {
#ifndef VUSK_HAVE_GENERATED_FIXTURE
    // The #if around the body is needed as well as the skip, because without the include the name
    // noiseprofiles does not exist and the code below would not compile.
    GTEST_SKIP() << "the generated fixture table is built only with the tools";
#else
    // tests/raw/data/noise_profiles_fixture.json, generated at build time.
    const NoiseProfileTable table(noiseprofiles.begin(), noiseprofiles.end());
    ASSERT_EQ(table.size(), 2u);
    // Exact comparison shows that the numbers survive the way from JSON text through a float
    // literal unchanged, exponents and a minus sign included.
    EXPECT_EQ(table.at("Vusk Bench One").at(100).a[0], 0.00012f);
    EXPECT_EQ(table.at("Vusk Bench One").at(200).b[0], 1.5e-05f);
    EXPECT_EQ(table.at("Vusk Bench One").at(100).b[0], -2.5e-07f);
    NoiseProfile p;
    // Only the table is generated here; spelling rules and interpolation at ISO 150 are those of
    // the hand-written tables above.
    consoleOutput([&] { p = findNoiseProfile(table, "VUSK", "bench one", 150); });
    expectProfile(p, 2.0f, 3.0f, "between the fixture's two entries");
    consoleOutput([&] { p = findNoiseProfile(table, "Vusk", "Bench \"Two\"", 100); });
    expectProfile(p, 2.0f, 5.0f, "the quoted model");
#endif
}

}  // namespace
}  // namespace vusk
