/*
 * Exercises the network wrapper through its outcomes: a run before loading, a missing or
 * unreadable graph, a real detection, a failing session and the copying of outputs. Buffers are
 * filled with a marker value before a call and the log is captured around it, so a failed run has
 * to return false, log its line once and write nothing. A run needs a successful load first, and
 * initialized() tells the two states apart. The copy step is also fed with hand-made matrices,
 * which needs no graph file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "faces/FaceModels.h"
#include "faces/NetworkFixtures.h"
#include "faces/Segmentator.h"
#include "faces/SkyDetection.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// A timer line of Boost's default format ends its wall time with "s wall,".
constexpr const char* kTimerMark = "s wall, ";

// Marks elements that no call has written. It is compared exactly, so it must be a value that
// float holds without rounding.
constexpr float kUntouched = 7.0f;

// Makes copyOutput callable from a test, with no graph or session behind it.
struct SegmentatorProbe : Segmentator {
    using Segmentator::copyOutput;
};

struct FloatProbe : FaceDetectorNetwork {
    using FaceDetectorNetwork::copyOutput;
};

// A detector whose output is counted larger than the graph gives.
struct OverCountedDetector : FaceDetectorNetwork {
    // One element more than the graph delivers, so its output falls short of the count.
    // untouchedBuffer has room for this size, so even a mistaken copy would stay in bounds.
    std::uint64_t outputSize(_Size<int>) const override { return kDetections * kDetectionFields + 1; }
};

// The default size is one element longer than a full detection result; the spare last element
// reveals a write past the end.
std::vector<float> untouchedBuffer(std::size_t n = kDetections * kDetectionFields + 1) {
    return std::vector<float>(n, kUntouched);
}

bool allUntouched(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == kUntouched; });
}

}  // namespace

TEST(TensorflowNNTest, ARunBeforeLoadingFailsWithItsLineAndNoTimer) {
    FaceDetectorNetwork network;
    auto buffer = untouchedBuffer();
    const auto image =
        std::make_shared<const _ImageData<PixelRGB<float>>>(_Size<int>(4, 4), PixelRGB<float>(0.5f), TOLVA_RGB);
    // Starts as true so that the false below can only come from run.
    bool ok = true;
    const std::string out = captureLogAndOutput([&] { ok = network.run(image, buffer.data()); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(network.initialized());
    EXPECT_EQ(countOf(out, "Tensorflow model was not initialized."), 1) << out;
    EXPECT_EQ(countOf(out, kTimerMark), 0) << out;
    EXPECT_TRUE(allUntouched(buffer));
}

TEST(TensorflowNNTest, AMissingSegmentationGraphLogsItsPathOnceAndStaysQuiet) {
    TempDir dir;
    std::string out;
    // The outer capture takes whatever the load writes to stderr past the inner one, and that has
    // to be nothing.
    const std::string err =
        captureStderr([&] { out = captureLogAndOutput([&] { loadSegmentationModel(dir.path()); }); });
    EXPECT_EQ(err, "");
    const std::string path = (dir.path() / "SemanticMapping").string();
    EXPECT_EQ(countOf(out, "Cannot load model from: " + path + ". "), 1) << out;
    EXPECT_FALSE(segmentationModelLoaded());

    // No network: no sky work and no map.
    const auto image =
        std::make_shared<const _ImageData<PixelRGB<float>>>(_Size<int>(30, 20), PixelRGB<float>(0.5f), TOLVA_RGB);
    // Two labels do not fit a 30 x 20 image, so a refused run that resized or cleared the vector
    // would show in the comparison below.
    std::vector<std::int64_t> labels{5, 6};
    const std::string quiet = captureLogAndOutput([&] {
        EXPECT_FALSE(runSegmentation(image, labels));
        EXPECT_EQ(segmentImage(image), nullptr);
    });
    EXPECT_EQ(labels, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(quiet, "");
}

TEST(TensorflowNNTest, ANonGraphFileIsRefusedAndLeavesTheNetworkUnloaded) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it. Unlike in the missing graph case, the path exists and the content
    // is at fault.
    std::ofstream(dir / "SemanticMapping") << "not a graph";
    Segmentator network;
    const std::string out = captureLogAndOutput([&] { network.load(dir.path()); });
    EXPECT_EQ(countOf(out, "Cannot load model from: " + (dir.path() / "SemanticMapping").string()), 1) << out;
    EXPECT_FALSE(network.initialized());
}

TEST(TensorflowNNTest, TheRealFaceDetectorGraphFindsTheAstronautsFace) {
    VUSK_REQUIRE_TESTDATA(models, "models/opencv_face_detector_uint8.pb");
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    FaceDetectorNetwork network;
    captureLogAndOutput([&] { network.load(models.parent_path()); });
    ASSERT_TRUE(network.initialized());
    auto buffer = untouchedBuffer();
    bool ok = false;
    const auto image = detectorInput(photo, 300, 300);
    const std::string out = captureLogAndOutput([&] { ok = network.run(image, buffer.data()); });
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(countOf(out, kTimerMark), 1) << out;
    EXPECT_EQ(buffer[kDetections * kDetectionFields], kUntouched) << "nothing past the counted elements";
    // In the first detection, element 2 is the score and elements 3 to 6 are left, top, right and
    // bottom as fractions of the image. At 300 pixels, 0.35 to 0.53 is about 105 to 159 across.
    EXPECT_GT(buffer[2], 0.99f);
    const float box[4] = {0.35f, 0.11f, 0.53f, 0.35f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(buffer[static_cast<std::size_t>(3 + k)], box[k], 0.02f) << k;
}

TEST(TensorflowNNTest, FailedRunsLeaveTheBufferUntouched) {
    VUSK_REQUIRE_TESTDATA(models, "models/opencv_face_detector_uint8.pb");
    const auto image =
        std::make_shared<const _ImageData<PixelRGB<float>>>(_Size<int>(300, 300), PixelRGB<float>(0.0f), TOLVA_RGB);
    struct Case {
        const char* what;
        std::unique_ptr<TensorflowNN> network;
    };
    Case cases[] = {{"the graph without its text graph", std::make_unique<FaceDetectorNetwork>(false)},
                    {"an output shorter than counted", std::make_unique<OverCountedDetector>()}};
    for (Case& c : cases) {
        captureLogAndOutput([&] { c.network->load(models.parent_path()); });
        // Both networks load, so the failure below comes from the run itself and not from the
        // check for an unloaded model.
        ASSERT_TRUE(c.network->initialized()) << c.what;
        auto buffer = untouchedBuffer();
        bool ok = true;
        const std::string out = captureLogAndOutput([&] { ok = c.network->run(image, buffer.data()); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(countOf(out, "Tensorflow session failed: "), 1) << c.what << out;
        EXPECT_TRUE(allUntouched(buffer)) << c.what;
    }
}

TEST(TensorflowNNTest, OutputsAreCopiedOnlyWhenTheirTypeAndCountFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four classes scored over a 2 x 3 map: class k wins at pixel k, class 3 at the rest.
    const int scoresShape[] = {1, 4, 2, 3};
    cv::Mat scores(4, scoresShape, CV_32F, cv::Scalar(0.0f));
    float* s = scores.ptr<float>();
    // The planes of 6 scores follow one another by class, so class k at pixel k is element k * 6 +
    // k: class 2 at pixel 2 is element 14.
    for (int k = 0; k < 3; ++k) s[k * 6 + k] = 1.0f;
    // A score of 0.5 is enough to win, since the other classes score 0 at these pixels.
    for (int i = 3; i < 6; ++i) s[3 * 6 + i] = 0.5f;
    const int planeShape[] = {1, 1, 2, 3};
    cv::Mat plane(4, planeShape, CV_32F);
    // 2.9 and 3.2 both give 3, which truncation would not. NaN and 1e30 have no std::int64_t value
    // and converting them is undefined behaviour, so they have to be sorted out before the cast.
    const float planeValues[] = {0.0f, 2.9f, 3.2f, nan, -1.0f, 1e30f};
    std::copy(std::begin(planeValues), std::end(planeValues), plane.ptr<float>());
    // Also 6 elements, so a count of 6 fits and just the type is wrong.
    const cv::Mat bytes(2, 3, CV_8U, cv::Scalar(3));

    struct Case {
        const char* what;
        cv::Mat output;
        std::uint64_t count;
        bool copied;
        std::vector<std::int64_t> labels;
    };
    const Case cases[] = {
        {"score planes give the arg-max", scores, 6, true, {0, 1, 2, 3, 3, 3}},
        {"a label plane is rounded, non-labels become -1", plane, 6, true, {0, 3, 3, -1, -1, -1}},
        {"a short output", plane, 7, false, {}},
        {"bytes are no labels", bytes, 6, false, {}},
    };
    SegmentatorProbe segmentation;
    for (const Case& c : cases) {
        std::vector<std::int64_t> labels(8, 99);
        EXPECT_EQ(segmentation.copyOutput(c.output, labels.data(), c.count), c.copied) << c.what;
        std::vector<std::int64_t> expected = c.labels;
        // The two labels past the count of 6 must keep their 99.
        expected.resize(8, 99);
        // A refused output must leave all 8 labels alone, not merely the tail.
        if (!c.copied) expected.assign(8, 99);
        EXPECT_EQ(labels, expected) << c.what;
    }

    FloatProbe floats;
    auto buffer = untouchedBuffer(8);
    EXPECT_FALSE(floats.copyOutput(bytes, buffer.data(), 6));
    EXPECT_FALSE(floats.copyOutput(plane, buffer.data(), 7));
    EXPECT_TRUE(allUntouched(buffer));
    // A count below the output's size is accepted: the first 3 values are copied and element 3
    // keeps its marker. The values arrive unrounded, unlike labels.
    EXPECT_TRUE(floats.copyOutput(plane, buffer.data(), 3));
    EXPECT_EQ(buffer[1], 2.9f);
    EXPECT_EQ(buffer[3], kUntouched);
}
