/*
 * Forwards each filter call to a table of function pointers that a separately loaded module
 * supplies. The first call looks the module up and fetches the table; later calls reuse the stored
 * result. When no table can be had, every forwarding call throws cv::Exception, so callers handle
 * it like an OpenCV error.
 */
#include "core/Imgproc.h"

#include <opencv2/imgproc.hpp>

#include <string>

#include "core/LibraryModule.h"
#include "core/RegisteredValue.h"

namespace vusk::imgproc {

namespace {

// A function-local static is built on first use, so a registration that runs while other
// namespace-scope constants are being initialised still finds it ready.
RegisteredValue<MissingModuleNote>& missingModuleNote() {
    static RegisteredValue<MissingModuleNote> note;
    return note;
}

// Both statics are initialised once, even when several threads arrive together. A failed lookup is
// kept as well: the note is given once, the exception comes on each call, and the module is not
// searched for again.
const Calls& calls() {
    static const LibraryModuleEntry module = [] {
        LibraryModuleEntry found = findLibraryModuleEntry(kModule, kCallsEntry);
        if (!found.entry)
            if (const MissingModuleNote note = missingModuleNote().get())
                note("the image filters are not available: " + found.whyNot);
        return found;
    }();
    // Depends on module above, so the order of the two statics matters.
    static const Calls* const table = module.entry ? reinterpret_cast<CallsEntry>(module.entry)() : nullptr;
    if (!table)
        throw cv::Exception(cv::Error::StsNotImplemented, "the image filters are not available: " + module.whyNot,
                            "vusk::imgproc", __FILE__, __LINE__);
    return *table;
}

}  // namespace

// Has to run before the first filter call: a note set after a failed lookup is not called for it.
bool setMissingModuleNote(MissingModuleNote note) {
    missingModuleNote().set(note);
    return true;
}

void gaussianBlur(cv::InputArray src, cv::OutputArray dst, cv::Size ksize, double sigmaX, double sigmaY,
                  int borderType) {
    calls().gaussianBlur(src, dst, ksize, sigmaX, sigmaY, borderType);
}

void blur(cv::InputArray src, cv::OutputArray dst, cv::Size ksize, cv::Point anchor, int borderType) {
    calls().blur(src, dst, ksize, anchor, borderType);
}

void filter2D(cv::InputArray src, cv::OutputArray dst, int ddepth, cv::InputArray kernel, cv::Point anchor,
              double delta, int borderType) {
    calls().filter2D(src, dst, ddepth, kernel, anchor, delta, borderType);
}

void dilate(cv::InputArray src, cv::OutputArray dst, cv::InputArray kernel) {
    // OpenCV's defaults: the kernel's centre, one pass, a border that never
    // wins the maximum.
    calls().dilate(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

void resize(cv::InputArray src, cv::OutputArray dst, cv::Size dsize, double fx, double fy, int interpolation) {
    calls().resize(src, dst, dsize, fx, fy, interpolation);
}

void warpAffine(cv::InputArray src, cv::OutputArray dst, cv::InputArray m, cv::Size dsize, int flags, int borderMode,
                const cv::Scalar& borderValue) {
    calls().warpAffine(src, dst, m, dsize, flags, borderMode, borderValue);
}

void warpPerspective(cv::InputArray src, cv::OutputArray dst, cv::InputArray m, cv::Size dsize, int flags,
                     int borderMode, const cv::Scalar& borderValue) {
    calls().warpPerspective(src, dst, m, dsize, flags, borderMode, borderValue);
}

void cvtColor(cv::InputArray src, cv::OutputArray dst, int code, int dstCn) { calls().cvtColor(src, dst, code, dstCn); }

// The table's entry takes a cv::InputArray, to which the vector converts without copying the
// points.
cv::Rect boundingRect(const std::vector<cv::Point2f>& points) { return calls().boundingRect(points); }

}  // namespace vusk::imgproc
