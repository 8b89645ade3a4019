// The super structure, smooth area and develop detail effects through the
// command-line host, on a real photo with a flat sky above textured trees.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

std::shared_ptr<ImageDataRGBf> readPixels(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// Mean green step between horizontal neighbours inside r: the local texture.
double meanStep(const ImageDataRGBf& image, _Rect<int> r) {
    double sum = 0.0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x + 1; x < r.x + r.width; ++x) sum += std::fabs(image.at(x, y).g - image.at(x - 1, y).g);
    return sum / (static_cast<double>(r.width - 1) * r.height);
}

}  // namespace

TEST(CliDetailEffectsTest, SkyIsSmoothedTreesKeptAndDetailRaised) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plainPath = (dir / "plain.png").string();
    RunResult r = runCli(folders + quoted(photo.string()) + " " + quoted(plainPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto plain = readPixels(plainPath);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), _Size<int>(2048, 1536));
    // The blue sky right of the tall pine, and the dark trees at the left.
    const _Rect<int> sky(1180, 50, 350, 250), trees(512, 770, 512, 410);

    struct Case {
        const char* effect;
        double skyAtMost, treesAtLeast;  // of the plain photo's step
    };
    const Case cases[] = {
        // The sky's texture is smoothed away, the trees' kept.
        {"VUSKSmoothAreaEffect:Area=20", 0.6, 0.93},
        {"VUSKSuperStructureEffect:Amount=100,Alpha=200,Levels=3", 10.0, 1.1},
        {"VUSKApplyDetailsDEVELOPEffect:Amount=100,Radius=100", 10.0, 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string out = (dir / "out.png").string();
        r = runCli(folders + quoted(photo.string()) + " " + quoted(out) + " --effect " + c.effect);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto result = readPixels(out);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), plain->size());
        const double skyRatio = meanStep(*result, sky) / meanStep(*plain, sky);
        const double treeRatio = meanStep(*result, trees) / meanStep(*plain, trees);
        EXPECT_LE(skyRatio, c.skyAtMost) << "sky " << skyRatio << ", trees " << treeRatio;
        EXPECT_GE(treeRatio, c.treesAtLeast) << "sky " << skyRatio << ", trees " << treeRatio;
    }
}
