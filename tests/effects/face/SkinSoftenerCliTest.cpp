// The skin softener through the command-line host, on a real portrait.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/FaceModel.h"
#include "common/TestUtil.h"
#include "faces/FaceDetectionCache.h"
#include "faces/FaceModels.h"
#include "filters/BoxFilter.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// The Rec. 601 luma weights; they add up to 1, so a grey pixel keeps its value.
float luma(const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

struct SkinMeasure {
    double detail = 0.0;  // mean |luma - its 3 x 3 mean|
    double brightness = 0.0;
    std::uint64_t n = 0;
};

// Averages fine texture and brightness over the skin. The image and the mask must have the same
// size, as one index walks both.
SkinMeasure measure(const ImageDataRGBf& image, const MaskImage& skin) {
    const int w = image.width(), h = image.height();
    std::vector<float> l(image.area()), mean(image.area());
    for (std::uint64_t i = 0; i < image.area(); ++i) l[i] = luma(image.data()[i]);
    // Radius 1 gives the 3 x 3 mean. It is taken over the whole image, so skin pixels at the
    // border also see neighbours that are not skin.
    boxFilter(mean.data(), l.data(), w, h, 1);
    SkinMeasure m;
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < image.area(); ++i) {
        // Leaves out the soft edge of the mask, where skin mixes with other things.
        if (skin.data()[i] < 0.9f) continue;
        m.detail += std::fabs(l[i] - mean[i]);
        m.brightness += l[i];
        ++n;
    }
    m.n = n;
    // With no skin pixels both values stay 0, and the strict comparison in the test then fails
    // instead of passing by accident.
    if (n > 0) m.detail /= static_cast<double>(n), m.brightness /= static_cast<double>(n);
    return m;
}

TEST(SkinSoftenerCli, FaceDetectionSoftensTheSkinOfAPortraitAndKeepsItsBrightness) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/immich_curie_portrait.jpg");
    VUSK_REQUIRE_FACE_MODEL(model);
    test::TempDir dir;
    const std::string input = (dir / "portrait.png").string();
    ASSERT_TRUE(test::writeReducedCopy(photo.string(), input, 600));
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plainPath = (dir / "plain.tif").string(), softPath = (dir / "soft.tif").string();
    // The reference run has no effect but uses the same reduced input.
    auto r = runCli(folders + quoted(input) + " " + quoted(plainPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runCli(folders + "--effect " + quoted("VUSKSkinSoftenerEffect:Use face detection=5") + " " + quoted(input) +
               " " + quoted(softPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto plain = test::readImageFile(plainPath), soft = test::readImageFile(softPath);
    ASSERT_TRUE(plain && soft);
    ASSERT_EQ(plain->size(), soft->size());

    loadFaceLandmarksModel(model.string());
    const auto faces = detectFacesCached(plain);
    ASSERT_TRUE(faces && !faces->faces.empty() && faces->skinMask) << "the portrait has a face";
    // Both pictures are measured with the mask found in the plain one, so the same pixels are
    // compared.
    const SkinMeasure before = measure(*plain, *faces->skinMask), after = measure(*soft, *faces->skinMask);
    // Texture has to fall by more than a tenth, while the mean brightness may shift by at most one
    // 8-bit step, about 0.0039.
    EXPECT_LT(after.detail, 0.9 * before.detail) << "over " << before.n << " skin pixels";
    EXPECT_NEAR(after.brightness, before.brightness, 1.0 / 255.0);
}

}  // namespace
}  // namespace vusk
