#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/TestUtil.h"
#include "core/Sha3.h"
#include "io/ImageReaderTypes.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

std::vector<char> writeFile(const fs::path& path, std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// Runs fn with the working folder changed, restoring it afterwards.
template <typename Fn>
void inFolder(const fs::path& folder, Fn fn) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    fn();
    fs::current_path(previous);
}

}  // namespace

TEST(FileIdentityTest, IdentifierIsPathUnderscoreSize) {
    test::TempDir dir;
    writeFile(dir / "photo.jpg", 1234);
    inFolder(dir.path(), [] { EXPECT_EQ(fileIdentifier("photo.jpg"), "photo.jpg_1234"); });
    const std::string absolute = (dir / "photo.jpg").string();
    EXPECT_EQ(fileIdentifier(absolute), absolute + "_1234");
    writeFile(dir / "empty.tif", 0);
    EXPECT_EQ(fileIdentifier((dir / "empty.tif").string()), (dir / "empty.tif").string() + "_0");
    EXPECT_EQ(fileIdentifier((dir / "missing.jpg").string()), (dir / "missing.jpg").string() + "_-1");
}

TEST(FileIdentityTest, IdentifierKeepsSizesOfTwoGibibytesAndMore) {
    test::TempDir dir;
    const fs::path big = dir / "big.tif";
    std::ofstream(big, std::ios::binary).put('x');
    // A sparse file: no disk space is used for the hole.
    fs::resize_file(big, (std::uintmax_t{1} << 31) + 5);
    EXPECT_EQ(fileIdentifier(big.string()), big.string() + "_2147483653");
}

TEST(FileIdentityTest, HashIsTheDigestOfTheWholeFile) {
    test::TempDir dir;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
                             std::size_t{2048}, std::size_t{5000}}) {
        const fs::path path = dir / (std::to_string(size) + ".bin");
        const std::vector<char> bytes = writeFile(path, size);
        const std::string expected = Sha3(256).hash(bytes.data(), bytes.size());
        const std::string digest = fileHash(path.string());
        EXPECT_EQ(digest, expected) << size << " bytes";
        EXPECT_EQ(digest.size(), 64u);
        EXPECT_EQ(fileHash(path.string()), digest) << "a second call on the unchanged file";
    }
    EXPECT_EQ(fileHash((dir / "0.bin").string()), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

TEST(FileIdentityTest, HashOfAnUnreadableFileIsAnErrorNotTheEmptyDigest) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.jpg").string();
    std::string digest = "unset";
    const std::string err = test::captureStderr([&] { digest = fileHash(missing); });
    EXPECT_EQ(digest, "");
    EXPECT_EQ(err, "  Cannot open file: " + missing + "\n");

    // A folder opens like a file on this platform but has no content.
    test::captureStderr([&] { digest = fileHash(dir.path().string()); });
    EXPECT_EQ(digest, "");
}

TEST(ImageResultTest, StartsAsUnknownErrorWithoutImage) {
    const ImageResult result;
    EXPECT_EQ(result.errorCode, UNKNOWN_ERROR);
    EXPECT_EQ(result.image, nullptr);
    EXPECT_TRUE(hasFlag(FAST_RAW_OPENING | THUMBNAIL_FIRST, THUMBNAIL_FIRST));
    EXPECT_FALSE(hasFlag(FAST_RAW_OPENING | THUMBNAIL_FIRST, DEVELOP));
}
