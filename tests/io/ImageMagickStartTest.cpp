#include "io/ImageMagickStart.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/MemoryManager.h"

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

// The codec's own accounts hold no more than the library's pixel limit (a
// system policy may hold them lower still), so a picture claiming more is
// refused before any pixel is allocated.
TEST(ImageMagickStart, ResourceLimitsFollowThePixelLimit) {
    using namespace MagickCore;
    vusk::initImageMagick();
    const std::uint64_t twoPictures = 2 * vusk::kMaxDecodedPixels * 4 * sizeof(std::uint16_t);
    struct Case {
        const char* name;
        ResourceType type;
        std::uint64_t most;
    };
    const Case cases[] = {
        {"area", AreaResource, vusk::kMaxDecodedPixels},
        {"width", WidthResource, vusk::kMaxDecodedSide},
        {"height", HeightResource, vusk::kMaxDecodedSide},
        {"memory", MemoryResource, twoPictures},
    };
    for (const auto& c : cases) {
        const MagickSizeType limit = GetMagickResourceLimit(c.type);
        EXPECT_GT(limit, 0u) << c.name;
        EXPECT_LE(limit, c.most) << c.name;
    }

    // 20000 x 20000 pixels, more than the area limit: refused before a pixel
    // is allocated, whatever claims the size.
    const MagickSizeType memoryBefore = GetMagickResource(MemoryResource);
    const MagickSizeType areaBefore = GetMagickResource(AreaResource);
    EXPECT_THROW(Magick::Image(Magick::Geometry(20000, 20000), Magick::Color("grey")), Magick::Error);
    EXPECT_EQ(GetMagickResource(MemoryResource), memoryBefore);
    EXPECT_EQ(GetMagickResource(AreaResource), areaBefore);
}

// A picture decoded, processed and written in one run reuses the pool's
// blocks for the codec's pixel caches instead of new memory each time.
TEST(ImageMagickStart, LargePixelCachesComeFromTheBufferPool) {
    vusk::initImageMagick();
    vusk::MemoryManager* pool = vusk::MemoryManager::instance();
    constexpr std::size_t kWidth = 1000, kHeight = 750;  // 6 MB of 16-bit RGBA
    unsigned char* released = pool->allocate(kWidth * kHeight * sizeof(Magick::PixelPacket));
    pool->free(released);
    {
        Magick::Image image(Magick::Geometry(kWidth, kHeight), Magick::Color("grey"));
        const Magick::PixelPacket* pixels = image.getConstPixels(0, 0, kWidth, kHeight);
        EXPECT_EQ(static_cast<const void*>(pixels), static_cast<const void*>(released));
    }
    // Given back with the picture.
    unsigned char* again = pool->allocate(kWidth * kHeight * sizeof(Magick::PixelPacket));
    EXPECT_EQ(again, released);
    pool->free(again);
}

}  // namespace
