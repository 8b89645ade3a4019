// Bracket alignment: every frame is registered to a reference frame by
// homographies between neighbouring frames, found on copies whose shorter
// side is at most 1024 pixels, and warped into the reference's geometry,
// cropped to the area all frames cover.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "hdr/HDRFrame.h"

namespace vusk {

// What an alignment found, for callers that want to look.
struct AlignmentResult {
    float scale = 1.0f;
    // Frame k's full-resolution coordinates onto the reference's (3 x 3 CV_64F).
    std::vector<cv::Mat> frameTransforms;
    // In reference coordinates; the whole first frame when failed.
    cv::Rect2d commonArea;
    bool failed = false;
};

// The scale of the matching copies: it brings the shorter side of a frame of
// width x height to at most 1024 pixels, and never enlarges.
float alignmentScale(int width, int height);
// The size of a frame's matching copy at that scale (products truncated).
cv::Size matchingCopySize(int width, int height, float scale);

// A CV_32FC3 copy of width x height packed pixels, and the reverse copy.
cv::Mat imageDataToMat(const PixelRGB<float>* pixels, int width, int height);
void matToImageData(const cv::Mat& matrix, PixelRGB<float>* pixels);

// Where the line through p1 and p2 meets the line through p3 and p4.
cv::Point2f lineIntersection(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4);

// The rectangle of the frame's aspect, centred on the centroid of its
// transformed corners (top-left, top-right, bottom-right, bottom-left), whose
// diagonals first reach the top or right edge line of the transformed frame.
cv::Rect innerCropRect(cv::Size2f frameSize, const std::array<cv::Point2f, 4>& corners);

// Replaces every frame's image by the frame warped onto frame referenceIndex
// and cropped to the common area (the intersection of inner rectangles, or
// the union of bounding rectangles). A common area below 0.9 of the first
// frame in either direction leaves every frame as it was, with one comment
// per frame. An empty list, an index outside it or frames of different sizes
// change nothing and log an error.
void alignFrames(std::vector<HDRFrame>& frames, int referenceIndex, bool innerCrop, AlignmentResult* result = nullptr);

}  // namespace vusk
