/*
 * Gives the test programs their data folder, temporary folders, captured error output and altered
 * JPEG bytes. Lookups for optional data report absence by an empty path, so a caller can skip
 * instead of fail.
 */
#include "common/TestUtil.h"

#include <cstdlib>
#include <random>
#include <unistd.h>

#include "core/MemoryManager.h"

namespace vusk::test {

std::filesystem::path testDataDir() {
    // The environment variable wins over the folder compiled in as VUSK_TESTDATA_DIR.
    if (const char* env = std::getenv("VUSK_TESTDATA")) return env;
    return VUSK_TESTDATA_DIR;
}

std::filesystem::path testDataFile(const std::string& relative) {
    std::error_code ec;
    auto p = testDataDir() / relative;
    return std::filesystem::exists(p, ec) ? p : std::filesystem::path();
}

std::string idleInPool() {
    const std::string status = MemoryManager::instance()->getStatus();
    const std::size_t end = status.find(" idle");
    // Searches backwards from " idle" to the nearest "| ", so "... | 24MB idle" yields "24MB".
    const std::size_t begin = status.rfind("| ", end) + 2;
    return status.substr(begin, end - begin);
}

std::string captureStderr(const std::function<void()>& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vusk-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the template has to be a writable string.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string withClaimedJpegSize(std::string jpeg, int width, int height) {
    // Starts past the two-byte start marker; the bound keeps i + 8 inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) != 0xff || marker < 0xc0 || marker > 0xc2) continue;
        // Marker, length and precision take five bytes, then height and width follow, high byte
        // first: 300 becomes 1, 44.
        jpeg[i + 5] = static_cast<char>(height >> 8);
        jpeg[i + 6] = static_cast<char>(height & 0xff);
        jpeg[i + 7] = static_cast<char>(width >> 8);
        jpeg[i + 8] = static_cast<char>(width & 0xff);
        break;
    }
    return jpeg;
}

}  // namespace vusk::test
