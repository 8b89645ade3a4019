// The feature library the library loads when it first aligns a bracket:
// OpenCV's SIFT, FLANN matcher and homography fitting.
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include "hdr/FeatureLibrary.h"

namespace {

// Puts OpenCV's feature extraction, matching and homography fitting behind one interface. The
// object has no fields and its methods are const, so the exported function hands every caller the
// same static instance, which they must not delete. State such as trained descriptors lives in the
// matcher the caller holds and passes back to knnMatch.
class OpenCvFeatures final : public vusk::FeatureLibrary {
public:
    cv::Ptr<cv::Feature2D> sift() const override { return cv::SIFT::create(); }

    std::unique_ptr<cv::FlannBasedMatcher> kdTreeMatcher(int trees, int checks) const override {
        // More checks visit more leaves, for better matches at more cost; true sorts neighbours by
        // distance.
        return std::make_unique<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(trees),
                                                       cv::makePtr<cv::flann::SearchParams>(checks, 0.0f, true));
    }

    void knnMatch(cv::DescriptorMatcher& matcher, const cv::Mat& queries, std::vector<std::vector<cv::DMatch>>& matches,
                  int k) const override {
        // The false keeps a list for each query row, even an empty one, so matches[i] belongs to
        // query i.
        matcher.knnMatch(queries, matches, k, cv::noArray(), false);
    }

    cv::Mat findHomography(const cv::Mat& from, const cv::Mat& to, int method, double threshold,
                           std::vector<unsigned char>* inliers, int iterations, double confidence) const override {
        if (inliers) return cv::findHomography(from, to, method, threshold, *inliers, iterations, confidence);
        return cv::findHomography(from, to, method, threshold, cv::noArray(), iterations, confidence);
    }

    void convertPointsFromHomogeneous(const cv::Mat& points, std::vector<cv::Point2f>& out) const override {
        cv::convertPointsFromHomogeneous(points, out);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vusk::FeatureLibrary* vuskFeatureLibrary() {
    static const OpenCvFeatures library;
    return &library;
}
