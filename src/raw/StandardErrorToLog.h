// LibRaw decodes lossy DNG data with libjpeg's standard error manager, which
// writes its warnings ("Corrupt JPEG data: ...") straight to the standard
// error of the process, with no way for a caller to take them. While one of
// these lives in a host that keeps its terminal quiet (the log's console echo
// is off), the process's standard error goes to a temporary file, and what it
// caught goes to the log file when the last one ends. With the echo on it
// does nothing.
#pragma once

namespace vusk {

class StandardErrorToLog {
public:
    StandardErrorToLog();
    ~StandardErrorToLog();
    StandardErrorToLog(const StandardErrorToLog&) = delete;
    StandardErrorToLog& operator=(const StandardErrorToLog&) = delete;

private:
    bool active_ = false;
};

}  // namespace vusk
