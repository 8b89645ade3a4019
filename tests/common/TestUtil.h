// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vusk::test {

// Folder of real photos, profiles and LUTs; the tests that read it skip when
// it is absent (a clone without the shared data).
std::filesystem::path testDataDir();

// Path of a file under the test-data folder, or an empty path when it is missing.
std::filesystem::path testDataFile(const std::string& relative);

// The pool's idle bytes as its status gives them ("24MB", "0bytes").
std::string idleInPool();

// Runs fn and returns everything it wrote on standard error.
std::string captureStderr(const std::function<void()>& fn);

// The bytes of a JPEG file with its frame header claiming width x height
// (the first baseline, extended or progressive one); the data stay as they were.
std::string withClaimedJpegSize(std::string jpeg, int width, int height);

// A fresh, empty temporary folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace vusk::test

#define VUSK_REQUIRE_TESTDATA(var, relative) \
    const std::filesystem::path var = ::vusk::test::testDataFile(relative); \
    if (var.empty()) \
    GTEST_SKIP() << "test data " << (relative) << " not found under " << ::vusk::test::testDataDir() \
                 << " (set VUSK_TESTDATA to its folder)"
