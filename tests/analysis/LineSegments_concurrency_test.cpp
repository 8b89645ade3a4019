// Detections running at the same time share only the reciprocal table of the
// false-alarm count; each must find what a lone detection finds.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <thread>
#include <vector>

#include "analysis/LineSegmentDetector.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"

using namespace vusk;

namespace {

std::vector<float> segmentsOf(const std::vector<float>& rgb, int w, int h) {
    float* out = nullptr;
    const int n = detectLineSegmentsRGB(rgb.data(), w, h, &out, 1.0f);
    std::vector<float> copy(out, out + 5 * n);
    MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(out));
    return copy;
}

}  // namespace

TEST(LineSegmentsConcurrencyTest, EightDetectionsAgree) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    // A quarter of the photo keeps the race detector's run short; it still holds trunks and roof lines.
    photo.resize(Magick::Geometry(photo.columns() / 2, photo.rows() / 2));
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());

    constexpr int kThreads = 8;
    std::vector<std::vector<float>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = segmentsOf(rgb, w, h); });
    for (auto& t : threads) t.join();
    const auto alone = segmentsOf(rgb, w, h);
    EXPECT_FALSE(alone.empty());
    for (const auto& r : results) EXPECT_EQ(r, alone);
}
