#include <gtest/gtest.h>

#include "common/ImageFixtures.h"
#include "faces/FaceDetection.h"
#include "faces/SkyDetection.h"
#include "io/ImageDetectors.h"
#include "io/ImageSource.h"

using namespace vusk;

namespace {

// The registration outlives a single test, and the lambdas hold references to locals of the test
// body, so they must not stay registered once it has ended.
class ImageDetectorsTest : public testing::Test {
protected:
    // The library's own detectors come back for the tests that follow.
    void TearDown() override { registerImageDetectors({detectFaceLandmarks, detectSky}); }
};

}  // namespace

TEST_F(ImageDetectorsTest, SourcesRunTheRegisteredDetectorsOnce) {
    int faceRuns = 0;
    _Size<int> developedSize;
    registerImageDetectors({[&](DetectorImage image) {
                                ++faceRuns;
                                // Two faces stand for a valid image and none for a null one, so
                                // the size check below also proves that pixels arrived.
                                return std::vector<FaceLandmarks>(image ? 2 : 0);
                            },
                            [&](DetectorImage image, const DetectorDevelop& develop) {
                                developedSize = develop(image)->size();
                                SkyDetectionResult result;
                                result.coverage = 0.25f;
                                return result;
                            }});
    const ImageSource source(test::makeGradientImage(16, 8), std::make_shared<ImageMetadata>());
    EXPECT_EQ(source.getFaces().first.size(), 2u);
    EXPECT_EQ(source.getFaces().second, _Size<int>(16, 8));
    EXPECT_EQ(faceRuns, 1) << "the deferred detection runs once";
    EXPECT_EQ(source.getSky().coverage, 0.25f);
    EXPECT_EQ(developedSize, _Size<int>(16, 8)) << "the sky detector develops through the source";
}

TEST_F(ImageDetectorsTest, NothingIsFoundWithoutDetectors) {
    registerImageDetectors({});
    const ImageSource source(test::makeGradientImage(4, 4), std::make_shared<ImageMetadata>());
    EXPECT_TRUE(source.getFaces().first.empty());
    EXPECT_EQ(source.getSky().mask, nullptr);
    EXPECT_EQ(source.getSky().coverage, 0.0f);
}
