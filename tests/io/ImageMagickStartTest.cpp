#include "io/ImageMagickStart.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <string>

namespace {

TEST(ImageMagickStart, ConfiguredPathWins) {
    boost::property_tree::ptree tree;
    tree.put("ImageMagick_path", "/opt/magick/bin");
    EXPECT_EQ(vusk::imageMagickStartPath(tree), "/opt/magick/bin");
}

TEST(ImageMagickStart, WithoutTheKeyTheExecutablePathIsUsed) {
    const boost::property_tree::ptree empty;
    const std::string path = vusk::imageMagickStartPath(empty);
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical("/proc/self/exe"));
}

TEST(ImageMagickStart, RunsOnceAndReturnsItsArgument) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(vusk::initImageMagick(7), 7);
    EXPECT_EQ(vusk::initImageMagick(), 0);
    // Without a settings file that asks for it, nothing is written.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
