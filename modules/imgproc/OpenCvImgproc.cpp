// The image filter module: OpenCV's imgproc functions the library calls,
// handed out as one table. It needs no symbol of the library.
#include <opencv2/imgproc.hpp>

#include "core/Imgproc.h"

extern "C" __attribute__((visibility("default"))) const vusk::imgproc::Calls* vuskImgprocCalls() {
    static const vusk::imgproc::Calls calls{
        &cv::GaussianBlur,    &cv::blur,     &cv::filter2D,     &cv::dilate, &cv::resize, &cv::warpAffine,
        &cv::warpPerspective, &cv::cvtColor, &cv::boundingRect,
    };
    return &calls;
}
