// Registration of two neighbouring frames of a bracket: comparable 8-bit
// images, keypoints and descriptors, matches both ways through a FLANN
// matcher, filtered (ratio test, mutual best, displacement distribution,
// descriptor distance), and the RANSAC homography that maps the later frame's
// full-resolution pixels onto the earlier frame's.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace vusk {

// Detection and description behind one small interface. The library's
// features are SIFT with descriptors scaled to unit length, so the fixed
// descriptor distance limit of the matching keeps its meaning.
class FeatureDetector {
public:
    virtual ~FeatureDetector() = default;
    virtual std::vector<cv::KeyPoint> detect(const cv::Mat& image) const = 0;
    // May drop keypoints it cannot describe.
    virtual void compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) const = 0;
    // detect's keypoints with the descriptors compute gives them on the same
    // image, from one pass where it can.
    virtual std::vector<cv::KeyPoint> detectDescribed(const cv::Mat& image, cv::Mat& descriptors) const = 0;
};

std::unique_ptr<FeatureDetector> makeFeatureDetector();

// The two 8-bit match images of a pair of CV_32FC3 RGB frames: the earlier
// brightness-matched to the later (on blue, green, red ordered data), the
// later as it is.
std::pair<cv::Mat, cv::Mat> prepareMatchImages(const cv::Mat& earlierSmall, const cv::Mat& laterSmall);

std::vector<cv::KeyPoint> detectFeatureKeypoints(const cv::Mat& image);
std::vector<cv::KeyPoint> detectDescribedKeypoints(const cv::Mat& image, cv::Mat& descriptors);

// One pair's matching in stages, so that a bracket's pairs run side by side.
// The match indexes are FLANN's randomized trees, which draw from the
// building thread's OpenCV random generator: the trees (and the matches)
// are those of one pair after the other on the aligning thread, which
// buildPairIndexesInOrder gives. The other stages run on any thread and use
// all cores themselves.
struct PairMatching {
    std::vector<cv::KeyPoint> earlierKeypoints, laterKeypoints;
    cv::Mat earlierDescriptors, laterDescriptors;
    // Set when the descriptors are already those of the pair's image.
    bool earlierDescribed = false, laterDescribed = false;
    // Trained on the later (forward) and the earlier (reverse) descriptors.
    std::unique_ptr<cv::FlannBasedMatcher> forwardMatcher, reverseMatcher;
    std::vector<std::vector<cv::DMatch>> forward, reverse;
    std::string failure, forwardFailure, reverseFailure;
};
// The descriptors of both keypoint lists; a list left empty takes the
// other's keypoints (and the pair will find no matches).
void describePair(const cv::Mat& earlierImage, const cv::Mat& laterImage, PairMatching& pair);
void buildPairIndexes(PairMatching& pair);
// buildPairIndexes for every pair in order on this thread, the indexes
// built side by side: each on a generator set to the state the one thread's
// would have had, which ends as that thread's would.
void buildPairIndexesInOrder(std::vector<PairMatching>& pairs);
// The two best matches of every descriptor both ways.
void searchPair(PairMatching& pair);
// findPairHomography's answer from the searched pair.
bool pairHomography(PairMatching& pair, cv::Mat& homography, float scale, int width, int height);

// True with the homography found (3 x 3, CV_64F, full-resolution later onto
// earlier coordinates), fitted again on every mutual match it explains; false with the identity and an error line when
// the pair cannot be registered. Either keypoint list may be changed.
bool findPairHomography(const cv::Mat& earlierImage, std::vector<cv::KeyPoint>& earlierKeypoints,
                        const cv::Mat& laterImage, std::vector<cv::KeyPoint>& laterKeypoints, cv::Mat& homography,
                        float scale, int width, int height);

// Clears every list with fewer than two entries or whose best distance over
// its second is ratio or more (a quotient that is not a number keeps it).
void ratioTestFilter(std::vector<std::vector<cv::DMatch>>& lists, float ratio);

// The forward best matches confirmed by the reverse best match, in ascending
// order of the forward query.
std::vector<cv::DMatch> filterSymmetricMatches(const std::vector<std::vector<cv::DMatch>>& forward,
                                               const std::vector<std::vector<cv::DMatch>>& reverse);

// From 20 matches up: finds the decile at which the spread of displacements
// along x (then y) jumps and drops the matches beyond it.
void filterMatchesByDisplacement(std::vector<cv::DMatch>& matches, const std::vector<cv::KeyPoint>& earlier,
                                 const std::vector<cv::KeyPoint>& later, float width, float height);

}  // namespace vusk
