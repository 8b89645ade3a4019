#include "hdr/Alignment.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "core/Imgproc.h"
#include "frame/Log.h"
#include "hdr/FeatureLibrary.h"
#include "hdr/FeatureMatching.h"

namespace vusk {

namespace {

constexpr float kMatchingSize = 1024.0f;
constexpr float kMinCommonShare = 0.9f;
// How many feature searches run at once: each holds a scale pyramid of a few
// hundred megabytes, and a third one at once bought no time on a bracket of
// three.
constexpr int kFeatureLanes = 2;

struct AlignmentFrame {
    cv::Mat full;
    cv::Mat small;
    _Size<int> size;
    std::vector<cv::KeyPoint> keypoints;
};

bool validFrames(const std::vector<HDRFrame>& frames, int referenceIndex) {
    if (!framesShareOneSize(frames) || referenceIndex < 0 || referenceIndex >= static_cast<int>(frames.size())) {
        LogError(
            "[HDR] [Alignment] no frames, frames without pixels or of different sizes, or reference index %i "
            "outside the %zu frames",
            referenceIndex, frames.size());
        return false;
    }
    return true;
}

std::array<cv::Point2f, 4> transformedCorners(const cv::Mat& transform, _Size<int> size) {
    const double w = size.width, h = size.height;
    const cv::Mat corners = (cv::Mat_<double>(4, 3) << 0, 0, 1, w, 0, 1, w, h, 1, 0, h, 1);
    cv::Mat mapped = transform * corners.t();
    cv::Mat mappedFloat;
    mapped.convertTo(mappedFloat, CV_32F, 1.0, 0.0);
    std::vector<cv::Point2f> points;
    loadedFeatureLibrary().convertPointsFromHomogeneous(mappedFloat.t(), points);
    return {points[0], points[1], points[2], points[3]};
}

}  // namespace

float alignmentScale(int width, int height) {
    const float scale = kMatchingSize / static_cast<float>(std::min(width, height));
    return scale > 1.0f ? 1.0f : scale;
}

cv::Size matchingCopySize(int width, int height, float scale) {
    return {static_cast<int>(static_cast<float>(width) * scale), static_cast<int>(static_cast<float>(height) * scale)};
}

cv::Mat imageDataToMat(const PixelRGB<float>* pixels, int width, int height) {
    cv::Mat matrix(height, width, CV_32FC3);
    tbb::parallel_for(0, height, 1, [&](int y) {
        std::copy_n(pixels + static_cast<std::int64_t>(y) * width, width, matrix.ptr<PixelRGB<float>>(y));
    });
    return matrix;
}

void matToImageData(const cv::Mat& matrix, PixelRGB<float>* pixels) {
    const int width = matrix.cols;
    tbb::parallel_for(0, matrix.rows, 1, [&](int y) {
        std::copy_n(matrix.ptr<PixelRGB<float>>(y), width, pixels + static_cast<std::int64_t>(y) * width);
    });
}

cv::Point2f lineIntersection(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4) {
    const float t = ((p3.y - p1.y) * (p4.x - p3.x) - (p3.x - p1.x) * (p4.y - p3.y)) /
                    ((p2.y - p1.y) * (p4.x - p3.x) - (p2.x - p1.x) * (p4.y - p3.y));
    return p1 + t * (p2 - p1);
}

cv::Rect innerCropRect(cv::Size2f frameSize, const std::array<cv::Point2f, 4>& c) {
    const cv::Point2f m((c[0].x + c[1].x + c[2].x + c[3].x) * 0.25f, (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f);
    float best = 1e10f;
    cv::Point2f b(0.0f, 0.0f);
    const float w = frameSize.width, h = frameSize.height;
    const cv::Point2f targets[2] = {{m.x - w * 0.5f, m.y - h * 0.5f}, {m.x - w * -0.5f, m.y - h * 0.5f}};
    for (const cv::Point2f& target : targets) {
        const cv::Point2f d = target - m;
        for (int edge = 0; edge < 2; ++edge) {
            const cv::Point2f p = c[edge];
            const cv::Point2f e = c[edge + 1] - p;
            const float t = ((p.y - m.y) * e.x - (p.x - m.x) * e.y) / (d.y * e.x - d.x * e.y);
            const cv::Point2f z = m + t * d;
            const float s = std::pow(z.y - m.y, 2.0f) + std::pow(z.x - m.x, 2.0f);
            if (!(s >= best)) {
                best = s;
                b = z;
            }
        }
    }
    const double hx = std::fabs(static_cast<double>(b.x) - m.x);
    const double hy = std::fabs(static_cast<double>(b.y) - m.y);
    auto nearest = [](double v) { return static_cast<int>(std::nearbyint(static_cast<float>(v))); };
    const int x0 = nearest(m.x - hx), y0 = nearest(m.y - hy);
    const int x1 = nearest(m.x + hx), y1 = nearest(m.y + hy);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

void alignFrames(std::vector<HDRFrame>& frames, int referenceIndex, bool innerCrop, AlignmentResult* result) {
    if (!validFrames(frames, referenceIndex)) return;
    std::string whyNot;
    if (!featureLibrary(whyNot)) {
        // Without the matcher no frame can be registered: they stay as they are.
        LogError("[HDR] [Alignment] %s", whyNot.c_str());
        if (result) {
            const int width = frames[0].image->width(), height = frames[0].image->height();
            result->scale = alignmentScale(width, height);
            result->frameTransforms.assign(frames.size(), cv::Mat());
            for (cv::Mat& t : result->frameTransforms) t = cv::Mat::eye(3, 3, CV_64F);
            result->commonArea = {0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
            result->failed = true;
        }
        return;
    }
    const int n = static_cast<int>(frames.size());
    const int r = referenceIndex;
    const int W = frames[0].image->width();
    const int H = frames[0].image->height();

    const float scale = alignmentScale(W, H);
    LogComment("[HDR] [Alignment] Alignment scale: %f", scale);

    // The frames' own pixels, wrapped: nothing is copied at full size.
    std::vector<std::unique_ptr<AlignmentFrame>> records(n);
    tbb::parallel_for(0, n, 1, [&](int i) {
        auto record = std::make_unique<AlignmentFrame>();
        record->full = cv::Mat(H, W, CV_32FC3, frames[i].image->data());
        imgproc::resize(record->full, record->small, matchingCopySize(record->full.cols, record->full.rows, scale), 0,
                        0, cv::INTER_LINEAR);
        record->size = {record->full.cols, record->full.rows};
        records[i] = std::move(record);
    });

    // Pair i matches frame i - 1, brightness-matched to frame i, against
    // frame i as it is; the pairs are independent once their keypoints are
    // known, so the match images, the keypoints and the pairs each run on
    // all frames at once.
    const int pairCount = std::max(n - 1, 0);
    std::vector<std::pair<cv::Mat, cv::Mat>> matchImages(pairCount);
    tbb::parallel_for(0, pairCount, 1,
                      [&](int p) { matchImages[p] = prepareMatchImages(records[p]->small, records[p + 1]->small); });
    // Frame 0's keypoints come from its brightness-matched image, every
    // other frame's from its own, with their descriptors on that image; frame
    // p of pair p's earlier side (p >= 1) is described again on its image
    // brightness-matched to frame p + 1. Each of these builds a scale pyramid
    // of hundreds of megabytes, so a few lanes run them, each its frames'
    // detections and then the descriptions that need them.
    const int described = pairCount > 0 ? n : 0;
    std::vector<cv::Mat> detectedDescriptors(described), earlierDescriptors(described);
    std::vector<char> laneDescribed(described, 0);
    const auto lane = [&](int first) {
        for (int i = first; i < described; i += kFeatureLanes)
            records[i]->keypoints = detectDescribedKeypoints(i == 0 ? matchImages[0].first : matchImages[i - 1].second,
                                                             detectedDescriptors[i]);
        for (int p = first; p < pairCount; p += kFeatureLanes) {
            if (p == 0 || records[p]->keypoints.empty()) continue;
            std::vector<cv::KeyPoint> keypoints = records[p]->keypoints;
            makeFeatureDetector()->compute(matchImages[p].first, keypoints, earlierDescriptors[p]);
            laneDescribed[p] = 1;
        }
    };
    tbb::parallel_for(0, kFeatureLanes, 1, lane);
    // The keypoints each pair starts from. A frame without keypoints borrows
    // its neighbour's, as findPairHomography does; an earlier frame left
    // without any is searched again on its brightness-matched image.
    std::vector<PairMatching> matching(pairCount);
    for (int i = 1; i < n; ++i) {
        std::vector<cv::KeyPoint>& earlier = records[i - 1]->keypoints;
        std::vector<cv::KeyPoint>& later = records[i]->keypoints;
        PairMatching& pair = matching[i - 1];
        // Described above unless the frame had no keypoints of its own.
        if (i == 1 ? !earlier.empty() : laneDescribed[i - 1] != 0) {
            pair.earlierDescriptors = i == 1 ? detectedDescriptors[0] : earlierDescriptors[i - 1];
            pair.earlierDescribed = true;
        }
        if (earlier.empty() && i > 1) earlier = detectFeatureKeypoints(matchImages[i - 1].first);
        if (i == 1 && earlier.empty()) earlier = later;
        pair.earlierKeypoints = earlier;
        pair.laterKeypoints = later;
        pair.laterDescriptors = detectedDescriptors[i];
        pair.laterDescribed = true;
        if (earlier.empty())
            earlier = later;
        else if (later.empty())
            later = earlier;
    }
    detectedDescriptors.clear();
    earlierDescriptors.clear();
    tbb::parallel_for(0, pairCount, 1,
                      [&](int p) { describePair(matchImages[p].first, matchImages[p].second, matching[p]); });
    buildPairIndexesInOrder(matching);
    std::vector<cv::Mat> pairs(pairCount);
    tbb::parallel_for(0, pairCount, 1, [&](int p) {
        searchPair(matching[p]);
        pairHomography(matching[p], pairs[p], scale, W, H);
        matching[p] = PairMatching();
    });
    matchImages.clear();

    const double fullWidth = records[0]->full.cols, fullHeight = records[0]->full.rows;
    double ax = 0.0, ay = 0.0, aw = fullWidth, ah = fullHeight;
    std::vector<cv::Mat> transforms;
    for (int k = 0; k < n; ++k) {
        cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
        for (int j = std::min(k, r) + 1; j <= std::max(k, r); ++j) t = t * pairs[j - 1];
        if (k < r) t = t.inv(cv::DECOMP_LU);
        transforms.push_back(t);
        const _Size<int> size = records[k]->size;
        const std::array<cv::Point2f, 4> corners = transformedCorners(t, size);
        if (innerCrop) {
            const cv::Rect inner =
                innerCropRect(cv::Size2f(static_cast<float>(size.width), static_cast<float>(size.height)), corners);
            const double x = std::max(ax, static_cast<double>(inner.x));
            const double y = std::max(ay, static_cast<double>(inner.y));
            const double w = std::min(ax + aw, static_cast<double>(inner.x + inner.width)) - x;
            const double h = std::min(ay + ah, static_cast<double>(inner.y + inner.height)) - y;
            if (w <= 0.0 || h <= 0.0) {
                ax = ay = aw = ah = 0.0;
            } else {
                ax = x;
                ay = y;
                aw = w;
                ah = h;
            }
        } else {
            const cv::Rect bound = imgproc::boundingRect(std::vector<cv::Point2f>(corners.begin(), corners.end()));
            const double x = std::min(ax, static_cast<double>(bound.x));
            const double y = std::min(ay, static_cast<double>(bound.y));
            aw = std::max(ax + aw, static_cast<double>(bound.x + bound.width)) - x;
            ah = std::max(ay + ah, static_cast<double>(bound.y + bound.height)) - y;
            ax = x;
            ay = y;
        }
    }

    const double W0 = records[0]->size.width, H0 = records[0]->size.height;
    const bool failed = ax < 0.0 || ay < 0.0 || aw > W0 || ah > H0 ||
                        aw < static_cast<double>(static_cast<float>(W0) * kMinCommonShare) ||
                        ah < static_cast<double>(static_cast<float>(H0) * kMinCommonShare);
    if (failed) {
        ax = ay = 0.0;
        aw = W0;
        ah = H0;
    }
    const cv::Size outSize(static_cast<int>(std::ceil(aw)), static_cast<int>(std::ceil(ah)));
    cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
    shift.at<double>(0, 2) = -ax;
    shift.at<double>(1, 2) = -ay;

    // The feature searches' scale pyramids and match lists were freed into
    // the C library's per-thread heaps, which keep their pages; the warped
    // frames come from fresh mappings. The pages are given back beside the
    // first warp, so that the two are not resident together.
    tbb::task_group trim;
    trim.run([] { malloc_trim(0); });
    // Each frame is warped straight into its new image; the frame's old
    // pixels go as soon as they are warped.
    for (int k = 0; k < n; ++k) {
        if (failed) {
            LogComment("[HDR] [Alignment] %s %i", "Failed to align frame #", k);
            continue;
        }
        auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{outSize.width, outSize.height},
                                                                   frames[k].image->colorProfileType());
        cv::Mat out(outSize, CV_32FC3, image->data());
        imgproc::warpPerspective(records[k]->full, out, shift * transforms[k], outSize, cv::INTER_NEAREST,
                                 cv::BORDER_CONSTANT, cv::Scalar(0));
        records[k].reset();
        frames[k].image = std::move(image);
    }
    trim.wait();

    if (result) {
        result->scale = scale;
        result->frameTransforms = transforms;
        result->commonArea = {ax, ay, aw, ah};
        result->failed = failed;
    }
}

}  // namespace vusk
