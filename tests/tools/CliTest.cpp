// Runs the command-line host as a user would and checks what it writes.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "frame/Vusk.h"
#include "io/Image.h"
#include "processing/Effect.h"
#include "processing/EffectFactory.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

// Averages the three channels of each pixel with equal weight, then the pixels: (0.9, 0.3, 0.3)
// counts as 0.5. The picture's size comes back through size, so a caller can check brightness and
// dimensions from one reading.
double meanBrightness(const std::string& path, _Size<int>* size) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    // An image that cannot be opened gives -1, and size is left as the caller had it.
    if (!opened.image) return -1.0;
    const auto data = opened.image->copy({});
    *size = data->size();
    // The sum is kept in double, since adding up a whole photo in float would lose small
    // contributions as the total grows.
    double sum = 0;
    for (unsigned long long i = 0; i < data->area(); ++i) {
        const auto& p = data->data()[i];
        sum += (p.r + p.g + p.b) / 3.0;
    }
    return sum / static_cast<double>(data->area());
}

}  // namespace

TEST(CliTest, ExposureAndContrastOnARealPhotoBrightenIt) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string out = (dir / "out.jpg").string();
    // Both effects go into one run, each with its own --effect option, so the brightness compared
    // below is that of the finished stack.
    const RunResult r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo.string()) + " " +
               quoted(out) + " --effect VUSKExposureEffect:Exposure=60 --effect VUSKContrastEffect:Contrast=20");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> inSize, outSize;
    const double before = meanBrightness(photo.string(), &inSize);
    const double after = meanBrightness(out, &outSize);
    EXPECT_EQ(outSize, inSize);
    // The margin keeps small shifts from the JPEG encoding from passing as an effect: a photo with
    // a mean of 0.40 must come out above 0.43.
    EXPECT_GT(after, before + 0.03) << "mean brightness " << before << " -> " << after;

    // A negative exposure darkens.
    const std::string dark = (dir / "dark.png").string();
    // The darker picture gets a file of its own and is compared with the mean of the untouched
    // photo, not with the brightened result.
    ASSERT_EQ(runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo.string()) + " " +
                     quoted(dark) + " --effect VUSKExposureEffect:Exposure=-60")
                  .exitCode,
              0);
    EXPECT_LT(meanBrightness(dark, &outSize), before - 0.03);
}

TEST(CliTest, ToneEffectsTogetherOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/immich_curie_portrait.jpg");
    test::TempDir dir;
    const std::string out = (dir / "toned.tif").string();
    // The Smart Tone argument stands in single quotes because its parameter name holds a space, at
    // which the shell would otherwise split it. The last effect shows two parameters in one
    // argument, separated by a comma.
    const RunResult r = runCli("--quiet --bits 16 --settings " + quoted((dir / "settings").string()) + " " +
                               quoted(photo.string()) + " " + quoted(out) +
                               " --effect VUSKContrastAutoEffect:ContrastAuto=80"
                               " --effect 'VUSKDynBrightnessEffect:Smart Tone=60'"
                               " --effect VUSKBlackWhiteEffect:Whites=30,Blacks=-20");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> inSize, outSize;
    const double before = meanBrightness(photo.string(), &inSize);
    const double after = meanBrightness(out, &outSize);
    EXPECT_EQ(outSize, inSize);
    // A channel that is not a number makes the whole sum not a number, so this one check on the
    // mean covers every pixel.
    EXPECT_TRUE(std::isfinite(after));
    // The absolute change is tested because the three effects may pull the mean in either
    // direction; what counts is that together they move it.
    EXPECT_GT(std::abs(after - before), 0.005) << "mean brightness " << before << " -> " << after;
}

TEST(CliTest, BadInputGivesOneLineAndANonZeroExit) {
    test::TempDir dir;
    const std::string settings = "--settings " + quoted((dir / "settings").string()) + " ";
    // The picture comes from the source tree, so this test does not depend on the test data that
    // the photo tests ask for.
    const std::string sample = quoted(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg");
    const std::string out = quoted((dir / "o.jpg").string());
    struct Case {
        std::string args, message;
    };
    // Each case has one mistake in otherwise usable arguments: a missing input, an effect,
    // parameter or value that is not accepted, an unknown output extension, a missing output, a
    // bad bit depth or an unknown option. The message is a fragment that must occur in the answer.
    const Case cases[] = {
        {settings + quoted((dir / "missing.jpg").string()) + " " + out, "does not exist"},
        {settings + sample + " " + out + " --effect VUSKNoSuchEffect", "unknown effect VUSKNoSuchEffect"},
        {settings + sample + " " + out + " --effect VUSKExposureEffect:Brightness=3", "has no parameter 'Brightness'"},
        {settings + sample + " " + out + " --effect VUSKExposureEffect:Exposure=abc", "needs a number"},
        {settings + sample + " " + out + " --effect VUSKExposureEffect:Exposure=500", "must lie in [-100, 100]"},
        {settings + sample + " " + out + " --effect VUSKExposureEffect:Exposure=nan", "needs a number"},
        {settings + sample + " " + quoted((dir / "o.xyz").string()), "cannot tell the output format"},
        {settings + sample, "expected INPUT and OUTPUT"},
        {settings + sample + " " + out + " --bits 12", "--bits must be 8 or 16"},
        {"--frobnicate", "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        const RunResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        // Searching backwards from position 0 can match at the very start alone, so this tests
        // that the output begins with the program's prefix.
        EXPECT_EQ(r.output.rfind("vusk: ", 0), 0u) << r.output;
        // An error text that already carries the prefix must not get a second one on its way out.
        EXPECT_EQ(r.output.find("vusk: vusk:"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(CliTest, ListEffectsShowsParametersWithRangesAndDefaults) {
    const RunResult r = runCli("--list-effects");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The newline in the searched text makes the identifier end its line, so a longer name that
    // begins the same way does not match.
    EXPECT_NE(r.output.find("VUSKExposureEffect\n"), std::string::npos);
    EXPECT_NE(r.output.find("    Exposure  [-100, 100]  default 0\n"), std::string::npos) << r.output;
}

namespace {

// One stream of `vusk args` alone: standard output (the other goes to
// /dev/null), or standard error. The runner joins the streams after the
// command it is given, so the redirection ends the command and the shell
// exits with its status.
RunResult runCliStream(const std::string& args, bool standardError) {
    // Redirections apply from left to right. For standard error, 2>&1 first points it at the pipe
    // and then standard output goes to /dev/null; in the other order both would vanish. The 2>&1
    // that runCli appends lands after the exit command and leaves the streams of vusk alone.
    return runCli(args + (standardError ? " 2>&1 >/dev/null; exit $?" : " 2>/dev/null; exit $?"));
}

}  // namespace

TEST(CliTest, HelpVersionAndNoArgumentsAnswerOnTheirStreams) {
    struct Case {
        std::string args;
        int exitCode;
        bool onStandardError;
        std::string startsWith;
    };
    // Asking for help is a success answered on standard output, while giving no arguments is a
    // usage error: the same usage text, but on standard error and with exit code 2.
    const Case cases[] = {
        {"--help", 0, false, "usage: vusk "},
        {"-h", 0, false, "usage: vusk "},
        {"--version", 0, false, "vusk 0."},
        {"", 2, true, "usage: vusk "},
    };
    // Each case runs twice, once per stream, so that text on the wrong stream is noticed as well
    // as text missing from the right one.
    for (const Case& c : cases) {
        const RunResult wanted = runCliStream(c.args, c.onStandardError);
        const RunResult other = runCliStream(c.args, !c.onStandardError);
        EXPECT_EQ(wanted.exitCode, c.exitCode) << "'" << c.args << "': " << wanted.output;
        EXPECT_EQ(wanted.output.rfind(c.startsWith, 0), 0u) << "'" << c.args << "': " << wanted.output;
        EXPECT_EQ(other.output, "") << "'" << c.args << "' wrote on the other stream";
    }
    // The version printed is the library's.
    const RunResult version = runCli("--version");
    // The expected line is built from the version function the test program itself calls, so a new
    // version number needs no change here. The case above checks just the start of the line.
    std::ostringstream expected;
    expected << "vusk " << vuskVersionNumber() << "\n";
    EXPECT_EQ(version.output, expected.str());
}

TEST(CliTest, AMisspeltEffectIsAnsweredWithTheNearestRegisteredOnes) {
    test::TempDir dir;
    // The text ends with the --effect option and a space, so a case completes the command by
    // appending an identifier.
    const std::string run = "--settings " + quoted((dir / "settings").string()) + " " +
                            quoted(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg") + " " +
                            quoted((dir / "o.jpg").string()) + " --effect ";
    struct Case {
        std::string args, suggestion;
    };
    // The cases cover a dropped letter, an identifier all in lower case, a name without its
    // prefix, and the same lookup through --list-effects. For Vignette the expected text stops at
    // the prefix, so any suggested identifier that starts with VUSK satisfies it.
    const Case cases[] = {
        {run + "VUSKExposureEfect", "did you mean VUSKExposureEffect"},
        {run + "vuskvibranceeffect", "did you mean VUSKVibranceEffect"},
        {run + "Vignette", "did you mean VUSK"},
        {"--list-effects VUSKClaritEffect", "did you mean VUSKClarityEffect"},
    };
    for (const Case& c : cases) {
        const RunResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.output.find(c.suggestion), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find("vusk --list-effects shows the known ones"), std::string::npos) << r.output;
    }
    // The effect names must be rejected before anything is written: none of the runs above may
    // leave an output file.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.jpg"));
    // Nothing near: no guess, only the pointer to the list.
    const RunResult far = runCli(run + "Zzzzqqqq");
    EXPECT_EQ(far.output.find("did you mean"), std::string::npos) << far.output;
}

TEST(CliTest, AMisspeltOptionOrParameterNameIsAnsweredWithTheNearestKnownOnes) {
    test::TempDir dir;
    const std::string files = " --settings " + quoted((dir / "settings").string()) + " " +
                              quoted(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg") + " " +
                              quoted((dir / "o.jpg").string());
    struct Case {
        std::string args, line;
    };
    // These are complete lines, unlike the fragments in the tests above. --frobnicate and
    // Brightness resemble no known name, so their lines end without a suggestion.
    const Case cases[] = {
        {"--qualty 80" + files, "vusk: unknown option --qualty; did you mean --quality?\n"},
        {"--quite" + files, "vusk: unknown option --quite; did you mean --quiet?\n"},
        {"--list-efects", "vusk: unknown option --list-efects; did you mean --list-effects?\n"},
        {"--frobnicate" + files, "vusk: unknown option --frobnicate\n"},
        {files + " --effect VUSKExposureEffect:Exposur=10",
         "vusk: effect VUSKExposureEffect has no parameter 'Exposur'; did you mean Exposure?\n"},
        // Names are exact: the one that differs only in case is the suggestion.
        {files + " --effect VUSKSimpleBlurEffect:Radius=10",
         "vusk: effect VUSKSimpleBlurEffect has no parameter 'Radius'; did you mean radius?\n"},
        {files + " --effect VUSKExposureEffect:Brightness=3",
         "vusk: effect VUSKExposureEffect has no parameter 'Brightness'\n"},
        // Values are decimal numbers.
        {files + " --effect VUSKExposureEffect:Exposure=0x10",
         "vusk: parameter Exposure of VUSKExposureEffect needs a number, not '0x10'\n"},
        {files + " --effect VUSKExposureEffect:Exposure=1e1x",
         "vusk: parameter Exposure of VUSKExposureEffect needs a number, not '1e1x'\n"},
        {files + " --effect VUSKExposureEffect:Exposure=+-5",
         "vusk: parameter Exposure of VUSKExposureEffect needs a number, not '+-5'\n"},
        {files + " --effect VUSKExposureEffect:Exposure=nan",
         "vusk: parameter Exposure of VUSKExposureEffect needs a number, not 'nan'\n"},
    };
    for (const Case& c : cases) {
        // The streams are kept apart because the comparison below is exact, and text on standard
        // output would disturb it.
        const auto r = test::runCliStreams("--quiet " + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        // Equality also rules out a second line, a missing newline or a suggestion where none is
        // expected.
        EXPECT_EQ(r.standardError, c.line) << c.args;
    }
    // This has to come before the accepted values below, whose successful runs are given the same
    // output path.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.jpg"));
    // Decimal values in the forms a user writes are taken.
    for (const char* value : {"16", "+16", "-1.5", "1e1", ".5"}) {
        // The shared arguments begin with a space, so they can follow --quiet directly. The values
        // cover a plain integer, an explicit plus sign, a negative fraction, an exponent and a
        // fraction without a leading zero.
        const auto r = test::runCliStreams("--quiet" + files + " --effect VUSKExposureEffect:Exposure=" + value);
        EXPECT_EQ(r.exitCode, 0) << value << ": " << r.standardError;
        // With --quiet, a successful run on a sound picture leaves standard error empty.
        EXPECT_EQ(r.standardError, "") << value;
    }
}

TEST(CliTest, ListEffectsOfOneEffectShowsItAloneWithItsFileParameter) {
    const RunResult r = runCli("--list-effects VUSKLUTMappingEffect");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.rfind("VUSKLUTMappingEffect\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("    Texture  FILE (a path)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("    Amount  [0, 100]  default 100\n"), std::string::npos) << r.output;
    std::istringstream lines(r.output);
    int identifiers = 0;
    for (std::string line; std::getline(lines, line);) identifiers += !line.empty() && line[0] != ' ';
    EXPECT_EQ(identifiers, 1) << r.output;
}

// Every effect's listing is the one the standard stream writes for its
// parameters at the stream's default format, byte for byte: whole numbers,
// fractions, small and large magnitudes alike.
TEST(CliTest, ListEffectsWritesEveryValueAsTheStandardStreamDoes) {
    // Standard output is taken alone because the whole text is compared below, and a message on
    // standard error would break the match.
    const RunResult r = runCliStream("--list-effects", false);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ostringstream expected;
    const auto& factory = EffectFactory::instance();
    // The expected text follows the factory's own order, so the listing must print its effects in
    // that order too.
    for (const std::string& id : factory.supportedEffects()) {
        expected << id << "\n";
        const auto effect = factory.makeEffectWithID(id, nullptr);
        // An identifier for which the factory makes no effect is still expected in the listing, as
        // a name with no parameter lines.
        if (!effect) continue;
        for (const Parameter& p : effect->parameters().list) {
            // Hidden parameters must not appear in the listing, so they are left out of the
            // expected text as well.
            if (p.isHidden()) continue;
            // This parameter is given as a file path, so its line names a file where the others
            // show a range and a default.
            if (p.name() == "Texture")
                expected << "    " << p.name() << "  FILE (a path)\n";
            else
                expected << "    " << p.name() << "  [" << p.minValue() << ", " << p.maxValue() << "]  default "
                         << p.defaultValue() << "\n";
        }
    }
    EXPECT_EQ(r.output, expected.str());
}

TEST(CliTest, ListEffectsNamesExactlyTheRegisteredIdentifiers) {
    const RunResult r = runCli("--list-effects");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Identifiers stand at the start of a line, their parameters are indented.
    std::vector<std::string> listed;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != ' ') listed.push_back(line);
    // Sortedness accepts equal neighbours, so an identifier listed twice passes here and is caught
    // by the size comparison at the end.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    const std::set<std::string> shown(listed.begin(), listed.end());
    const std::set<std::string> registered(effect_id::kRegistered.begin(), effect_id::kRegistered.end());
    // The two loops check both directions and name each identifier that is missing or extra, which
    // one comparison of the sets would not spell out.
    for (const std::string& id : registered) EXPECT_TRUE(shown.count(id)) << id << " is registered but not listed";
    for (const std::string& id : shown) EXPECT_TRUE(registered.count(id)) << id << " is listed but not registered";
    // The set drops repeats: three lines with one identifier twice leave two entries, and 2
    // differs from 3.
    EXPECT_EQ(shown.size(), listed.size()) << "an identifier is listed twice";
}

namespace {

// Runs `vusk` once per argument list, a few processes at a time (each one
// spreads its pixel work over every core); the results in the lists' order.
std::vector<RunResult> runCliInParallel(const std::vector<std::string>& argLists, unsigned processes) {
    // The results get their full size before any thread starts. Each worker then writes to
    // elements no other worker touches, and the vector never moves, so no lock is needed.
    std::vector<RunResult> results(argLists.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < processes; ++w)
        workers.emplace_back([&] {
            // The shared counter hands out each index once. With three lists and two workers, they
            // take 0 and 1, the first to finish takes 2, and both stop when they draw 3 and 4.
            for (std::size_t i = next++; i < argLists.size(); i = next++) results[i] = runCli(argLists[i]);
        });
    // The workers refer to this function's local variables and to its arguments, so they must all
    // have ended before it returns.
    for (std::thread& t : workers) t.join();
    return results;
}

// Why a written image is unfit, or empty when it has the size and only numbers.
std::string resultFault(const std::string& path, _Size<int> expected) {
    const auto image = test::readImageFile(path);
    if (!image) return "no readable output";
    // The size is checked before the pixels, and the message gives both sizes so that a swapped or
    // rounded side can be recognised.
    if (image->size() != expected)
        return "output is " + std::to_string(image->width()) + "x" + std::to_string(image->height()) + ", input " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    for (unsigned long long i = 0; i < image->area(); ++i) {
        const PixelRGB<float>& p = image->data()[i];
        // Infinities are rejected along with values that are not numbers. The first bad pixel ends
        // the search, and its index counts along the pixel buffer.
        if (!std::isfinite(p.r) || !std::isfinite(p.g) || !std::isfinite(p.b))
            return "pixel " + std::to_string(i) + " is not a number";
    }
    return {};
}

// "all black" or "all white" when every pixel of the written image is, else empty.
std::string extremeFault(const std::string& path) {
    const auto image = test::readImageFile(path);
    // An unreadable or empty image is not reported as an extreme; resultFault already answers for
    // a missing file.
    if (!image || image->area() == 0) return {};
    // Both flags start true and a pixel can only clear them. (0, 0, 0.2) clears black through its
    // largest channel, and (1, 1, 0.9) clears white through its smallest, so one such pixel is
    // enough to settle each question.
    bool black = true, white = true;
    for (unsigned long long i = 0; i < image->area(); ++i) {
        const PixelRGB<float>& p = image->data()[i];
        black = black && std::max({p.r, p.g, p.b}) <= 0.0f;
        white = white && std::min({p.r, p.g, p.b}) >= 1.0f;
    }
    return black ? "all black" : white ? "all white" : "";
}

}  // namespace

TEST(CliTest, EveryRegisteredEffectRunsWithItsDefaults) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(raw, "raw/canon_eos_6d.dng");
    VUSK_REQUIRE_TESTDATA(portrait, "photos/skimage_astronaut.png");
    test::TempDir dir;
    // A reduced copy of the photo keeps the runs short; it is the input whose
    // size the outputs keep.
    const std::string reduced = (dir / "photo.png").string();
    ASSERT_TRUE(test::writeReducedCopy(photo.string(), reduced, 320));

    // The develop effects of camera raw data work on a raw file, those that
    // look for a face on a portrait, the rest on the photo.
    const std::set<std::string> rawEffects{effect_id::VUSKRawDevelopEffect, effect_id::VUSKRawDevelopCommonEffectID,
                                           effect_id::VUSKHDRBasicCommonEffectRawID,
                                           effect_id::VUSKRawWhiteBalanceEffect};
    // An effect in neither set gets the reduced photo. A newly registered effect that needs raw
    // data or a face has to be added to the matching set to be run on a fitting input.
    const std::set<std::string> faceEffects{effect_id::VUSKFaceEffect, effect_id::VUSKSkinSoftenerEffect};
    struct Job {
        std::string id;  // empty: the raw file developed without effects, whose size the raw runs keep
        std::string input, output;
    };
    // The run without effects must stay at index 0: the reordering starts behind it, and the
    // checks below read its result and its output from there.
    std::vector<Job> jobs{{"", raw.string(), (dir / "raw-developed.tif").string()}};
    for (const char* id : effect_id::kRegistered) {
        const std::string input = rawEffects.count(id)    ? raw.string()
                                  : faceEffects.count(id) ? portrait.string()
                                                          : reduced;
        jobs.push_back({id, input, (dir / (std::string(id) + ".tif")).string()});
    }
    // The longer runs on the larger inputs start first.
    std::stable_partition(jobs.begin() + 1, jobs.end(), [&](const Job& job) { return job.input != reduced; });
    // The argument lists are built after the jobs have been reordered, so that results[i] belongs
    // to jobs[i]. Reordering the jobs later would match results with the wrong effects.
    std::vector<std::string> argLists;
    for (const Job& job : jobs)
        argLists.push_back("--quiet --bits 16 --settings " + quoted((dir / ("settings-" + job.id)).string()) + " " +
                           quoted(job.input) + " " + quoted(job.output) +
                           (job.id.empty() ? std::string() : " --effect " + job.id));
    // Half the hardware threads, held between 2 and 8: 4 threads give 2 processes, 12 give 6 and
    // 32 give 8. When the number is unknown it is reported as 0, which also gives 2.
    const std::vector<RunResult> results =
        runCliInParallel(argLists, std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));

    // This failure is fatal because the developed raw file supplies the size that every raw run is
    // measured against.
    ASSERT_EQ(results[0].exitCode, 0) << "the raw file does not develop: " << results[0].output;
    const auto developed = test::readImageFile(jobs[0].output);
    ASSERT_TRUE(developed);
    const auto photoCopy = test::readImageFile(reduced), face = test::readImageFile(portrait.string());
    ASSERT_TRUE(photoCopy && face);
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (results[i].exitCode != 0) {
            // A failing effect is recorded and the loop goes on, so one run of the test reports on
            // every effect. The skip avoids a second complaint about the output of a run that
            // already failed.
            ADD_FAILURE() << job.id << " exits " << results[i].exitCode << ": " << results[i].output;
            continue;
        }
        // The expected size follows the input the job was given, compared by path, and not the
        // effect's identifier.
        const _Size<int> size = job.input == raw.string()        ? developed->size()
                                : job.input == portrait.string() ? face->size()
                                                                 : photoCopy->size();
        const std::string fault = resultFault(job.output, size);
        EXPECT_TRUE(fault.empty()) << job.id << ": " << fault;
    }
}

namespace {

// A small colour or grey JPEG made in the test.
std::string writeJpeg(const test::TempDir& dir, const std::string& name, bool grey) {
    // A gradient has no size of its own and is drawn at the one given here; the grey picture test
    // relies on these 96 by 64 pixels.
    Magick::Image image(Magick::Geometry(96, 64), Magick::Color("white"));
    image.read("gradient:orange-navy");
    if (grey) image.type(Magick::GrayscaleType);
    image.quality(92);
    const std::string path = (dir / name).string();
    image.write(path);
    return path;
}

}  // namespace

TEST(CliTest, DamagedInputDevelopsWithAWarningLineEvenWhenQuiet) {
    test::TempDir dir;
    const std::string whole = writeJpeg(dir, "whole.jpg", false);
    std::string bytes;
    {
        // The inner block closes the file as soon as its bytes have been copied.
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = (dir / "cut.jpg").string();
    // Keeps the first six tenths of the file, so 5000 bytes become 3000. Multiplying before
    // dividing keeps the integer arithmetic from rounding the factor down to 0. The unnamed stream
    // is closed at the end of the statement, so the file is complete when vusk reads it.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10));
    const std::string settings = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    struct Case {
        std::string input;
        bool damaged;
    };
    for (const Case& c : {Case{whole, false}, Case{cut, true}}) {
        const std::string out = (dir / "out.jpg").string();
        // Both cases write to the same path. Without the removal, the file left by the undamaged
        // run would satisfy the existence check for the damaged one.
        std::filesystem::remove(out);
        const RunResult r =
            runCli(settings + quoted(c.input) + " " + quoted(out) + " --effect VUSKExposureEffect:Exposure=20");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(std::filesystem::exists(out));
        const std::string line = "vusk: warning: " + c.input + " is damaged: ";
        // The comparison works both ways: the cut file must give the warning and the whole file
        // must not. The file name in the searched line ties the warning to this input.
        EXPECT_EQ(r.output.find(line) != std::string::npos, c.damaged) << r.output;
    }
}

TEST(CliTest, GreyPictureToPngIsWrittenWithItsProfileAndExitsZero) {
    test::TempDir dir;
    const std::string grey = writeJpeg(dir, "grey.jpg", true);
    const std::string out = (dir / "grey.png").string();
    const RunResult r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(grey) + " " + quoted(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Magick::Image back;
    back.read(out);
    // The written file is read back with Magick++ directly, because the check concerns the profile
    // embedded in the PNG and not the pixels the library makes of it.
    EXPECT_GT(back.profile("ICC").length(), 0u);
    _Size<int> size;
    EXPECT_GT(meanBrightness(out, &size), 0.0);
    // The extra parentheses are needed because the preprocessor would take the comma inside the
    // braces as a separator between macro arguments.
    EXPECT_EQ(size, (_Size<int>{96, 64}));
}

TEST(CliTest, DrawingNamedAsAPhotoIsRefused) {
    test::TempDir dir;
    // The picture the drawing links to really exists and can be read, so the refusal cannot be put
    // down to a missing linked file.
    const std::string target = writeJpeg(dir, "private.jpg", false);
    const std::string svg = (dir / "drawing.jpg").string();
    // The content is an SVG although the name ends in .jpg, so the extension alone would suggest a
    // photo. The stream closes with the statement, before vusk starts.
    std::ofstream(svg) << "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\"><image xlink:href=\""
                       << target << "\" width=\"8\" height=\"8\"/></svg>\n";
    const std::string out = (dir / "out.jpg").string();
    const RunResult r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(svg) + " " + quoted(out));
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
    // A refused input must leave no output behind, since a written file could hold the linked
    // picture.
    EXPECT_FALSE(std::filesystem::exists(out));
}

namespace {

// A 16-bit PNG of that size with a different colour in every pixel; a
// saturated one has a luma far below its largest channel everywhere.
void writeTinyPng(const std::string& path, int width, int height, bool saturated = false) {
    initImageMagick();
    Magick::Image image(Magick::Geometry(static_cast<std::size_t>(width), static_cast<std::size_t>(height)),
                        Magick::Color("black"));
    // Sixteen bits per channel keep the close colours of neighbouring pixels apart when they are
    // written.
    image.depth(16);
    // Makes sure this image shares its pixels with no other image object before they are changed
    // one by one.
    image.modifyImage();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel's position in reading order as a fraction of the pixel count: a 2 x 2
            // picture gives 0, 0.25, 0.5 and 0.75. The saturated colours follow it, from (0.2,
            // 0.1, 0.9) at the first pixel.
            const double t = static_cast<double>(y * width + x) / (width * height);
            // In the other branch, red follows the column and green the row, so single-row and
            // single-column pictures still vary. The added ones keep the fractions away from 0 and
            // 1: a 1 x 1 picture gets (0.5, 0.55, 0.45).
            Magick::ColorRGB c = saturated ? Magick::ColorRGB(0.2 + 0.5 * t, 0.1 + 0.2 * t, 0.9 - 0.3 * t)
                                           : Magick::ColorRGB(0.2 + 0.6 * (x + 1) / (width + 1),
                                                              0.3 + 0.5 * (y + 1) / (height + 1), 0.45);
            image.pixelColor(static_cast<std::size_t>(x), static_cast<std::size_t>(y), c);
        }
    image.write(path);
}

}  // namespace

TEST(CliTest, EveryRegisteredEffectTakesTinyAndThinPictures) {
    test::TempDir dir;
    struct Input {
        int width, height;
        std::string path;
        bool saturated = false;
    };
    // The 2 x 2 picture is too small for any statistics of its levels.
    std::vector<Input> inputs{{1, 1, ""}, {1, 7, ""}, {7, 1, ""}, {2, 2, "", true}};
    for (Input& in : inputs) {
        // The dimensions in the file name keep the four inputs apart.
        in.path = (dir / ("in-" + std::to_string(in.width) + "x" + std::to_string(in.height) + ".png")).string();
        writeTinyPng(in.path, in.width, in.height, in.saturated);
    }
    struct Job {
        std::string spec;
        // Points into the vector of inputs, which must therefore neither grow nor be reordered
        // once the jobs have been built.
        const Input* input;
        std::string output;
    };
    std::vector<Job> jobs;
    for (const char* id : effect_id::kRegistered)
        for (const Input& in : inputs)
            jobs.push_back(
                {test::testStrengthSpec(id), &in,
                 (dir / (std::string(id) + "-" + std::to_string(in.width) + "x" + std::to_string(in.height) + ".tif"))
                     .string()});
    std::vector<std::string> argLists;
    // The effect argument is quoted because parameter names may contain spaces, as Smart Tone
    // does.
    for (const Job& job : jobs)
        argLists.push_back("--quiet --bits 16 --settings " + quoted((dir / "settings").string()) + " " +
                           quoted(job.input->path) + " " + quoted(job.output) + " --effect " + quoted(job.spec));
    const std::vector<RunResult> results =
        runCliInParallel(argLists, std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        // One effect runs on several sizes, so a failure message needs the size beside the effect
        // to tell which run it was.
        const std::string what =
            job.spec + " on " + std::to_string(job.input->width) + "x" + std::to_string(job.input->height);
        if (results[i].exitCode != 0) {
            ADD_FAILURE() << what << " exits " << results[i].exitCode << ": " << results[i].output;
            continue;
        }
        const std::string fault = resultFault(job.output, {job.input->width, job.input->height});
        EXPECT_TRUE(fault.empty()) << what << ": " << fault;
        // Statistics of a few pixels must not send a picture of distinct
        // colours to one extreme.
        if (job.input->width * job.input->height > 1) {
            // A single pixel is exempt from this check, as it has no second colour to be distinct
            // from; the 1 x 7, 7 x 1 and 2 x 2 pictures are all tested.
            const std::string extreme = extremeFault(job.output);
            EXPECT_TRUE(extreme.empty()) << what << ": " << extreme;
        }
    }
}
