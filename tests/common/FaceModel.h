// The 68-point face-landmark predictor for the tests that detect real faces:
// resources/face_model_68.dat of the source tree, which scripts/install-deps
// links to the predictor of the libdlib-data package. Such tests skip with a
// message when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace vusk::test {

inline std::filesystem::path faceModelPath() {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::path(VUSK_SOURCE_DIR) / "resources" / "face_model_68.dat";
    return std::filesystem::exists(path, ec) ? path : std::filesystem::path();
}

}  // namespace vusk::test

#define VUSK_REQUIRE_FACE_MODEL(var) \
    const std::filesystem::path var = ::vusk::test::faceModelPath(); \
    if (var.empty()) \
    GTEST_SKIP() << "no face-landmark model at " VUSK_SOURCE_DIR \
                    "/resources/face_model_68.dat" \
                    " (scripts/install-deps links it from the libdlib-data package)"
