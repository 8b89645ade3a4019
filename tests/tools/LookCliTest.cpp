// The look-up table effects run through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

// Mean over the pixels of max - min and of |a - b| between two pictures.
struct Compared {
    // Both stay at -1 when a picture does not open or the sizes differ, values that no finished
    // comparison can give.
    double chroma = -1.0, difference = -1.0;
    _Size<int> size;
};

// The order of the arguments matters for chroma, which is taken from path alone; the difference is
// the same either way round.
Compared compare(const std::string& path, const std::string& reference) {
    Compared c;
    const ImageResult a = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    const ImageResult b = ImageReader::instance().open(reference, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!a.image || !b.image) return c;
    const auto x = a.image->copy({}), y = b.image->copy({});
    c.size = x->size();
    // The loop below uses one index for both pictures and runs to the area of the first, so a
    // smaller reference would be read past its end.
    if (!(x->size() == y->size())) return c;
    double chroma = 0, difference = 0;
    for (unsigned long long i = 0; i < x->area(); ++i) {
        const auto& p = x->data()[i];
        const auto& q = y->data()[i];
        chroma += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
        // Absolute values keep a rise in one channel from cancelling a fall in another: (0.5, 0.5,
        // 0.5) against (0.8, 0.5, 0.2) gives 0.6 / 3 = 0.2.
        difference += (std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b)) / 3.0;
    }
    c.chroma = chroma / static_cast<double>(x->area());
    c.difference = difference / static_cast<double>(x->area());
    return c;
}

}  // namespace

TEST(LookCli, LutFileAndCrossProcessingOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(grey, "lut/obs_grayscale.cube");
    test::TempDir dir;
    const std::string settings = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string greyOut = (dir / "grey.png").string();
    // The whole effect argument is quoted because it carries a file path.
    RunResult r = runCli(settings + quoted(photo.string()) + " " + quoted(greyOut) + " --effect " +
                         quoted("VUSKLUTMappingEffect:Texture=" + grey.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Compared g = compare(greyOut, photo.string());
    // The two bounds work together: low chroma shows that the colours went, and the difference
    // shows that the photo was not almost grey to begin with.
    EXPECT_LT(g.chroma, 0.02);
    EXPECT_GT(g.difference, 0.02);

    const std::string crossOut = (dir / "cross.png").string();
    r = runCli(settings + quoted(photo.string()) + " " + quoted(crossOut) +
               " --effect VUSKCrossProcessingEffect:EffectType=70,Amount=100");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Compared c = compare(crossOut, photo.string());
    // Unlike the grey table, this effect has to change the picture and still leave colour in it.
    EXPECT_GT(c.difference, 0.02);
    EXPECT_GT(c.chroma, 0.02);
}

TEST(LookCli, TextureTakesTextOtherParametersNeedNumbers) {
    test::TempDir dir;
    const std::string args = "--settings " + quoted((dir / "settings").string()) + " " +
                             quoted(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg") + " " +
                             quoted((dir / "o.jpg").string());
    struct Case {
        std::string effect, message;
        int exitCode;
    } cases[] = {
        // A look file the user named must be there.
        {"VUSKLUTMappingEffect:Texture=" + (dir / "none.cube").string(), "cannot read LUT file", 2},
        {"VUSKLUTMappingEffect:Texture=look.cube,Amount=abc", "needs a number, not 'abc'", 2},
        {"VUSKCrossProcessingEffect:Amount=x", "needs a number", 2},
        {"VUSKExposureEffect:Exposure=look.cube", "needs a number", 2},
    };
    // The test creates no look.cube, yet the case with Amount=abc expects the complaint about the
    // number. The same file name is accepted as text for Texture and refused for Exposure.
    for (const auto& c : cases) {
        const RunResult r = runCli(args + " --effect " + quoted(c.effect));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.effect << "\n" << r.output;
        if (!c.message.empty()) {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
    }
}

TEST(LookCli, ATextureNameWithACommaIsQuotedOrEscaped) {
    test::TempDir dir;
    // The folder and the file name both contain a comma, so protecting only one of them would
    // still cut the path.
    const std::filesystem::path looks = dir / "looks, soft";
    std::filesystem::create_directories(looks);
    // Every colour to one grey: a picture through it has no chroma left.
    const std::string lut = (looks / "flat, grey.cube").string();
    {
        // The inner block closes the stream, so the table is fully on disk before the command
        // reads it.
        std::ofstream out(lut);
        // A size of 2 means 2 x 2 x 2 = 8 entries, which the loop writes.
        out << "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i) out << "0.5 0.5 0.5\n";
    }
    const std::string photo = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    std::string escaped;
    // Each comma gets a backslash in front, so "looks, soft" becomes "looks\, soft"; other
    // characters are copied as they are.
    for (char c : lut) escaped += c == ',' ? std::string("\\,") : std::string(1, c);
    struct Case {
        const char* name;
        std::string effect;
        int exitCode;
        std::string message;
    };
    // In the case without a closing quote, the text ",Amount=100" still belongs to the open
    // string, so the error is about the quote and not about a parameter.
    const Case cases[] = {
        {"quoted", "VUSKLUTMappingEffect:Texture=\"" + lut + "\",Amount=100", 0, ""},
        {"backslashes", "VUSKLUTMappingEffect:Amount=100,Texture=" + escaped, 0, ""},
        {"quote not closed", "VUSKLUTMappingEffect:Texture=\"" + lut + ",Amount=100", 2, "double quote is not closed"},
        // Unquoted, the name is cut at its first comma and the rest is no parameter.
        {"plain", "VUSKLUTMappingEffect:Texture=" + lut, 2, "needs a value (Name=value)"},
    };
    for (const auto& c : cases) {
        const std::string output = (dir / "out.png").string();
        // The cases share one output name. A picture left by an earlier success would make the
        // refused cases look as if they had written something.
        std::filesystem::remove(output);
        // The outer quoting is for the command line; the double quotes and backslashes inside the
        // effect have to reach the effect parser.
        const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo) +
                                   " " + quoted(output) + " --effect " + quoted(c.effect));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
        if (c.exitCode != 0) {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
            EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
            continue;
        }
        const Compared g = compare(output, photo);
        // The table sends every colour to 0.5 grey, so any chroma left would mean that the path
        // was accepted but the table not applied.
        EXPECT_LT(g.chroma, 0.01) << c.name << ": the look file was not used";
        EXPECT_GT(g.difference, 0.02) << c.name;
    }
}
