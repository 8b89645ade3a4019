/*
 * Checks how a file is identified, by an identifier built from path and size and by a digest of
 * its content, along with the defaults of an image result. Test files are written into a temporary
 * folder with predictable bytes, so the expected digest is computed from the same bytes in memory.
 * Paths that cannot be hashed must give an empty digest and a message on standard error, and must
 * do so without blocking.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "core/Sha3.h"
#include "io/ImageReaderTypes.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

// Byte i is the low byte of 31 * i + 7, giving 7, 38, 69 and so on. The temporary stream is
// destroyed at the end of its statement, so the file is flushed and closed before the caller reads
// it.
std::vector<char> writeFile(const fs::path& path, std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// Runs fn with the working folder changed, restoring it afterwards.
template <typename Fn>
void inFolder(const fs::path& folder, Fn fn) {
    // The working folder belongs to the whole process, so no other thread should resolve relative
    // paths while fn runs.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    fn();
    fs::current_path(previous);
}

}  // namespace

TEST(FileIdentityTest, IdentifierIsPathUnderscoreSize) {
    test::TempDir dir;
    writeFile(dir / "photo.jpg", 1234);
    // The identifier keeps the path as it was passed in; a relative path is not made absolute.
    inFolder(dir.path(), [] { EXPECT_EQ(fileIdentifier("photo.jpg"), "photo.jpg_1234"); });
    const std::string absolute = (dir / "photo.jpg").string();
    EXPECT_EQ(fileIdentifier(absolute), absolute + "_1234");
    writeFile(dir / "empty.tif", 0);
    EXPECT_EQ(fileIdentifier((dir / "empty.tif").string()), (dir / "empty.tif").string() + "_0");
    // A file whose size cannot be read gets -1 in the size position, which keeps it distinct from
    // an empty file with 0.
    EXPECT_EQ(fileIdentifier((dir / "missing.jpg").string()), (dir / "missing.jpg").string() + "_-1");
}

TEST(FileIdentityTest, IdentifierKeepsSizesOfTwoGibibytesAndMore) {
    test::TempDir dir;
    const fs::path big = dir / "big.tif";
    std::ofstream(big, std::ios::binary).put('x');
    // A sparse file: no disk space is used for the hole.
    fs::resize_file(big, (std::uintmax_t{1} << 31) + 5);
    // 2^31 + 5 is 2147483653. Held in a signed 32-bit integer it would turn into -2147483643.
    EXPECT_EQ(fileIdentifier(big.string()), big.string() + "_2147483653");
}

TEST(FileIdentityTest, HashIsTheDigestOfTheWholeFile) {
    test::TempDir dir;
    // The sizes lie just below, on and just above 1024, on a multiple of it, and at 5000, which
    // leaves a remainder of 904 after four blocks of 1024.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
                             std::size_t{2048}, std::size_t{5000}}) {
        const fs::path path = dir / (std::to_string(size) + ".bin");
        const std::vector<char> bytes = writeFile(path, size);
        const std::string expected = Sha3(256).hash(bytes.data(), bytes.size());
        const std::string digest = fileHash(path.string());
        EXPECT_EQ(digest, expected) << size << " bytes";
        // 256 bits are 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(digest.size(), 64u);
        EXPECT_EQ(fileHash(path.string()), digest) << "a second call on the unchanged file";
    }
    // A fixed value that does not depend on the Sha3 class used above. An empty file has a real
    // digest, unlike a failed read, which gives an empty string.
    EXPECT_EQ(fileHash((dir / "0.bin").string()), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

TEST(FileIdentityTest, HashOfAFileWithoutContentOfItsOwnIsAnErrorNotTheEmptyDigest) {
    test::TempDir dir;
    const fs::path fifo = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir / "big.tif";
    std::ofstream(big, std::ios::binary).put('x');
    // Sparse: no disk space, and refused before a byte is read.
    fs::resize_file(big, kMaxHashedFileBytes + 1);
    struct Case {
        const char* name;
        std::string path;
        std::string words;  // after the path on standard error
    };
    const Case cases[] = {
        {"a missing file", (dir / "missing.jpg").string(), ""},
        {"a folder", dir.path().string(), " (not a regular file)"},
        // No writer ever opens it: the call must not wait for one.
        {"a pipe", fifo.string(), " (not a regular file)"},
        {"an endless device", "/dev/zero", " (not a regular file)"},
        {"a file beyond the bound", big.string(), " (larger than 8 GiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On its own thread with a bounded wait, so that a call that never
        // ends fails the test instead of holding it.
        auto result = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
        std::future<std::pair<std::string, std::string>> done = result->get_future();
        // The thread is detached and may outlive this function after a timeout, so it shares
        // ownership of the promise and holds its own copy of the path instead of referring to the
        // loop variable.
        std::thread([result, path = c.path] {
            // The start value differs from the expected empty string, so the check below proves
            // that fileHash returned one.
            std::string digest = "unset";
            const std::string err = test::captureStderr([&] { digest = fileHash(path); });
            result->set_value({digest, err});
        }).detach();
        // A timeout has to leave the test here, because done.get() would wait without a bound.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the hash never ended";
        const auto [digest, err] = done.get();
        EXPECT_EQ(digest, "");
        // Empty words select the message for a file that cannot be opened. A pipe, for example,
        // gives "  Cannot read file: ", its path and " (not a regular file)".
        EXPECT_EQ(err, (c.words.empty() ? "  Cannot open file: " : "  Cannot read file: ") + c.path + c.words + "\n");
    }
}

TEST(ImageResultTest, StartsAsUnknownErrorWithoutImage) {
    const ImageResult result;
    // The default is an error, so a result that nobody filled in cannot pass for success.
    EXPECT_EQ(result.errorCode, UNKNOWN_ERROR);
    EXPECT_EQ(result.image, nullptr);
    EXPECT_TRUE(hasFlag(FAST_RAW_OPENING | THUMBNAIL_FIRST, THUMBNAIL_FIRST));
    EXPECT_FALSE(hasFlag(FAST_RAW_OPENING | THUMBNAIL_FIRST, DEVELOP));
}
