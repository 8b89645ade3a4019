// The look-up table effects run through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "core/Image.h"
#include "io/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::RunResult;
using test::runCli;

namespace {

// Mean over the pixels of max - min and of |a - b| between two pictures.
struct Compared {
    double chroma = -1.0, difference = -1.0;
    _Size<int> size;
};

Compared compare(const std::string& path, const std::string& reference) {
    Compared c;
    const ImageResult a = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    const ImageResult b = ImageReader::instance().open(reference, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!a.image || !b.image) return c;
    const auto x = a.image->copy({}), y = b.image->copy({});
    c.size = x->size();
    if (!(x->size() == y->size())) return c;
    double chroma = 0, difference = 0;
    for (unsigned long long i = 0; i < x->area(); ++i) {
        const auto& p = x->data()[i];
        const auto& q = y->data()[i];
        chroma += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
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
    RunResult r = runCli(settings + quoted(photo.string()) + " " + quoted(greyOut) +
                         " --effect " + quoted("VUSKLUTMappingEffect:Texture=" + grey.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Compared g = compare(greyOut, photo.string());
    EXPECT_LT(g.chroma, 0.02);
    EXPECT_GT(g.difference, 0.02);

    const std::string crossOut = (dir / "cross.png").string();
    r = runCli(settings + quoted(photo.string()) + " " + quoted(crossOut) +
               " --effect VUSKCrossProcessingEffect:EffectType=70,Amount=100");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Compared c = compare(crossOut, photo.string());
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
    for (const auto& c : cases) {
        const RunResult r = runCli(args + " --effect " + quoted(c.effect));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.effect << "\n" << r.output;
        if (!c.message.empty()) {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
    }
}
