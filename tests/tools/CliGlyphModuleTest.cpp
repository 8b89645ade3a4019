// A library installed without its glyph module: an export asked to carry
// debug text is written without it, exactly as with the overlay off, and the
// log names the module that could not be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/TestUtil.h"
#include "glrenderer/GlyphFace.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::RunResult;

TEST(CliGlyphModule, WithoutTheModuleDebugTextIsLeftOutAndLogged) {
    test::TempDir dir;
    const std::filesystem::path input = test::writeRgbJpeg(dir / "in.jpg", 200, 60);
    const struct {
        const char* what;
        bool overlay;
        bool withModule;  // in the library's folder
        bool textDrawn;
    } cases[] = {
        {"overlay off", false, false, false},
        {"overlay on, module missing", true, false, false},
        {"overlay on, module there", true, true, true},
    };
    const std::filesystem::path lonely = test::libraryAloneIn(dir.path());
    const std::filesystem::path withGlyphs = test::libraryAloneIn(dir / "with", {kGlyphModule});
    ASSERT_FALSE(lonely.empty() || withGlyphs.empty());
    std::string plain;
    for (const auto& c : cases) {
        const std::filesystem::path output = dir / "out.tif";
        std::filesystem::remove(output);
        // A settings folder of its own, so that its log holds this run alone.
        const std::filesystem::path settings = dir / (std::string("settings-") + std::to_string(&c - cases));
        std::filesystem::create_directories(settings);
        if (c.overlay)
            std::ofstream(settings / "settings.json") << R"({"DebugDrawer": {"enable": true, "resolution": true}})";
        const std::filesystem::path folder = c.withModule ? withGlyphs : lonely;
        const RunResult r = test::runCli("--quiet --settings " + quoted(settings.string()) + " --effect " +
                                             quoted("VUSKExposureEffect:Exposure=20") + " " + quoted(input.string()) +
                                             " " + quoted(output.string()),
                                         "LD_LIBRARY_PATH=" + quoted(folder.string()) + " ");
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        const auto written = test::readImageFile(output.string());
        ASSERT_TRUE(written) << c.what;
        ASSERT_EQ(written->size(), (_Size<int>{200, 60})) << c.what;
        // The text is white on the first line: only it can change the picture.
        std::string pixels(reinterpret_cast<const char*>(written->data()),
                           static_cast<std::size_t>(written->area()) * sizeof(PixelRGB<float>));
        if (plain.empty()) plain = pixels;
        EXPECT_EQ(pixels != plain, c.textDrawn) << c.what;

        const std::string log = test::readFileBytes(settings / "Logs" / "log_vusk.txt");
        const bool missingLogged = log.find("the debug text renderer is not available: cannot load " +
                                            (lonely / kGlyphModule).string()) != std::string::npos;
        EXPECT_EQ(missingLogged, c.overlay && !c.withModule) << c.what << ": " << log;
    }
}

}  // namespace
}  // namespace vusk
