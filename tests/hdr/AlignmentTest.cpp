/*
 * Tests how bracketed frames are aligned, from single steps up to whole runs. The steps are the
 * matching scale, the filters that thin out feature matches, the homography of a pair and the crop
 * to the common area. Whole runs move a photo by known transforms and expect alignFrames to find
 * the way back, or to leave the frames as they were when it can't. Tests that need the photo are
 * skipped when it isn't there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "hdr/Alignment.h"
#include "hdr/BracketFixtures.h"
#include "hdr/FeatureMatching.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;
using test::RGBImage;

// A 3 by 3 matrix of doubles, so moves can be multiplied and inverted like any homography.
cv::Mat translation(double dx, double dy) { return (cv::Mat_<double>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1); }

// OpenCV returns the rotation as 2 by 3 doubles. Copying it into the top rows of an identity
// writes through the row view and leaves 0, 0, 1 below, which makes the matrix invertible.
cv::Mat rotationAboutCentre(double degrees, double w, double h) {
    cv::Mat r =
        cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(w / 2), static_cast<float>(h / 2)), degrees, 1.0);
    cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
    r.copyTo(m.rowRange(0, 2));
    return m;
}

// Dividing by the third coordinate keeps this right for homographies with perspective, where it
// isn't 1. The matrix must hold doubles.
cv::Point2d mapped(const cv::Mat& h, cv::Point2d p) {
    const cv::Mat v = h * (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
    return {v.at<double>(0) / v.at<double>(2), v.at<double>(1) / v.at<double>(2)};
}

std::shared_ptr<RGBImage> photoOrSkip(int width) { return test::tahoePhoto(width); }

TEST(Alignment, RecoversKnownFrameTransforms) {
    const auto photo = photoOrSkip(480);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    const double w = photo->width(), h = photo->height();
    // Frame k shows the reference scene moved by moves[k].
    const std::vector<cv::Mat> moves = {translation(7.5, -4.25), cv::Mat::eye(3, 3, CV_64F),
                                        rotationAboutCentre(0.5, w, h)};
    const std::vector<double> stops = {-2.0, 0.0, 2.0};
    std::vector<HDRFrame> frames;
    for (int k = 0; k < 3; ++k)
        frames.push_back(test::frameOf(test::warped(*test::exposed(*linear, stops[k]), moves[k])));

    AlignmentResult result;
    // Frame 1 is the reference and the one that wasn't moved, so its expected transform is the
    // identity.
    alignFrames(frames, 1, true, &result);
    ASSERT_FALSE(result.failed);
    // The photo is small enough to be matched at full size.
    EXPECT_EQ(result.scale, 1.0f);
    ASSERT_EQ(result.frameTransforms.size(), 3u);
    const std::vector<cv::Point2d> corners = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int k = 0; k < 3; ++k) {
        // A frame's transform leads from the frame back to the reference, so it is the inverse of
        // the move that made the frame.
        const cv::Mat expected = moves[k].inv();
        // Corners lie farthest from the centre, where an error in the rotation shows most. Half a
        // pixel is allowed.
        for (const cv::Point2d& c : corners) {
            const cv::Point2d got = mapped(result.frameTransforms[k], c);
            const cv::Point2d want = mapped(expected, c);
            EXPECT_LT(cv::norm(got - want), 0.5) << "frame " << k << " corner " << c;
        }
    }
    // Every frame is cropped to the common area, by well under a tenth.
    for (const HDRFrame& f : frames) {
        EXPECT_EQ(f.image->size(), frames[0].image->size());
        EXPECT_GE(f.image->width(), 0.9 * w);
        EXPECT_GE(f.image->height(), 0.9 * h);
        // Frame 0 was shifted sideways by 7.5 pixels, so the common area must be narrower than the
        // photo. An equal width would mean that nothing was cropped.
        EXPECT_LT(f.image->width(), w);
    }
}

// The sizes alignFrames matches at, without making a full-size bracket.
TEST(Alignment, MatchingScaleAndCopySize) {
    struct Case {
        int width, height;
        float scale;
        cv::Size copy;
    };
    // The scale brings the shorter side down to 1024: for 6000 by 4000 it is 1024 / 4000 = 0.256,
    // and 6000 * 0.256 = 1536. A shorter side of exactly 1024 or less keeps scale 1, so small
    // frames aren't enlarged.
    for (const Case& c : {Case{6000, 4000, 0.256f, {1536, 1024}}, Case{4000, 6000, 0.256f, {1024, 1536}},
                          Case{2048, 1024, 1.0f, {2048, 1024}}, Case{800, 600, 1.0f, {800, 600}},
                          Case{3000, 2048, 0.5f, {1500, 1024}}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const float scale = alignmentScale(c.width, c.height);
        EXPECT_FLOAT_EQ(scale, c.scale);
        EXPECT_EQ(matchingCopySize(c.width, c.height, scale), c.copy);
    }
}

TEST(Alignment, IdenticalPairGivesTheIdentity) {
    const auto photo = photoOrSkip(256);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const cv::Mat small = imageDataToMat(photo->data(), photo->width(), photo->height());
    const auto [earlier, later] = prepareMatchImages(small, small);
    std::vector<cv::KeyPoint> a = detectFeatureKeypoints(earlier), b = detectFeatureKeypoints(later);
    cv::Mat homography;
    ASSERT_TRUE(findPairHomography(earlier, a, later, b, homography, 1.0f, photo->width(), photo->height()));
    ASSERT_EQ(homography.type(), CV_64F);
    // The norm takes all nine entries together. The next check maps a point far from the origin,
    // where small errors in the matrix grow into pixels.
    EXPECT_LT(cv::norm(homography - cv::Mat::eye(3, 3, CV_64F)), 0.05);
    EXPECT_LT(cv::norm(mapped(homography, {256, 192}) - cv::Point2d(256, 192)), 0.1);
}

TEST(Alignment, PairWithoutFeaturesKeepsTheIdentity) {
    const cv::Mat flat(64, 64, CV_8UC3, cv::Scalar(90, 90, 90));
    // A flat image has no corners to detect, so both keypoint lists are empty.
    std::vector<cv::KeyPoint> a = detectFeatureKeypoints(flat), b;
    cv::Mat homography;
    // Starts as true so that the false checked below must come from the call.
    bool found = true;
    const std::string log =
        test::captureLog([&] { found = findPairHomography(flat, a, flat, b, homography, 1.0f, 64, 64); });
    EXPECT_FALSE(found);
    // The matrix was empty before, so the call has to set it even when it fails. Exactly the
    // identity is needed because pair transforms are multiplied together, and a failed pair must
    // not change the product.
    EXPECT_EQ(cv::norm(homography - cv::Mat::eye(3, 3, CV_64F)), 0.0);
    EXPECT_NE(log.find("Not enough matches found between a pair of images (found 0)"), std::string::npos) << log;
}

// Keypoint i is point i, so a match of i with i joins the two positions of one made-up feature.
std::vector<cv::KeyPoint> pointsAt(const std::vector<cv::Point2f>& pts) {
    std::vector<cv::KeyPoint> keypoints;
    for (const cv::Point2f& p : pts) keypoints.emplace_back(p, 1.0f);
    return keypoints;
}

TEST(Alignment, DisplacementFilter) {
    struct Case {
        const char* name;
        int still, moved;  // matches with no displacement, and 50 pixels along x
        std::size_t kept;
    };
    // Nineteen matches pass untouched although nine of them jump. Without a jump 25 all stay,
    // while 30 lose their last tenth and keep 27. With 24 still and 6 moved, the cut falls at the
    // jump and leaves exactly the 24.
    for (const Case& c : {Case{"19 matches stay", 10, 9, 19}, Case{"no jump, too few deciles", 25, 0, 25},
                          Case{"no jump keeps nine tenths", 30, 0, 27}, Case{"jump cuts the moved", 24, 6, 24}}) {
        SCOPED_TRACE(c.name);
        std::vector<cv::Point2f> earlier, later;
        std::vector<cv::DMatch> matches;
        for (int i = 0; i < c.still + c.moved; ++i) {
            const cv::Point2f p(10.0f + i, 20.0f + 2.0f * i);
            earlier.push_back(p);
            later.push_back(i < c.still ? p : p + cv::Point2f(50.0f, 0.0f));
            // All distances are equal, so only the displacement can decide which matches go.
            matches.emplace_back(i, i, 0.1f);
        }
        // Puts the moved matches first, so the filter can't rely on its input being ordered by
        // displacement.
        std::reverse(matches.begin(), matches.end());
        filterMatchesByDisplacement(matches, pointsAt(earlier), pointsAt(later), 1000.0f, 800.0f);
        EXPECT_EQ(matches.size(), c.kept);
        // Which matches survive matters only where the cut falls between still and moved ones, as
        // in the last case. There, indexes below the still count are the ones that didn't move.
        if (c.moved == 0 || c.kept != static_cast<std::size_t>(c.still)) continue;
        for (const cv::DMatch& m : matches) EXPECT_LT(m.queryIdx, c.still);
    }
}

TEST(Alignment, RatioAndSymmetryFilters) {
    std::vector<std::vector<cv::DMatch>> lists = {
        {}, {{0, 1, 0.2f}}, {{1, 2, 0.5f}, {1, 3, 0.5f}}, {{2, 4, 0.0f}, {2, 5, 0.0f}}, {{3, 6, 0.3f}, {3, 7, 0.6f}}};
    // Rejected lists are emptied and not removed, so position i still belongs to query i. A lone
    // candidate goes because it has no second to be compared with, and two equal distances of 0.5
    // go because their ratio reaches the limit of 1. Two zero distances stay, so rewriting the
    // test as first < ratio * second would change the result: 0 < 0 is false.
    ratioTestFilter(lists, 1.0f);
    const std::vector<std::size_t> sizes = {0, 0, 0, 2, 2};
    for (std::size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(lists[i].size(), sizes[i]) << i;

    const std::vector<std::vector<cv::DMatch>> forward = {
        {{0, 5, 0.1f}}, {{1, 3, 0.1f}}, {}, {{3, 0, 0.1f}}, {{4, 1, 0.1f}}};
    const std::vector<std::vector<cv::DMatch>> reverse = {{{0, 3, 0.1f}}, {{1, 2, 0.1f}}, {}, {{3, 1, 0.1f}}, {},
                                                          {{5, 0, 0.1f}}};
    // Query 0 picks 5 and 5 picks 0, 1 and 3 pick each other, and so do 3 and 0. Query 4 picks 1,
    // but 1 picks 2, so it drops out. The result keeps the order of the forward lists.
    const std::vector<cv::DMatch> mutual = filterSymmetricMatches(forward, reverse);
    ASSERT_EQ(mutual.size(), 3u);
    EXPECT_EQ(mutual[0].queryIdx, 0);
    EXPECT_EQ(mutual[1].queryIdx, 1);
    EXPECT_EQ(mutual[2].queryIdx, 3);
}

// The mutual matches against their definition, on lists where the mutual
// ones are few among many (a large pair's), where every list takes part,
// and with empty lists and repeated indexes among them.
TEST(Alignment, SymmetryFilterKeepsExactlyTheMutualBestMatches) {
    struct Case {
        int forwardLists, reverseLists, trainRange;
        unsigned seed;
    };
    // In the first case forward matches can name indexes up to 599 while there are only 500
    // reverse lists, so an index must not be used for a lookup without a bounds check. The last
    // two cases have no lists at all on one side.
    const Case cases[] = {{400, 500, 600, 1}, {300, 300, 300, 2}, {50, 40, 8, 3}, {0, 20, 20, 4}, {20, 0, 20, 5}};
    for (const Case& c : cases) {
        std::uint32_t state = c.seed;
        // A small generator of its own gives the same lists on each platform. Unsigned overflow
        // wraps by definition, and the shift drops the low bits, which repeat quickly in this kind
        // of generator. The range must be above 0.
        const auto next = [&](int range) {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
        };
        const auto lists = [&](int count, int queries) {
            // About one list in five stays empty. Each of the others gets two candidates, of which
            // only the first may count as the best match.
            std::vector<std::vector<cv::DMatch>> out(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                if (next(5) != 0)
                    out[static_cast<std::size_t>(i)] = {{i, next(queries), 0.1f}, {i, next(queries), 0.2f}};
            return out;
        };
        const auto forward = lists(c.forwardLists, std::max(c.trainRange, 1));
        // At least 1, because next would otherwise divide by 0 in the case without forward lists.
        const auto reverse = lists(c.reverseLists, std::max(c.forwardLists, 1));
        std::vector<cv::DMatch> expected;
        // The plain definition, comparing each forward list with each reverse list. Stopping at
        // the first hit adds a forward match once at most, and the results come in forward order,
        // which the filter must keep as well.
        for (const auto& f : forward) {
            if (f.empty()) continue;
            for (const auto& b : reverse)
                if (!b.empty() && b[0].trainIdx == f[0].queryIdx && b[0].queryIdx == f[0].trainIdx) {
                    expected.push_back(f[0]);
                    break;
                }
        }
        const std::vector<cv::DMatch> mutual = filterSymmetricMatches(forward, reverse);
        ASSERT_EQ(mutual.size(), expected.size()) << c.seed;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(mutual[i].queryIdx, expected[i].queryIdx) << c.seed;
            EXPECT_EQ(mutual[i].trainIdx, expected[i].trainIdx) << c.seed;
        }
    }
}

TEST(Alignment, CropGeometry) {
    const cv::Size2f size(300.0f, 200.0f);
    const cv::Rect whole =
        innerCropRect(size, {cv::Point2f(0, 0), cv::Point2f(300, 0), cv::Point2f(300, 200), cv::Point2f(0, 200)});
    EXPECT_EQ(whole, cv::Rect(0, 0, 300, 200));
    // The corners run clockwise from the top left. The result follows them past the size given:
    // its right edge is at 310 for a width of 300.
    const cv::Rect shifted =
        innerCropRect(size, {cv::Point2f(10, 5), cv::Point2f(310, 5), cv::Point2f(310, 205), cv::Point2f(10, 205)});
    EXPECT_EQ(shifted, cv::Rect(10, 5, 300, 200));
    // The diagonals of a square with side 10 cross in its middle.
    const cv::Point2f cross = lineIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0});
    EXPECT_NEAR(cross.x, 5.0f, 1e-5f);
    EXPECT_NEAR(cross.y, 5.0f, 1e-5f);
}

// The transforms of one pair after the other on the calling thread: the
// match images, keypoints and homographies as findPairHomography gives them,
// with a frame that has no keypoints borrowing its neighbour's.
std::vector<cv::Mat> pairByPairTransforms(const std::vector<HDRFrame>& frames, int reference) {
    const int n = static_cast<int>(frames.size());
    const int w = frames[0].image->width(), h = frames[0].image->height();
    const float scale = alignmentScale(w, h);
    std::vector<cv::Mat> small(n);
    std::vector<std::vector<cv::KeyPoint>> keypoints(n);
    for (int i = 0; i < n; ++i)
        cv::resize(imageDataToMat(frames[i].image->data(), w, h), small[i], matchingCopySize(w, h, scale), 0, 0,
                   cv::INTER_LINEAR);
    std::vector<cv::Mat> pairs;
    for (int i = 1; i < n; ++i) {
        const auto [earlier, later] = prepareMatchImages(small[i - 1], small[i]);
        // A frame takes part in two pairs, once as the later and once as the earlier one.
        // Keypoints found in its first pair are reused in the second. If there were none, it is
        // tried again on the match image of the new pair.
        if (keypoints[i - 1].empty()) keypoints[i - 1] = detectFeatureKeypoints(earlier);
        if (keypoints[i].empty()) keypoints[i] = detectFeatureKeypoints(later);
        // Only the first frame borrows here, and only after the second has been searched.
        if (i == 1 && keypoints[0].empty()) keypoints[0] = keypoints[1];
        cv::Mat g;
        // The result isn't checked, because a pair that fails leaves the identity and the chain
        // goes on.
        findPairHomography(earlier, keypoints[i - 1], later, keypoints[i], g, scale, w, h);
        pairs.push_back(g);
    }
    std::vector<cv::Mat> transforms;
    for (int k = 0; k < n; ++k) {
        cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
        // Each pair leads from the later frame to the earlier one, so the product from left to
        // right leads from the higher frame to the lower. With reference 1, frame 3 gets pairs[1]
        // * pairs[2]. Frame 0 gets pairs[0], which leads the wrong way and is inverted below. For
        // the reference the loop doesn't run and the identity stays.
        for (int j = std::min(k, reference) + 1; j <= std::max(k, reference); ++j) t = t * pairs[j - 1];
        if (k < reference) t = t.inv(cv::DECOMP_LU);
        transforms.push_back(t);
    }
    return transforms;
}

// The frames and pairs run side by side and give every bit of the pair by
// pair transforms, also when a frame without features makes its neighbours
// borrow keypoints. The match indexes draw from the thread's random
// generator, which both runs start from the same state.
TEST(Alignment, SideBySideFramesGiveThePairByPairTransforms) {
    const auto photo = photoOrSkip(320);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    const double w = photo->width(), h = photo->height();
    const auto flat = test::solidImage(photo->width(), photo->height(), Px(0.3f));
    const auto scene = [&](double stops, const cv::Mat& move) {
        return test::frameOf(test::warped(*test::exposed(*linear, stops), move));
    };
    struct Case {
        const char* what;
        std::vector<HDRFrame> frames;
        int reference;
    };
    const std::vector<Case> cases = {
        {"four frames",
         {scene(-2, translation(3, 1)), scene(-1, cv::Mat::eye(3, 3, CV_64F)), scene(1, rotationAboutCentre(0.3, w, h)),
          scene(2, translation(-2, 2))},
         1},
        {"a flat frame inside",
         {scene(-2, translation(3, 1)), test::frameOf(flat), scene(0, cv::Mat::eye(3, 3, CV_64F)),
          scene(2, translation(-2, 2))},
         2},
        {"a flat first frame",
         {test::frameOf(flat), scene(0, cv::Mat::eye(3, 3, CV_64F)), scene(2, translation(1, 1))},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t seed = 0x5eed;
        cv::theRNG().state = seed;
        const std::vector<cv::Mat> want = pairByPairTransforms(c.frames, c.reference);
        // alignFrames replaces the images in the frames it is given, so it works on a copy of the
        // list.
        std::vector<HDRFrame> frames = c.frames;
        AlignmentResult result;
        // Set back to the same start, since the first run has already drawn from the generator on
        // this thread.
        cv::theRNG().state = seed;
        test::captureLog([&] { alignFrames(frames, c.reference, true, &result); });
        ASSERT_EQ(result.frameTransforms.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(cv::norm(result.frameTransforms[k], want[k], cv::NORM_INF), 0.0) << "frame " << k;
    }
}

TEST(Alignment, TooSmallCommonAreaLeavesEveryFrame) {
    const auto photo = photoOrSkip(256);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    // A shift of 40 out of 256 columns costs about 16 percent of the width, more than the tenth
    // that the first test stays under. Frame 0 gets its own copy, which leaves the photo free for
    // the comparison at the end.
    std::vector<HDRFrame> frames = {test::frameOf(photo->copy({0, 0, 0, 0})),
                                    test::frameOf(test::warped(*photo, translation(40.0, 0.0)))};
    // Keeps the pixels of frame 1, as nothing else holds them once the call can change the frame.
    const std::vector<Px> second(frames[1].image->data(), frames[1].image->data() + frames[1].image->area());
    AlignmentResult result;
    const std::string log = test::captureLog([&] { alignFrames(frames, 1, true, &result); });
    EXPECT_TRUE(result.failed);
    EXPECT_NE(log.find("Failed to align frame # 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to align frame # 1"), std::string::npos) << log;
    ASSERT_EQ(frames[0].image->size(), photo->size());
    EXPECT_TRUE(std::equal(photo->data(), photo->data() + photo->area(), frames[0].image->data()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), frames[1].image->data()));
}

TEST(Alignment, SingleFrameAndBadInput) {
    const auto image = test::solidImage(40, 30, Px(0.4f));
    image->at(5, 5) = Px(0.9f);
    std::vector<HDRFrame> single = {test::frameOf(image)};
    alignFrames(single, 0, true);
    ASSERT_EQ(single[0].image->size(), image->size());
    // Even a single frame gets a new image with equal pixels, so the caller's image isn't shared
    // with the result.
    EXPECT_NE(single[0].image, image);
    EXPECT_TRUE(std::equal(image->data(), image->data() + image->area(), single[0].image->data()));

    std::vector<HDRFrame> mixed = {test::frameOf(image), test::frameOf(test::solidImage(30, 30, Px(0.4f)))};
    const std::string log = test::captureLog([&] { alignFrames(mixed, 0, true); });
    // With frames of different sizes the call only logs: the frame still points to the very image
    // it was given.
    EXPECT_EQ(mixed[0].image, image);
    EXPECT_NE(log.find("[HDR] [Alignment]"), std::string::npos) << log;
}

}  // namespace
}  // namespace vusk
