// OpenCV's image filters and geometric transforms the library calls, reached
// through a module of their own (libvusk_imgproc.so, beside the library) that
// is loaded on the first call: loading OpenCV's imgproc library fills its
// tables when the process starts, which a run that needs none of these
// calls (a JPEG export of per-pixel effects) should not pay for. Call these
// instead of the cv:: functions of the same names; their constants still come
// from <opencv2/imgproc.hpp>.
//
// Each throws cv::Exception, as OpenCV does, also when the module cannot be
// loaded (the reason then also goes to the log file, once).
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "core/Export.h"

namespace vusk::imgproc {

void gaussianBlur(cv::InputArray src, cv::OutputArray dst, cv::Size ksize, double sigmaX, double sigmaY,
                  int borderType);
void blur(cv::InputArray src, cv::OutputArray dst, cv::Size ksize, cv::Point anchor, int borderType);
void filter2D(cv::InputArray src, cv::OutputArray dst, int ddepth, cv::InputArray kernel, cv::Point anchor,
              double delta, int borderType);
void dilate(cv::InputArray src, cv::OutputArray dst, cv::InputArray kernel);
void resize(cv::InputArray src, cv::OutputArray dst, cv::Size dsize, double fx, double fy, int interpolation);
void warpAffine(cv::InputArray src, cv::OutputArray dst, cv::InputArray m, cv::Size dsize, int flags, int borderMode,
                const cv::Scalar& borderValue);
void warpPerspective(cv::InputArray src, cv::OutputArray dst, cv::InputArray m, cv::Size dsize, int flags,
                     int borderMode, const cv::Scalar& borderValue);
void cvtColor(cv::InputArray src, cv::OutputArray dst, int code, int dstCn);
cv::Rect boundingRect(const std::vector<cv::Point2f>& points);

// What the module hands out: OpenCV's own functions.
struct Calls {
    void (*gaussianBlur)(cv::InputArray, cv::OutputArray, cv::Size, double, double, int);
    void (*blur)(cv::InputArray, cv::OutputArray, cv::Size, cv::Point, int);
    void (*filter2D)(cv::InputArray, cv::OutputArray, int, cv::InputArray, cv::Point, double, int);
    void (*dilate)(cv::InputArray, cv::OutputArray, cv::InputArray, cv::Point, int, int, const cv::Scalar&);
    void (*resize)(cv::InputArray, cv::OutputArray, cv::Size, double, double, int);
    void (*warpAffine)(cv::InputArray, cv::OutputArray, cv::InputArray, cv::Size, int, int, const cv::Scalar&);
    void (*warpPerspective)(cv::InputArray, cv::OutputArray, cv::InputArray, cv::Size, int, int, const cv::Scalar&);
    void (*cvtColor)(cv::InputArray, cv::OutputArray, int, int);
    cv::Rect (*boundingRect)(cv::InputArray);
};

// Where the module's absence is told once (the log's area registers the log
// file's note when the library loads; the core area has no log of its own).
using MissingModuleNote = void (*)(const std::string& text);
// Returns true so it can initialise a namespace-scope constant.
VUSK_API bool setMissingModuleNote(MissingModuleNote note);

// The module's entry: the process-wide table.
using CallsEntry = const Calls* (*)();
inline constexpr const char* kModule = "libvusk_imgproc.so";
inline constexpr const char* kCallsEntry = "vuskImgprocCalls";

}  // namespace vusk::imgproc
