#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/ImageSourceRaw.h"

namespace vusk::test {
namespace {

// The destructor stops the background load and waits for it; host threads
// reading the source meanwhile see whole values.
TEST(ImageSourceRawConcurrency, DestroyingTheSourceMidLoadStopsTheLoad) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto picture = linearPhoto(photo.string(), 120);
    ASSERT_TRUE(picture);
    TempDir dir;
    const std::string path = (dir / "p.dng").string();
    DngOptions options;
    options.previewWidth = 60;
    ASSERT_TRUE(writeDng(path, *picture, options));
    for (int round = 0; round < 3; ++round) {
        auto source = std::make_unique<ImageSourceRaw>(path, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
        EXPECT_EQ(source->errorCode(), OK);
        (void)source->status();
        (void)source->getImageData();
        (void)source->metadata();
        source.reset();
    }
}

}  // namespace
}  // namespace vusk::test
