// `vusk` finds a camera's colour profile through the registry: inside a DNG
// it takes the file's own profile; for another raw name it takes the packed
// profile of the internal folder under its resources folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/NameHash.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

std::shared_ptr<const ImageDataRGBf> readJpeg(const fs::path& path) {
    const ImageResult r = ImageReader::readNonRaw(path.string());
    return r.image ? r.image->imageData({}, {}, false) : nullptr;
}

double meanDifference(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto& p = a.at(x, y);
            const auto& q = b.at(x, y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(CameraProfileCliTest, DngUsesItsOwnProfileAndOtherRawNamesThePackedOne) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    test::TempDir dir, resources, bare;
    // The packed profile of the camera, built from the DNG's own profile.
    fs::create_directory(dir / "source");
    fs::copy_file(dng, dir / "source" / "canon_eos_6d.dng");
    const fs::path internal = resources / "CameraProfiles";
    fs::create_directory(internal);
    testing::internal::CaptureStdout();
    CamerasProfiles::devBuildDCPDatabase((internal / "").string(), (dir / "source").string(), "");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fs::exists(internal / (std::to_string(nameHash("canoneos6d")) + ".fpycp")));
    fs::copy_file(dng, dir / "canon_eos_6d.nef");
    const std::string loaded = "[Raw opening] Internal YCP Profile loaded: " + (internal / "").string();

    // Each run has its own settings folder, so its log file is its own; the
    // comments reach it, where the registry names the profile it loaded.
    std::string log;
    const auto develop = [&](const fs::path& input, const test::TempDir& resourcesDir, const std::string& name) {
        const fs::path settings = dir / (name + "-settings");
        fs::create_directory(settings);
        std::ofstream(settings / "settings.json") << R"({"log_level": 0})";
        const fs::path out = dir / (name + ".jpg");
        const test::RunResult r = test::runCli("--quiet --settings " + test::quoted(settings.string()) +
                                               " --resources " + test::quoted(resourcesDir.path().string()) + " " +
                                               test::quoted(input.string()) + " " + test::quoted(out.string()));
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
        std::ifstream in(settings / "Logs" / "log_vusk.txt", std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), {});
        return readJpeg(out);
    };
    const auto embedded = develop(dng, resources, "embedded");
    const auto packed = develop(dir / "canon_eos_6d.nef", resources, "packed");
    EXPECT_NE(log.find(loaded), std::string::npos) << log;
    const auto none = develop(dir / "canon_eos_6d.nef", bare, "none");
    EXPECT_EQ(log.find("Internal YCP Profile loaded"), std::string::npos) << log;
    ASSERT_TRUE(embedded && packed && none);
    ASSERT_EQ(embedded->size(), packed->size());
    ASSERT_EQ(embedded->size(), none->size());
    // The packed copy holds the same matrices and maps; it lacks the DNG's
    // tone curve, so the pictures are close but not equal. Without any
    // profile the picture is another one again.
    EXPECT_LT(meanDifference(*packed, *embedded), 0.03);
    EXPECT_GT(meanDifference(*packed, *none), 1e-3);
}
