#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "common/TestUtil.h"
#include "frame/Globals.h"
#include "io/ImageMagickStart.h"

namespace {

// Run only in a child started by the tests below: reports the library-wide
// defaults and starts the codec library as the first decode would.
TEST(LoadTimeProbe, DISABLED_Report) {
    vusk::initImageMagick();
    std::cout << "lut defaults: " << (vusk::defaultLutInterpolate() ? "interpolate" : "nearest") << " "
              << vusk::defaultLutSize() << std::endl;
}

// Starts this test program again with the given environment prefix and
// returns what the probe and the library's load wrote on standard output.
std::string runProbe(const std::string& environment) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = environment + " '" + self + "' --gtest_also_run_disabled_tests" +
                                " --gtest_filter=LoadTimeProbe.DISABLED_Report 2>/dev/null";
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

TEST(LoadTime, DefaultsWithoutASettingsFile) {
    const std::string out = runProbe("env -u VUSK_SETTINGS_FILE");
    EXPECT_NE(out.find("lut defaults: interpolate 4096\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Magick initialized!"), std::string::npos) << out;
}

TEST(LoadTime, SettingsFileDecidesTheDefaults) {
    vusk::test::TempDir dir;
    const auto file = dir / "settings.json";
    std::ofstream(file) << R"({"default_lut_size": 1024, "default_lut_interpolate": false,)"
                        << R"( "ImageMagick_path": "/opt/magick/bin", "verbose_level": 1})";
    const std::string out = runProbe("VUSK_SETTINGS_FILE='" + file.string() + "'");
    EXPECT_NE(out.find("lut defaults: nearest 1024\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Magick initialized! Path: /opt/magick/bin\n"), std::string::npos) << out;
}

}  // namespace
