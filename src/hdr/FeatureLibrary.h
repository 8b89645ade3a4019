// OpenCV's feature detection, matching and homography fitting behind a small
// interface: the calib3d, features2d and flann modules are loaded from a
// module of their own (libvusk_features.so, beside the library) when a
// bracket is first aligned, so a run that aligns none does not pay for them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace vusk {

class FeatureLibrary {
public:
    virtual ~FeatureLibrary() = default;
    // cv::SIFT::create() with its defaults.
    virtual cv::Ptr<cv::Feature2D> sift() const = 0;
    // A FLANN matcher over KD-trees (trees, then checks, eps 0, sorted).
    virtual std::unique_ptr<cv::FlannBasedMatcher> kdTreeMatcher(int trees, int checks) const = 0;
    // matcher.knnMatch(queries, matches, k) without a mask, compact off.
    virtual void knnMatch(cv::DescriptorMatcher& matcher, const cv::Mat& queries,
                          std::vector<std::vector<cv::DMatch>>& matches, int k) const = 0;
    // cv::findHomography with the same arguments.
    virtual cv::Mat findHomography(const cv::Mat& from, const cv::Mat& to, int method, double threshold,
                                   std::vector<unsigned char>* inliers, int iterations, double confidence) const = 0;
    // cv::convertPointsFromHomogeneous.
    virtual void convertPointsFromHomogeneous(const cv::Mat& points, std::vector<cv::Point2f>& out) const = 0;
};

// The module's entry: the process-wide library object.
using FeatureLibraryEntry = const FeatureLibrary* (*)();
inline constexpr const char* kFeatureLibraryEntry = "vuskFeatureLibrary";

// The module's library, loaded on the first call; null with the reason in
// whyNot when the module cannot be loaded.
const FeatureLibrary* featureLibrary(std::string& whyNot);
// The same, throwing std::runtime_error with the reason.
const FeatureLibrary& loadedFeatureLibrary();

}  // namespace vusk
